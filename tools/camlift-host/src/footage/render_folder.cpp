#include "footage/render_folder.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <limits>
#include <system_error>
#include <tuple>
#include <unordered_set>

#ifndef _WIN32
#    include <dirent.h>
#endif

#include "common/text.h"

namespace camlift_host {

namespace {

// Render frame numbers beyond this, either way, reach no host footage or export.
constexpr std::int64_t kMaxFrameNumber = std::numeric_limits<std::int32_t>::max();
// Numbers are clamped here, so that the difference of two never overflows.
constexpr std::int64_t kSaturated = std::int64_t{1} << 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Names are read in another order than they lie in: asked for this many ahead.
constexpr std::ptrdiff_t kAhead = 16;
// Only a hint to the processor: leaving it out changes speed, not results.
void Prefetch(std::string_view text) {
#if defined(__GNUC__)
    __builtin_prefetch(text.data());
#else
    (void)text;
#endif
}

// What may stand before a minus sign.
bool IsSeparator(char c) { return c == '.' || c == '_'; }

// A prefix that ends in a minus sign as the names read it: "shot.-".
bool EndsInMinus(std::string_view prefix) {
    // "shot.-" qualifies, while "shot-" and a lone "-" do not: there the dash is part of the name.
    return prefix.size() >= 2 && prefix.back() == '-' && IsSeparator(prefix[prefix.size() - 2]);
}

// Expects digits only, which callers check first. Empty text gives 0, the same as a real frame 0,
// so callers that care test for empty digits themselves.
std::int64_t NumberOf(std::string_view digits) {
    std::int64_t number = 0;
    for (const char c : digits) {
        number = number * 10 + (c - '0');
        if (number >= kSaturated) return kSaturated;
    }
    return number;
}

// "-0003" arrives as digits "0003" with negative set and gives -3. Minus zero gives plain 0.
std::int64_t NumberOf(const FrameName& name) {
    const std::int64_t n = NumberOf(name.digits);
    return name.negative ? -n : n;
}

// As printf's %0*d writes it: the sign counts towards the width.
std::string Padded(std::int64_t number, std::size_t width) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    const std::size_t sign = number < 0 ? 1 : 0;
    // The test adds instead of subtracting, as the sizes are unsigned and a number wider than the
    // width would wrap. Padded(-3, 4) inserts 4 - 1 - 1 = 2 zeros and gives "-003", and
    // Padded(12345, 4) stays "12345".
    if (digits.size() + sign < width) digits.insert(0, width - sign - digits.size(), '0');
    return sign ? "-" + digits : digits;
}

std::string Count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The numbers in [first, last] that no frame of the sequence carries, as
// ranges: from the frames alone, so a long range costs nothing.
std::vector<std::pair<std::int64_t, std::int64_t>> Holes(const Sequence& s, std::int64_t first, std::int64_t last) {
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    std::int64_t next = first;  // the lowest number not yet accounted for
    // Needs the frames in number order. For frames 1, 2, 5, 5, 7 within 1 to 9 it finds 3 to 4 and
    // then 6. The second 5 is skipped as already passed, and 8 to 9 is added after the loop.
    for (const SequenceFrame& f : s.frames) {
        if (f.number > last) break;
        if (f.number < next) continue;
        if (f.number > next) holes.emplace_back(next, f.number - 1);
        next = f.number + 1;
    }
    if (next <= last) holes.emplace_back(next, last);
    return holes;
}

// The limit counts ranges, not numbers: a run of a thousand missing frames takes up one place.
std::string RangesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges, std::size_t limit) {
    std::string text;
    for (std::size_t k = 0; k < ranges.size() && k < limit; ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(ranges[k].first);
        if (ranges[k].second != ranges[k].first) text += "\xE2\x80\x93" + std::to_string(ranges[k].second);
    }
    if (ranges.size() > limit) text += " and " + std::to_string(ranges.size() - limit) + " more ranges";
    return text;
}

// One line of a refusal: what a sequence is, where it runs, what it lacks.
std::string Describe(const Sequence& s, const TextBlock& names) {
    // An unnumbered sequence holds exactly one frame, as SequencesOf never joins names without a
    // number, so the front is all there is to show.
    if (!s.numbered) return "  " + std::string(names[s.frames.front().name]) + ": a frame without a frame number";
    std::string line = "  " + PatternText(s) + ": frames " + std::to_string(s.first());
    if (s.last() != s.first()) line += "\xE2\x80\x93" + std::to_string(s.last());
    line += ", " + Count(s.frames.size(), "file", "files");
    const auto holes = Holes(s, s.first(), s.last());
    if (!holes.empty()) line += ", missing " + RangesText(holes, 6);
    // The frames are in number order, so two files of one number are neighbours. Only the first
    // such pair is named, which keeps the description to one line.
    for (std::size_t k = 1; k < s.frames.size(); ++k) {
        if (s.frames[k].number != s.frames[k - 1].number) continue;
        line += ", frame " + std::to_string(s.frames[k].number) + " twice (" +
                std::string(names[s.frames[k - 1].name]) + " and " + std::string(names[s.frames[k].name]) + ")";
        break;
    }
    return line;
}

