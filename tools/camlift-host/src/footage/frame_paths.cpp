/*
 * Finds the frames that can't be handed on under their own path and swaps in a path that can be.
 * SpecialFrameOf judges one file given by name, and SpecialFramesOfFolder judges a whole folder
 * from what its listing noted. Both yield SpecialFrame notes that carry a footage index. HandOver
 * then walks the notes and rewrites the matching entries of the frame list, asking FrameLinks for
 * a symlink where only the bytes of the path are the trouble. The links last as long as the
 * FrameLinks object, so it must outlive the use of the rewritten paths.
 */
#include "footage/frame_paths.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <unordered_map>

#ifndef _WIN32
#    include <dirent.h>
#    include <unistd.h>
#endif

#include "common/interrupt.h"
#include "common/text.h"

namespace camlift_host {

namespace fs = std::filesystem;

// The status is expected to have followed symlinks, as fs::status does, so a link to a plain file
// counts as regular. A failed status query gives `none`, which is treated like a missing file: no
// kind is claimed.
std::optional<std::string> NotRegularKind(const fs::file_status& status) {
    switch (status.type()) {
        case fs::file_type::regular:
        case fs::file_type::directory:
        case fs::file_type::not_found:
        case fs::file_type::none:
            return std::nullopt;
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    // ASCII eight bytes at a time: every name of a folder is asked.
    for (std::uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, bytes.data() + i, 8);
        // Leaves i at the start of this word, so the loop below goes over its eight bytes one by
        // one.
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0, min = 0;
        // The lead byte gives the length, and min is the smallest code point that needs it. The
        // bytes C0 AF decode to 0x2F, below 0x80, and so fail as overlong.
        if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
        else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
        else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
        else return false;
        // Must come before the loop below, which reads up to bytes[i + len - 1].
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::optional<SpecialFrame> SpecialFrameOf(std::size_t index, const fs::path& path, const fs::file_status& status) {
    // The kind is tested first: a FIFO with a non-UTF-8 name is noted as a FIFO, so HandOver
    // blocks it instead of linking to it.
    if (auto kind = NotRegularKind(status)) return SpecialFrame{index, path, *kind};
#ifndef _WIN32
    if (!IsUtf8(path.native())) return SpecialFrame{index, path, {}};
#endif
    return std::nullopt;
}

// Works in two steps: the listing's odd entries are narrowed to those that matter, then the
// footage paths are looked up among them. An index in the result is a position in `paths`.
std::vector<SpecialFrame> SpecialFramesOfFolder(const ListedFolder& folder, const std::vector<std::u16string>& paths) {
    std::vector<SpecialFrame> special;
#ifndef _WIN32
    const fs::path& dir = folder.path;
    struct Odd {
        std::string name;
        std::optional<std::string> kind;
    };
    std::vector<Odd> odd;
    for (const ListedEntry& entry : folder.odd) {
        std::optional<std::string> kind;
        // Only symlinks, special files and entries of unknown type cost a status call. If that
        // call fails, the kind stays empty.
        if (entry.type != DT_REG && entry.type != DT_DIR) {
            std::error_code ec;
            kind = NotRegularKind(fs::status(dir / entry.name, ec));
        }
        if (kind || !IsUtf8(entry.name)) odd.push_back({entry.name, kind});
    }
    const bool dir_utf8 = IsUtf8(dir.native());
    if (odd.empty() && dir_utf8) return special;
    // As the folder unit joins them: the folder, one separator, the name.
    std::u16string prefix = PathToUtf16(dir);
    if (!prefix.empty() && prefix.back() != u'/') prefix += u'/';
    // The values point into `odd`, which must not grow from here on.
    std::unordered_map<std::u16string, const Odd*> by_path;
    for (const Odd& o : odd) by_path.emplace(prefix + Utf8ToUtf16(o.name), &o);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto found = by_path.find(paths[i]);
        const Odd* o = found == by_path.end() ? nullptr : found->second;
        if (o != nullptr && o->kind) {
            special.push_back({i, dir / o->name, *o->kind});
        } else if (o != nullptr || !dir_utf8) {
            // With a non-UTF-8 folder every frame needs a note, even one whose name is plain. That
            // name is cut from the path behind the prefix, and the min keeps substr from throwing
            // on a shorter path.
            const std::string name = o != nullptr
                                         ? o->name
                                         : Utf16ToUtf8(paths[i].substr(std::min(prefix.size(), paths[i].size())));
            special.push_back({i, dir / name, {}});
        }
    }
#else
    (void)folder;
    (void)paths;
#endif
    return special;
}

FrameLinks::~FrameLinks() {
    std::error_code ignored;
    if (dir_.empty()) return;
    fs::remove_all(dir_, ignored);
    interrupt::ForgetLinkFolder();
}

// The folder is made on the first call and reused by later ones, so footage without such frames
// creates nothing on disk.
std::optional<fs::path> FrameLinks::Link(const fs::path& target, std::size_t index) {
#ifdef _WIN32
    (void)target;
    (void)index;
    errno = ENOSYS;
    return std::nullopt;
#else
    if (dir_.empty()) {
        // The links' own path must be UTF-8 too.
        std::error_code ec;
        const std::string base = fs::temp_directory_path(ec).native();
        if (ec || !IsUtf8(base)) {
            errno = ec ? ec.value() : EILSEQ;
            return std::nullopt;
        }
        std::string pattern = base + "/camlift-links-XXXXXX";
        // Held to the end of this block, so that making the folder and registering it fall under
        // one hold. mkdtemp writes the final name into `pattern` itself.
        const interrupt::Hold made_and_kept;
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        dir_ = pattern;
        interrupt::KeepLinkFolder(dir_);
    }
    std::error_code ec;
    // A relative target would be resolved against the folder of the link, not the working
    // directory.
    const fs::path absolute = fs::absolute(target, ec);
    if (ec) return std::nullopt;
    const fs::path link = dir_ / ("frame_" + std::to_string(index) + ".rpf");
    interrupt::LinksUpTo(index + 1);
    if (::symlink(absolute.c_str(), link.c_str()) != 0) return std::nullopt;
    return link;
#endif
}

void HandOver(std::vector<std::u16string>& frames, std::vector<SpecialFrame>& special, FrameLinks& links,
              Diagnostics& diag) {
    std::size_t unlinked = 0;
    std::string first, why;
    for (SpecialFrame& f : special) {
        std::u16string& path = frames[f.index];
        f.shown = path;
        // NotRegularKind returns nullopt for a directory, so this text comes from a caller that
        // fills in the note itself.
        if (f.not_regular == "a directory") {
            // A directory opens on Linux, whatever follows its name: an
            // empty path names no file anywhere.
            path.clear();
        } else if (!f.not_regular.empty()) {
            path += u'/';
        } else if (const auto link = links.Link(f.path, f.index)) {
            path = PathToUtf16(*link);
        } else if (unlinked++ == 0) {
            // errno is read before the string work below can change it. Only the first failure
            // keeps its reason and path, and later ones are just counted.
            why = std::strerror(errno);
            first = "frame " + std::to_string(f.index) + " (" + Utf16ToUtf8(path) + ")";
        }
    }
    // One line for them all: a folder of such frames would give one a frame.
    if (unlinked > 0)
        diag.Hold(Level::Warning, first +
                                      (unlinked > 1 ? " and " + std::to_string(unlinked - 1) + " more frames" : "") +
                                      ": the path is not UTF-8 and no link to it could be made (" + why +
                                      "); the module cannot open such a frame");
}

}  // namespace camlift_host
