// A folder of frames as a render farm writes it, read the way the host reads
// an image sequence: names, then sequences, then footage. The footage runs
// from the first frame number to the last; a number without its file keeps
// its place and its path, so the module meets it as a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "footage/frame_file_name.h"
#include "footage/frame_paths.h"
#include "footage/text_block.h"

namespace camlift_host {

// Footage longer than this is refused before anything is built.
constexpr std::uint64_t kMaxFootageFrames = 1000000;

// ---- Names ----

// A name split around the run of digits just before its extension; `digits`
// is empty for a name without a number. A '-' between a '.' or '_' and the
// digits is a minus sign (shot.-003.rpf is frame -3); anywhere else it is part
// of the prefix (shot-0003.rpf is frame 3 of "shot-").
struct FrameName {
    std::string_view prefix, digits, extension;
    bool negative = false;
    // Characters of the number as written, its sign included: printf's %04d
    // writes -3 as "-003", four wide.
    std::size_t width() const { return digits.size() + (negative ? 1 : 0); }
    // A leading zero fixes the padding to the width; a number without one
    // fits any padding of its width or less.
    bool padded() const { return digits.size() > 1 && digits[0] == '0'; }
};
FrameName SplitFrameName(std::string_view name);

// The frame files of a folder, in the order the folder lists them, and apart
// the directories (or links to them) that are named like frames: those are
// never frames, yet a gap of that name must not be opened as one. Throws
// std::filesystem::filesystem_error.
struct FolderListing {
    TextBlock names, directories;
    std::vector<ListedEntry> odd;  // frame names not listed as regular files, or not UTF-8
};
FolderListing FrameNamesIn(const std::filesystem::path& dir);

// ---- Sequences ----

struct SequenceFrame {
    std::int64_t number;  // saturates far beyond any footage's reach, both ways
    std::uint32_t name;   // index into the names
};

// The names that differ only in their frame number and fit one padding, or
// one name without a number (numbered == false).
struct Sequence {
    std::string prefix, extension;
    bool numbered = true;
    // The width a number is written to, its sign included: fixed by the
    // numbers written with a leading zero, else the shortest number's.
    std::size_t padding = 1;
    std::vector<SequenceFrame> frames;  // by number; equal numbers side by side
    std::int64_t first() const { return frames.front().number; }
    std::int64_t last() const { return frames.back().number; }
};

// The sequences of these names, by prefix, extension and padding. Names of
// one prefix and extension written to two paddings (frame_0001.rpf and
// frame_00006.rpf) are two sequences; a number without a leading zero joins
// the widest padding it fits. Sorts, so any names take n log n.
std::vector<Sequence> SequencesOf(const TextBlock& names);

// "shot.####.rpf" for a sequence padded to four digits, "shot.#.rpf" unpadded.
std::string PatternText(const Sequence& sequence);

// A pattern as Nuke and printf write it: `shot.####.rpf` (one `#` a digit,
// longer numbers unpadded) or `shot.%04d.rpf`; `%d` is unpadded.
struct FramePattern {
    std::string prefix, suffix;
    std::size_t width = 1;
};
// The pattern in a file name, or none when the name holds none.
std::optional<FramePattern> ParseFramePattern(std::string_view file_name);
// The number a name carries under the pattern, or none when it does not match.
std::optional<std::int64_t> MatchFramePattern(const FramePattern& pattern, std::string_view name);

// ---- Footage ----

struct FrameRange {
    std::int64_t first = 0, last = 0;
};
// "FIRST-LAST" or one number, each may be negative ("-10-100", "-10--1",
// "-5"); throws FolderRefused when it is neither.
FrameRange ParseFrameRange(const std::string& text);

struct Footage {
    std::vector<std::u16string> paths;                       // one an index, a missing number's included
    std::vector<std::optional<std::int64_t>> render_frames;  // one an index; none: a name without a number
    bool numbers_from_names = true;                          // false: render frames are footage indices
    std::vector<std::size_t> absent;                         // indices whose number has no file, ascending
    std::vector<std::size_t> directories;                    // indices whose name is a directory, ascending
    std::string pattern;                                     // what was read, for messages
    std::optional<ListedFolder> listed;                      // the folder, when the footage is one's
};

// A folder, or its pattern, that does not name one sequence unambiguously;
// the message lists every sequence found and says how to pick one.
struct FolderRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A refusal lists this many sequences, then a count of the rest.
constexpr std::size_t kListedSequences = 20;

// The footage of a folder (`pattern` none) or of a pattern in it, over its
// numbers or `range`. `shown` is the folder as the user wrote it; `list_all`
// lists every sequence in a refusal. Throws FolderRefused.
Footage FootageOfFolder(const std::filesystem::path& dir, const std::string& shown,
                        const std::optional<FramePattern>& pattern, const std::optional<FrameRange>& range,
                        bool list_all = false);
// The same over a listing already made.
Footage FootageOfListing(const FolderListing& listing, const std::filesystem::path& dir, const std::string& shown,
                         const std::optional<FramePattern>& pattern, const std::optional<FrameRange>& range,
                         bool list_all = false);

// Listed files in the order given. Their render frames are the numbers in
// their names when every name follows one pattern with rising numbers, and
// their footage indices otherwise.
Footage FootageOfList(const std::vector<std::filesystem::path>& files);

// "7, 12–14": numbers as ranges, at most `limit` of them before "and N more".
std::string NumberRanges(const std::vector<std::int64_t>& sorted, std::size_t limit = 12);

// One line for the warning about missing numbers, or none when none is missing.
std::optional<std::string> MissingFramesWarning(const Footage& footage);

}  // namespace camlift_host
