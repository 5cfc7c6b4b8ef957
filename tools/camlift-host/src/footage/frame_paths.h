// Frames the module must not be handed as they stand: a file that is no
// regular file (a FIFO or a device would block its read, or never end), and,
// on Linux, a path whose bytes are not UTF-8 (the module opens the UTF-8 form
// of the host's UTF-16 path, in which such bytes have become U+FFFD).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.h"

namespace camlift_host {

struct SpecialFrame {
    std::size_t index = 0;       // footage index
    std::filesystem::path path;  // the file's own path, its bytes as they are
    std::string not_regular;     // "a FIFO", ...; empty for a regular file with a non-UTF-8 path
    std::u16string shown = {};   // the footage's path before HandOver, for the report
};

// "a FIFO", "a character device", "a block device", "a socket" or "not a
// regular file" for what is neither a regular file nor a directory; nullopt
// for those two and for a file that does not exist.
std::optional<std::string> NotRegularKind(const std::filesystem::file_status& status);

// Whether `bytes` are well-formed UTF-8 (no lone surrogates, no overlongs).
bool IsUtf8(std::string_view bytes);

// The note for a path given on the command line, if it needs one.
std::optional<SpecialFrame> SpecialFrameOf(std::size_t index, const std::filesystem::path& path,
                                           const std::filesystem::file_status& status);

// A frame-named entry that a folder's listing did not see as a regular file,
// or whose name is not UTF-8: the few entries looked at again.
struct ListedEntry {
    std::string name;
    unsigned char type = 0;  // the listing's d_type (POSIX)
};

// A folder as its listing saw it, for those who would otherwise list it again.
struct ListedFolder {
    std::filesystem::path path;
    std::vector<ListedEntry> odd;
};

// The frames of a folder's footage (`paths`, as the folder unit made them)
// that are no regular files, or whose path is not UTF-8, from what the
// folder's listing saw: only entries that were not plainly regular files are
// looked at further.
std::vector<SpecialFrame> SpecialFramesOfFolder(const ListedFolder& folder, const std::vector<std::u16string>& paths);

// While it lives, a private folder of symlinks with UTF-8 names, one for each
// frame whose own path is not UTF-8, so that the module's UTF-8 path reaches
// that very file. Removed with everything in it at the end.
class FrameLinks {
public:
    FrameLinks() = default;
    ~FrameLinks();
    FrameLinks(const FrameLinks&) = delete;
    FrameLinks& operator=(const FrameLinks&) = delete;

    // A UTF-8 path that reaches `target`; nullopt (errno set) when no link
    // can be made.
    std::optional<std::filesystem::path> Link(const std::filesystem::path& target, std::size_t index);

private:
    std::filesystem::path dir_;
};

// Puts in `frames` what the module and every reader of the frames is handed
// for the special ones: a frame that is no regular file as a path that cannot
// open (a name behind a file is no file; for a directory, no name at all), so
// it is a gap and nothing waits on it; a path that is not UTF-8 as a link of `links` that is. Warns when no
// link can be made.
void HandOver(std::vector<std::u16string>& frames, std::vector<SpecialFrame>& special, FrameLinks& links,
              Diagnostics& diag);

}  // namespace camlift_host