// For messages only. Either kind of slash at the end counts as a separator, since the text is
// shown as the user typed it.
std::string Join(const std::string& shown, const std::string& name) {
    if (shown.empty()) return name;
    const char last = shown.back();
    return last == '/' || last == '\\' ? shown + name : shown + "/" + name;
}

// A screenful of sequences unless `all`: a folder of thousands of names
// would otherwise bury the advice under them.
std::string Listing(const std::vector<Sequence>& sequences, const TextBlock& names, bool all) {
    const std::size_t listed = all ? sequences.size() : std::min(sequences.size(), kListedSequences);
    std::string text;
    for (std::size_t k = 0; k < listed; ++k) text += "\n" + Describe(sequences[k], names);
    if (listed < sequences.size())
        text += "\n  and " + Count(sequences.size() - listed, "more sequence", "more sequences") +
                " (--verbose lists them all)";
    return text;
}

// Compares neighbours only, so the frames must already be in number order.
bool HasDuplicates(const Sequence& s) {
    for (std::size_t k = 1; k < s.frames.size(); ++k)
        if (s.frames[k].number == s.frames[k - 1].number) return true;
    return false;
}

// Called with two or more sequences. The wording depends on what they are: a stray beside a
// numbered sequence, several numbered ones, or nothing but strays. Only the last case has no
// pattern to suggest, and so advises a list of files.
[[noreturn]] void RefuseSequences(const std::vector<Sequence>& sequences, const TextBlock& names,
                                  const std::string& shown, bool list_all) {
    const bool stray = std::any_of(sequences.begin(), sequences.end(), [](const Sequence& s) { return !s.numbered; });
    const auto numbered = std::find_if(sequences.begin(), sequences.end(),
                                       [](const Sequence& s) { return s.numbered; });
    std::string text = shown + " holds ";
    if (stray && numbered != sequences.end())
        text += "a frame that belongs to no numbered sequence beside one, which is not guessed at:";
    else text += std::to_string(sequences.size()) + " sequences, and which one is meant is not guessed at:";
    text += Listing(sequences, names, list_all);
    if (numbered != sequences.end())
        text += "\nname one with a pattern, e.g. " + Join(shown, PatternText(*numbered)) +
                (stray ? ", or move the stray frame out of the folder" : "");
    else text += "\nname the frames as a list of files in footage order";
    throw FolderRefused(text);
}

// Orders frames whose numbers lie close together, as a sequence's do, by
// putting each in its number's slot: no sort. False, and nothing changed,
// when they lie far apart or a number comes twice.
bool PlaceByNumber(std::vector<SequenceFrame>& frames) {
    // One frame or none is already in order, and low and high would mean nothing for an empty
    // list.
    if (frames.size() < 2) return true;
    std::int64_t low = kSaturated, high = -kSaturated;
    for (const SequenceFrame& f : frames) {
        low = std::min(low, f.number);
        high = std::max(high, f.number);
    }
    // Bounds the table to four slots a frame. Frames 1, 3, 9 span 8, below 12, and get nine slots.
    // Frames 1, 3, 13 span 12 and are left to the caller's sort.
    if (high - low >= 4 * static_cast<std::int64_t>(frames.size())) return false;
    constexpr std::uint32_t kFree = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> slot(static_cast<std::size_t>(high - low) + 1, kFree);
    for (const SequenceFrame& f : frames) {
        std::uint32_t& place = slot[static_cast<std::size_t>(f.number - low)];
        // `frames` has not been written to yet, so the caller can still sort it as it was.
        if (place != kFree) return false;
        place = f.name;
    }
    // Each frame took a slot of its own, so as many slots are filled as there are frames, and k
    // ends at frames.size().
    std::size_t k = 0;
    for (std::size_t n = 0; n < slot.size(); ++n)
        if (slot[n] != kFree) frames[k++] = SequenceFrame{low + static_cast<std::int64_t>(n), slot[n]};
    return true;
}

// Paths behind one directory, widened from UTF-8 names without a path
// object each: on long sequences the listing is a good part of the import.
class PathMaker {
public:
    explicit PathMaker(const std::filesystem::path& dir) : prefix_(PathToUtf16(dir)) {
        const bool has_separator = !prefix_.empty() &&
                                   (prefix_.back() == u'/' || (std::filesystem::path::preferred_separator == L'\\' &&
                                                               (prefix_.back() == u'\\' || prefix_.back() == u':')));
        if (!prefix_.empty() && !has_separator)
            prefix_ += static_cast<char16_t>(std::filesystem::path::preferred_separator);
    }
    std::u16string operator()(std::string_view name) const {
        // One allocation, and a widening loop without a branch a letter.
        std::u16string path(prefix_.size() + name.size(), u'\0');
        std::char_traits<char16_t>::copy(path.data(), prefix_.data(), prefix_.size());
        char16_t* const out = path.data() + prefix_.size();
        unsigned char high = 0;
        for (std::size_t k = 0; k < name.size(); ++k) {
            const auto c = static_cast<unsigned char>(name[k]);
            high |= c;
            out[k] = c;
        }
        if (high >= 0x80) return prefix_ + Utf8ToUtf16(std::string(name));
        return path;
    }

private:
    std::u16string prefix_;
};

}  // namespace

