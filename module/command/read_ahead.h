// Frame files read ahead of the keying, on a few reader threads of the
// command's own. Only the file half of the reader runs there: no host call,
// no call into the maker's library, no allocator but the standard one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpf/camera_matrix.h"
#include "rpf/rpf_reader.h"

// The path a reader opens: the UTF-16 one on Windows, which finds names
// outside the code page; the UTF-8 one elsewhere.
#if defined(_WIN32)
using FramePath = std::u16string;
#else
using FramePath = std::string;
#endif

struct FrameResult {
    bool opened = false;  // false: the file could not be opened, a gap
    FrameRefusal refusal = FrameRefusal::kNone;
    CameraMatrix matrix{};
};

// Opens, reads and closes one frame file.
FrameResult ReadFrameFile(const FramePath& path);

// Readers and how far ahead of the keying they may read, from CAMLIFT_READERS
// (1 is the plain loop, a frame read when it is keyed, with no thread) and
// CAMLIFT_READ_AHEAD_US (how long frames may take on the command's thread
// before the readers start; 0: from the first frame). Never more readers
// than frames that can be in hand at once (`window` + 1), nor than `frames`.
struct ReadAheadPlan {
    int readers = 8;
    std::int32_t window = 32;  // paths asked for at most this many frames ahead
    // A page-cached local frame reads in about 10 us natively and 75 to 300 us
    // under wine on a busy machine; a share's frame waits for two or three
    // round trips of 0.5 to 2 ms.
    std::int64_t slow_frame_us = 750;
};
ReadAheadPlan PlanReadAhead(std::int32_t frames);

// Frames handed in order, taken back in the same order. Take reads a frame on
// the caller's thread until three in a row take longer than the plan allows
// (files in the page cache read in microseconds, where handing them to a
// thread costs more than the read); then the readers start and read ahead. With one
// reader, or when none can be started, every frame is read by Take. The
// destructor drops frames not yet started and joins every reader, so no
// thread and no open file outlive it. Frames live in a ring of `window` + 1
// places whose paths keep their storage: no allocation a frame.
//
// The ring was weighed against a bounded queue of std::async futures: that
// form is shorter, but it starts a thread (or allocates a shared state) for
// every frame, where the ring's readers start once.
class ReadAhead {
public:
    ReadAhead(int readers, std::int32_t window, std::int64_t slow_frame_us);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // A frame's path, copied; at most `window` + 1 frames submitted and not taken.
    void Submit(const FramePath::value_type* path, std::size_t length);
    // The next frame's result, in the order of Submit.
    FrameResult Take();

private:
    struct Job {
        FramePath path;
        bool done = false;
        FrameResult result;
    };
    void Work();
    void StartReaders();

    std::mutex mutex_;
    std::condition_variable work_;  // a job was queued, or stop
    std::condition_variable done_;  // a job is done
    std::vector<Job> ring_;
    std::size_t head_ = 0;    // the place of the oldest frame not taken
    std::size_t queued_ = 0;  // frames submitted and not taken, from head_ on
    // Of those, how many readers have started (counted from head_): the
    // first one at this offset waits for a reader, or for Take.
    std::size_t started_ = 0;
    Job& At(std::size_t from_head) { return ring_[(head_ + from_head) % ring_.size()]; }
    bool stop_ = false;
    enum class Readers {
        kNotYet,   // Take reads, and starts them when frames are slow
        kRunning,  // threads_ read ahead
        kNever,    // one reader asked, or none could be started: Take reads
    };
    Readers state_;
    int readers_;
    std::int64_t slow_frame_us_;
    int slow_frames_ = 0;  // frames in a row read slowly by Take
    std::vector<std::thread> threads_;
};
