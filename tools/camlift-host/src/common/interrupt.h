// What a run leaves on disk while it works (temporary outputs, the private
// folder of frame links) is removed when the run is stopped: SIGINT or SIGTERM
// (Ctrl-C, Ctrl-Break or a closed console on Windows), then exit 130 or 143.
// The handler touches only fixed slots of its own, so it stays safe to run
// at any moment.
#pragma once

#include <cstddef>
#include <filesystem>

namespace camlift_host::interrupt {

// Once, before any file is made. A signal the parent left ignored (an
// import started in the background of a script) stays ignored.
void Install();

// A file to remove if the run is stopped; the slot to forget it by, or -1
// when it cannot be kept (all slots taken, a very long path).
int KeepFile(const std::filesystem::path& file);
void ForgetFile(int slot);

// While one lives, a stop waits: a file made and the slot that keeps it are
// one step, so a stop between the two leaves no file behind. Hold it only
// over calls that cannot block.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// The link folder, whose links are named frame_N.rpf for N below `end`.
void KeepLinkFolder(const std::filesystem::path& dir);
void LinksUpTo(std::size_t end);
void ForgetLinkFolder();

}  // namespace camlift_host::interrupt