// Takes the last four bytes as the extension, so names should have passed IsFrameFileName.
// "shot.-0003.rpf" first splits into "shot.-", "0003" and ".rpf", and then the minus moves out of
// the prefix, giving frame -3 of "shot.". "shot-0003.rpf" is frame 3 of "shot-". The parts are
// views into `name` and last only as long as it does.
FrameName SplitFrameName(std::string_view name) {
    const std::size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
    std::size_t start = dot;
    while (start > 0 && IsDigit(name[start - 1])) --start;
    FrameName split{name.substr(0, start), name.substr(start, dot - start), name.substr(dot)};
    if (start < dot && EndsInMinus(name.substr(0, start))) {
        split.prefix.remove_suffix(1);
        split.negative = true;
    }
    return split;
}

namespace {

// What grouping needs of a name, small and beside its neighbours: the sort
// moves these, and looks at a name's text only on a tie.
struct Entry {
    std::uint64_t head;    // eight bytes of the prefix past what all prefixes share
    std::int64_t number;   // 0 without a number
    std::uint32_t index;   // into the names
    std::uint16_t prefix;  // its length
    std::uint8_t width;    // of the number as written, its sign included; 0: none
    bool padded;           // written with a leading zero
};

Entry EntryOf(std::string_view text, std::size_t index) {
    const FrameName name = SplitFrameName(text);
    return Entry{0,
                 name.digits.empty() ? 0 : NumberOf(name),
                 static_cast<std::uint32_t>(index),
                 static_cast<std::uint16_t>(std::min<std::size_t>(name.prefix.size(), 0xFFFF)),
                 static_cast<std::uint8_t>(std::min<std::size_t>(name.width(), 0xFF)),
                 name.padded()};
}

// `one_key`: every name is numbered and of one prefix and extension, as
// the names' reader has seen already.
std::vector<Sequence> Group(const TextBlock& names, std::vector<Entry> entries, bool one_key = false);

void InNumberOrder(Sequence& s, const TextBlock& names);

// The one sequence of names of one prefix, extension and padding.
std::vector<Sequence> OneSequence(std::string prefix, std::string extension, std::size_t padding,
                                  std::vector<SequenceFrame> frames, const TextBlock& names);

// The widths numbers of one prefix and extension are written to: one
// sequence unless they are written to two paddings, or a number without a
// leading zero is narrower than the padding.
class Paddings {
public:
    void Add(std::size_t width, bool padded) {
        narrowest_ = std::min(narrowest_, width);
        if (padded) fixed_.set(width);
        else loose_ = std::min(loose_, width);
    }
    // The padding of the one sequence they make; none when they make more.
    std::optional<std::size_t> One() const {
        if (fixed_.none()) return narrowest_;
        if (fixed_.count() > 1) return std::nullopt;
        for (std::size_t w = 0; w < fixed_.size(); ++w)
            if (fixed_.test(w)) return loose_ >= w ? std::optional<std::size_t>(w) : std::nullopt;
        return std::nullopt;
    }

private:
    std::bitset<256> fixed_;
    std::size_t narrowest_ = std::numeric_limits<std::size_t>::max(), loose_ = narrowest_;
};

// What is learnt of each name in one pass over the listing, in its order:
// without a pattern, what grouping needs of it; with one, whether it
// matches. While every name is of one prefix and extension, as a render
// folder's are, their frames are kept as they come and grouping has nothing
// left to sort. The paths are made later, in the numbers' order: made in the
// listing's, they would lie scattered against the order the import reads and
// frees them in.
class NamesLearnt {
public:
    NamesLearnt(const std::optional<FramePattern>& pattern, const TextBlock& names) : names_(names), pattern_(pattern) {
        if (!pattern) frames_.reserve(names.size());
    }

    // The listing's names, one after another from the first.
    void Take(std::size_t index) {
        const std::string_view name = names_[index];
        if (pattern_) {
            const auto number = MatchFramePattern(*pattern_, name);
            if (number) matched.push_back(SequenceFrame{*number, static_cast<std::uint32_t>(index)});
            return;
        }
        const Entry e = EntryOf(name, index);
        bool same = false;
        if (e.width > 0) {
            const std::string_view prefix = name.substr(0, e.prefix);
            const std::string_view extension = name.substr(name.size() - 4);
            if (!key_) key_.emplace(std::string(prefix), std::string(extension));
            same = prefix == key_->first && extension == key_->second;
        }
        if (one_key_ && same) {
            frames_.push_back(SequenceFrame{e.number, e.index});
            paddings_.Add(e.width, e.padded);
        } else {
            if (one_key_) Spill(index);
            entries_.push_back(e);
        }
    }
    // Without a pattern, once every name is taken: the names' sequences.
    std::vector<Sequence> Sequences() {
        if (!one_key_ || frames_.empty()) return Group(names_, std::move(entries_));
        if (const auto padding = paddings_.One())
            return OneSequence(key_->first, key_->second, *padding, std::move(frames_), names_);
        Spill(names_.size());
        return Group(names_, std::move(entries_), true);
    }

    std::vector<SequenceFrame> matched;  // with a pattern, in listing order

private:
    // What grouping needs of the names before `end`, kept as frames so far.
    void Spill(std::size_t end) {
        one_key_ = false;
        entries_.reserve(names_.size());
        for (std::size_t k = 0; k < end; ++k) entries_.push_back(EntryOf(names_[k], k));
        frames_ = {};
    }

    const TextBlock& names_;
    std::optional<FramePattern> pattern_;
    std::optional<std::pair<std::string, std::string>> key_;
    bool one_key_ = true;                // every name so far numbered, of one prefix and extension
    std::vector<SequenceFrame> frames_;  // while one_key_: every name's
    Paddings paddings_;                  // while one_key_: every name's
    std::vector<Entry> entries_;         // once not one_key_: every name's
};

}  // namespace

// Sorts frame-named entries into names and directories, in whatever order the system lists them.
// An entry may be noted in `odd` as well: that list is for a later look and takes nothing out of
// the other two.
FolderListing FrameNamesIn(const std::filesystem::path& dir) {
    FolderListing listing;
#ifdef _WIN32
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = PathToUtf8(entry.path().filename());
        if (!IsFrameFileName(name)) continue;
        std::error_code ec;
        (entry.is_directory(ec) ? listing.directories : listing.names).Add(name);
    }
#else
    // readdir rather than directory_iterator, which builds and parses a whole
    // path for every entry: on long sequences that was a tenth of the import.
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        // Built from errno straight after opendir. On Windows directory_iterator throws the same
        // type by itself.
        throw std::filesystem::filesystem_error("cannot open directory", dir,
                                                std::error_code(errno, std::generic_category()));
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (!IsFrameFileName(name)) continue;
        // Noted before the directory test, so directories and symlinks land here too.
        // SpecialFramesOfFolder drops those that turn out to be harmless.
        if (entry->d_type != DT_REG || !IsUtf8(name)) listing.odd.push_back({std::string(name), entry->d_type});
        if (entry->d_type != DT_REG) {
            std::error_code ec;
            // The type of a symlink, or one the file system does not report, says nothing about
            // directories, so those entries are looked up. is_directory follows links and gives
            // false on an error, so a dangling link stays a frame name.
            if (entry->d_type == DT_DIR || std::filesystem::is_directory(dir / name, ec)) {
                listing.directories.Add(name);
                continue;
            }
        }
        listing.names.Add(name);
    }
    ::closedir(stream);
#endif
    return listing;
}

std::vector<Sequence> SequencesOf(const TextBlock& names) {
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) entries.push_back(EntryOf(names[k], k));
    return Group(names, std::move(entries));
}

namespace {

// Frames by number; equal numbers by name.
void InNumberOrder(Sequence& s, const TextBlock& names) {
    if (PlaceByNumber(s.frames)) return;
    std::sort(s.frames.begin(), s.frames.end(), [&](const SequenceFrame& a, const SequenceFrame& b) {
        if (a.number != b.number) return a.number < b.number;
        return names[a.name] < names[b.name];
    });
}

std::vector<Sequence> OneSequence(std::string prefix, std::string extension, std::size_t padding,
                                  std::vector<SequenceFrame> frames, const TextBlock& names) {
    std::vector<Sequence> sequences(1);
    Sequence& s = sequences.front();
    s.prefix = std::move(prefix);
    s.extension = std::move(extension);
    s.padding = padding;
    s.frames = std::move(frames);
    InNumberOrder(s, names);
    return sequences;
}

std::vector<Sequence> Group(const TextBlock& names, std::vector<Entry> entries, bool known_one_key) {
    if (entries.empty()) return {};
    const auto prefix = [&](const Entry& e) { return names[e.index].substr(0, e.prefix); };
    const auto extension = [&](const Entry& e) {
        const std::string_view name = names[e.index];
        return name.substr(name.size() >= 4 ? name.size() - 4 : 0);
    };
    // By prefix and extension, a name without a number before the numbered
    // ones: a sort, so that a folder of any names groups in n log n.
    const auto key = [&](const Entry& e) { return std::tuple(prefix(e), extension(e), e.width > 0); };
    const bool one_key = known_one_key || std::all_of(entries.begin(), entries.end(),
                                                      [&](const Entry& e) { return key(e) == key(entries.front()); });
    if (one_key && entries.front().width > 0) {
        // One prefix and extension, as a render folder's names are.
        Paddings paddings;
        for (const Entry& e : entries) paddings.Add(e.width, e.padded);
        if (const auto padding = paddings.One()) {
            std::vector<SequenceFrame> frames;
            frames.reserve(entries.size());
            for (const Entry& e : entries) frames.push_back(SequenceFrame{e.number, e.index});
            return OneSequence(std::string(prefix(entries.front())), std::string(extension(entries.front())), *padding,
                               std::move(frames), names);
        }
    }
    if (!one_key) {
        std::string_view common = prefix(entries.front());
        for (const Entry& e : entries) {
            const std::string_view p = prefix(e);
            std::size_t n = 0;
            while (n < common.size() && n < p.size() && common[n] == p[n]) ++n;
            common = common.substr(0, n);
        }
        for (Entry& e : entries) {
            const std::string_view p = prefix(e).substr(common.size());
            for (std::size_t b = 0; b < 8; ++b)
                e.head = e.head << 8 | (b < p.size() ? static_cast<unsigned char>(p[b]) : 0u);
        }
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            if (a.head != b.head) return a.head < b.head;
            return key(a) < key(b);
        });
    }
    // Neighbours of another head differ without a look at their texts.
    const auto same = [&](const Entry& a, const Entry& b) { return one_key || (a.head == b.head && key(a) == key(b)); };
    std::size_t groups = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) groups += k == 0 || !same(entries[k], entries[k - 1]);
    std::vector<Sequence> sequences;
    sequences.reserve(groups);
    std::vector<std::size_t> paddings;  // the fixed ones of one group
    std::bitset<256> fixed;             // the same, by width: no sort of one a name
    std::vector<std::size_t> slots;     // each entry's sequence in the group
    for (std::size_t g = 0; g < entries.size();) {
        // After the sort the names lie scattered against the entries.
        if (g + kAhead < entries.size()) Prefetch(names[entries[g + kAhead].index]);
        std::size_t h = g + 1;
        while (h < entries.size() && same(entries[h], entries[g])) ++h;
        const Entry& head = entries[g];
        if (head.width == 0) {
            for (std::size_t k = g; k < h; ++k) {
                Sequence& s = sequences.emplace_back();
                s.prefix = std::string(prefix(head));
                s.extension = std::string(extension(head));
                s.numbered = false;
                s.frames.push_back(SequenceFrame{0, entries[k].index});
            }
            g = h;
            continue;
        }
        // One sequence a fixed padding; a number without a leading zero joins
        // the widest padding it fits, and those too short for any make one
        // more sequence, the last slot.
        fixed.reset();
        for (std::size_t k = g; k < h; ++k)
            if (entries[k].padded) fixed.set(entries[k].width);
        if (fixed.none()) {
            // The common case, and every name of a folder of names each its own.
            Sequence& s = sequences.emplace_back();
            s.prefix = std::string(prefix(head));
            s.extension = std::string(extension(head));
            s.padding = std::numeric_limits<std::size_t>::max();
            s.frames.reserve(h - g);
            for (std::size_t k = g; k < h; ++k) {
                s.padding = std::min<std::size_t>(s.padding, entries[k].width);
                s.frames.push_back(SequenceFrame{entries[k].number, entries[k].index});
            }
            g = h;
            continue;
        }
        paddings.clear();
        for (std::size_t w = 0; w < fixed.size(); ++w)
            if (fixed.test(w)) paddings.push_back(w);
        const std::size_t loose = paddings.size();
        std::vector<Sequence> group(loose + 1);
        std::vector<std::size_t> sizes(loose + 1, 0);
        std::size_t loose_width = std::numeric_limits<std::size_t>::max();
        slots.clear();
        for (std::size_t k = g; k < h; ++k) {
            const Entry& e = entries[k];
            std::size_t slot;
            if (e.padded) {
                slot = static_cast<std::size_t>(std::lower_bound(paddings.begin(), paddings.end(), e.width) -
                                                paddings.begin());
            } else {
                const auto above = std::upper_bound(paddings.begin(), paddings.end(), e.width);
                slot = above == paddings.begin() ? loose : static_cast<std::size_t>(above - paddings.begin()) - 1;
            }
            if (slot == loose) loose_width = std::min<std::size_t>(loose_width, e.width);
            slots.push_back(slot);
            ++sizes[slot];
        }
        for (std::size_t p = 0; p <= loose; ++p) {
            group[p].prefix = std::string(prefix(head));
            group[p].extension = std::string(extension(head));
            group[p].padding = p < loose ? paddings[p] : std::max<std::size_t>(loose_width, 1);
            group[p].frames.reserve(sizes[p]);
        }
        for (std::size_t k = g; k < h; ++k)
            group[slots[k - g]].frames.push_back(SequenceFrame{entries[k].number, entries[k].index});
        // By padding: the loose numbers are narrower than every fixed padding.
        if (sizes[loose] > 0) sequences.push_back(std::move(group[loose]));
        for (std::size_t p = 0; p < loose; ++p) sequences.push_back(std::move(group[p]));
        g = h;
    }
    for (Sequence& s : sequences) InNumberOrder(s, names);
    return sequences;
}

}  // namespace

std::string PatternText(const Sequence& s) {
    if (!s.numbered) return s.prefix + s.extension;
    // The count of # is the least width, so longer numbers written without leading zeros belong to
    // the pattern as well.
    return s.prefix + std::string(s.padding, '#') + s.extension;
}

// A # anywhere takes precedence, and % is then plain text. "shot.####.rpf" gives prefix "shot.",
// width 4 and suffix ".rpf". A second run of # gives nullopt, as only one number can vary.
std::optional<FramePattern> ParseFramePattern(std::string_view file_name) {
    const std::size_t hash = file_name.find('#');
    if (hash != std::string_view::npos) {
        std::size_t end = hash;
        while (end < file_name.size() && file_name[end] == '#') ++end;
        if (file_name.find('#', end) != std::string_view::npos) return std::nullopt;
        return FramePattern{std::string(file_name.substr(0, hash)), std::string(file_name.substr(end)), end - hash};
    }
    // %d, %Nd or %0Nd, once.
    for (std::size_t at = file_name.find('%'); at != std::string_view::npos; at = file_name.find('%', at + 1)) {
        std::size_t k = at + 1;
        while (k < file_name.size() && IsDigit(file_name[k])) ++k;
        // A % that starts no such field is plain text and the search goes on: in "100%_%04d.rpf"
        // the first is passed over and the second gives width 4.
        if (k >= file_name.size() || file_name[k] != 'd') continue;
        const std::string_view width = file_name.substr(at + 1, k - at - 1);
        // At most two digits of width, so "%004d" is no pattern. Both "%d" and "%0d" end up with
        // width 1.
        if (width.size() > 2) return std::nullopt;
        const std::size_t w = width.empty() ? 1 : static_cast<std::size_t>(NumberOf(width));
        return FramePattern{std::string(file_name.substr(0, at)), std::string(file_name.substr(k + 1)),
                            std::max<std::size_t>(w, 1)};
    }
    return std::nullopt;
}

std::optional<std::int64_t> MatchFramePattern(const FramePattern& p, std::string_view name) {
    // Leaves at least one character for the number, so that prefix and suffix cannot overlap and
    // digits[0] below exists.
    if (name.size() <= p.prefix.size() + p.suffix.size()) return std::nullopt;
    if (name.compare(0, p.prefix.size(), p.prefix) != 0) return std::nullopt;
    if (name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0) return std::nullopt;
    FrameName number;
    number.digits = name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
    // The same rule as in SplitFrameName: a minus counts as a sign only behind '.' or '_'.
    // Elsewhere it stays among the digits and fails the check below.
    if (number.digits[0] == '-' && !p.prefix.empty() && IsSeparator(p.prefix.back())) {
        number.digits.remove_prefix(1);
        number.negative = true;
    }
    if (number.digits.empty() || !std::all_of(number.digits.begin(), number.digits.end(), IsDigit)) return std::nullopt;
    // The sign counts towards the width. For "shot.####.rpf", "shot.-003.rpf" is frame -3 and
    // "shot.12345.rpf" is frame 12345, while "shot.012.rpf" is too narrow and "shot.00012.rpf"
    // belongs to a wider padding.
    if (number.width() < p.width) return std::nullopt;
    // Wider than the pattern only unpadded, as printf writes a longer number.
    if (number.width() > p.width && number.padded()) return std::nullopt;
    return NumberOf(number);
}

// Reads a number, then optionally a dash and a second number. In "-10--1" the first read takes
// "-10", the next dash separates, and the second read takes "-1". A single number such as "1001"
// is a range of one frame.
FrameRange ParseFrameRange(const std::string& text) {
    const auto bad = [&]() {
        return FolderRefused("bad range \"" + text +
                             "\" for --frames: give FIRST-LAST with whole numbers, FIRST no more than LAST, e.g. "
                             "1001-1100, or -10-100 and -10--1 below 0");
    };
    std::size_t at = 0;
    // An optional minus, then at most ten digits.
    const auto number = [&](std::int64_t& out) {
        const bool minus = at < text.size() && text[at] == '-';
        if (minus) ++at;
        const std::size_t start = at;
        while (at < text.size() && IsDigit(text[at])) ++at;
        // Ten digits are enough for every frame number allowed, and values beyond the limit still
        // reach the clearer messages below.
        if (at == start || at - start > 10) return false;
        const std::int64_t n = NumberOf(std::string_view(text).substr(start, at - start));
        out = minus ? -n : n;
        return true;
    };
    FrameRange range;
    if (!number(range.first)) throw bad();
    range.last = range.first;
    if (at < text.size()) {
        if (text[at++] != '-' || !number(range.last) || at != text.size()) throw bad();
    }
    if (range.first > range.last) throw bad();
    // FIRST is no more than LAST here, so testing LAST above and FIRST below covers both ends.
    if (range.last > kMaxFrameNumber)
        throw FolderRefused("--frames " + text + " reaches beyond frame " + std::to_string(kMaxFrameNumber));
    if (range.first < -kMaxFrameNumber)
        throw FolderRefused("--frames " + text + " reaches below frame " + std::to_string(-kMaxFrameNumber));
    return range;
}

namespace {

std::string RangeWords(const FrameRange& r) {
    return r.first == r.last ? std::to_string(r.first) : std::to_string(r.first) + "-" + std::to_string(r.last);
}

}  // namespace

Footage FootageOfFolder(const std::filesystem::path& dir, const std::string& shown,
                        const std::optional<FramePattern>& pattern, const std::optional<FrameRange>& range,
                        bool list_all) {
    // The listing lives until the call returns, which is long enough: the footage keeps strings
    // and numbers of its own, no views into the names.
    return FootageOfListing(FrameNamesIn(dir), dir, shown, pattern, range, list_all);
}

Footage FootageOfListing(const FolderListing& listing, const std::filesystem::path& dir, const std::string& shown,
                         const std::optional<FramePattern>& pattern, const std::optional<FrameRange>& range,
                         bool list_all) {
    const TextBlock& names = listing.names;
    NamesLearnt learnt(pattern, names);
    for (std::size_t k = 0; k < names.size(); ++k) learnt.Take(k);
    Sequence sequence;
    if (pattern) {
        const std::string what = Join(shown, pattern->prefix + std::string(pattern->width, '#') + pattern->suffix);
        // shot.-0003.rpf is frame -3 of shot., never frame 3 of shot.-
        if (EndsInMinus(pattern->prefix)) {
            const std::string prefix = pattern->prefix.substr(0, pattern->prefix.size() - 1);
            throw FolderRefused(
                "in " + what + " the '-' before the number is a minus sign, part of the number: " + "name the frames " +
                Join(shown, prefix + std::string(pattern->width + 1, '#') + pattern->suffix) +
                ", which takes frame -3 as " + prefix + Padded(-3, pattern->width + 1) + pattern->suffix);
        }
        sequence.prefix = pattern->prefix;
        sequence.extension = pattern->suffix;
        sequence.padding = pattern->width;
        sequence.frames = std::move(learnt.matched);
        std::sort(sequence.frames.begin(), sequence.frames.end(),
                  [](const SequenceFrame& a, const SequenceFrame& b) { return a.number < b.number; });
        if (sequence.frames.empty()) {
            const std::vector<Sequence> held = SequencesOf(names);
            if (held.empty()) throw FolderRefused("no file matches " + what + ": the folder holds no RPF files");
            throw FolderRefused("no file matches " + what + "; the folder holds:" + Listing(held, names, list_all));
        }
    } else {
        std::vector<Sequence> sequences = learnt.Sequences();
        if (sequences.empty()) throw FolderRefused("no RPF files (*.rpf, *.rla) in directory " + shown);
        if (sequences.size() > 1) RefuseSequences(sequences, names, shown, list_all);
        sequence = std::move(sequences.front());
    }
    if (HasDuplicates(sequence))
        throw FolderRefused(shown + " holds two files of one frame number, and which one is meant is not guessed at:" +
                            Listing({sequence}, names, true) + "\nrename or remove one of each pair");

    Footage footage;
    footage.listed = ListedFolder{dir, listing.odd};
    footage.pattern = PatternText(sequence);
    if (!sequence.numbered) {
        if (range) throw FolderRefused("--frames needs numbered frames, and " + footage.pattern + " has no number");
        footage.paths.push_back(PathMaker(dir)(names[sequence.frames.front().name]));
        footage.render_frames.emplace_back();
        return footage;
    }
    if (range && (range->last < sequence.first() || range->first > sequence.last()))
        throw FolderRefused("--frames " + RangeWords(*range) + " holds no frame of " + Join(shown, footage.pattern) +
                            ", which runs from frame " + std::to_string(sequence.first()) + " to frame " +
                            std::to_string(sequence.last()) + ":" + Listing({sequence}, names, true) +
                            "\npick numbers within it");
    if (range && range->first < 0 && !IsSeparator(sequence.prefix.empty() ? ' ' : sequence.prefix.back()))
        throw FolderRefused("--frames " + RangeWords(*range) + ": " + Join(shown, footage.pattern) +
                            " cannot hold frame numbers below 0, as a '-' is a minus sign only after a '.' or '_'");
    const std::int64_t first = range ? range->first : sequence.first();
    const std::int64_t last = range ? range->last : sequence.last();
    // Checked before anything is built: a stray number far off would
    // otherwise make millions of gaps.
    if (last - first >= static_cast<std::int64_t>(kMaxFootageFrames)) {
        throw FolderRefused(Join(shown, footage.pattern) + " runs from frame " + std::to_string(first) + " to frame " +
                            std::to_string(last) + ", " + std::to_string(last - first + 1) + " frames, more than the " +
                            std::to_string(kMaxFootageFrames) + " one footage may hold:" +
                            Listing({sequence}, names, true) + "\npick a part with --frames FIRST-LAST");
    }
    if (last > kMaxFrameNumber || first < -kMaxFrameNumber)
        throw FolderRefused(Join(shown, footage.pattern) + " holds frame numbers beyond " +
                            std::to_string(kMaxFrameNumber) + " either way:" + Listing({sequence}, names, true));

    // A directory named like a frame is never opened as one.
    std::unordered_set<std::string_view> directories;
    for (std::size_t k = 0; k < listing.directories.size(); ++k) directories.insert(listing.directories[k]);
    const std::size_t count = static_cast<std::size_t>(last - first + 1);
    PathMaker path(dir);
    footage.paths.reserve(count);
    footage.render_frames.reserve(count);
    // The frames are in number order: one pass beside the numbers.
    auto frame = std::lower_bound(sequence.frames.begin(), sequence.frames.end(), first,
                                  [](const SequenceFrame& f, std::int64_t n) { return f.number < n; });
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t number = first + static_cast<std::int64_t>(i);
        if (frame != sequence.frames.end() && frame->number == number) {
            // The names lie in the folder's order, scattered against the numbers'.
            if (sequence.frames.end() - frame > kAhead) Prefetch(names[(frame + kAhead)->name]);
            footage.paths.push_back(path(names[frame->name]));
            ++frame;
        } else {
            const std::string name = sequence.prefix + Padded(number, sequence.padding) + sequence.extension;
            footage.paths.push_back(path(name));
            (!directories.empty() && directories.count(name) != 0 ? footage.directories : footage.absent).push_back(i);
        }
        footage.render_frames.emplace_back(number);
    }
    return footage;
}

// Keeps the order given and reads nothing from disk. Numbers are taken from the names only if all
// files share folder, prefix and extension and their numbers rise; otherwise frames are numbered
// 0, 1, 2 and so on. Skipped numbers are no gaps here: files 1, 2 and 5 make three frames.
Footage FootageOfList(const std::vector<std::filesystem::path>& files) {
    Footage footage;
    std::vector<std::int64_t> numbers;
    std::string common_prefix, common_extension;
    bool one_pattern = !files.empty();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Done before the skip below, so that each file gets its path even once the names have
        // proved of no use.
        footage.paths.push_back(PathToUtf16(files[i]));
        if (!one_pattern) continue;
        const std::string whole = PathToUtf8(files[i]);
        const std::string file_name = PathToUtf8(files[i].filename());
        const FrameName name = SplitFrameName(file_name);
        // The folder part is kept in front, so equal names in two folders do not pass for one
        // sequence.
        const std::string prefix = whole.substr(0, whole.size() - file_name.size()) + std::string(name.prefix);
        if (!IsFrameFileName(file_name) || name.digits.empty()) {
            one_pattern = false;
            continue;
        }
        // While one_pattern holds, each earlier file has added its number, so numbers.back() below
        // is never called on an empty list.
        const std::int64_t number = NumberOf(name);
        if (i == 0) {
            common_prefix = prefix;
            common_extension = std::string(name.extension);
        } else if (prefix != common_prefix || name.extension != common_extension || number <= numbers.back()) {
            one_pattern = false;
        }
        if (number > kMaxFrameNumber || number < -kMaxFrameNumber) one_pattern = false;
        numbers.push_back(number);
    }
    // If this is false, `numbers` may be shorter than `files`, so the loop below reads it only
    // when it is true.
    footage.numbers_from_names = one_pattern;
    for (std::size_t i = 0; i < files.size(); ++i)
        footage.render_frames.emplace_back(one_pattern ? numbers[i] : static_cast<std::int64_t>(i));
    return footage;
}

// Expects rising numbers: 1, 2, 3, 7 become the ranges 1 to 3 and 7. A number that does not follow
// the last one directly starts a new range.
std::string NumberRanges(const std::vector<std::int64_t>& sorted, std::size_t limit) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const std::int64_t n : sorted) {
        if (!ranges.empty() && ranges.back().second + 1 == n) ranges.back().second = n;
        else ranges.emplace_back(n, n);
    }
    return RangesText(ranges, limit);
}

// Speaks only of `absent`, so a directory in a frame's place is not mentioned. The indices were
// added in rising order, which is the order NumberRanges needs.
std::optional<std::string> MissingFramesWarning(const Footage& footage) {
    if (footage.absent.empty()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    numbers.reserve(footage.absent.size());
    for (const std::size_t i : footage.absent)
        numbers.push_back(footage.render_frames[i].value_or(static_cast<std::int64_t>(i)));
    const bool one = numbers.size() == 1;
    return (one ? "frame " : "frames ") + NumberRanges(numbers) + (one ? " is" : " are") + " missing from " +
           footage.pattern + ": the module leaves " + (one ? "it" : "them") + " as " + (one ? "a gap" : "gaps");
}

}  // namespace camlift_host
