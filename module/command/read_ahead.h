// Frame files read ahead of the keying, on a few reader threads of the
// command's own. Only the file half of the reader runs there: no host call,
// no call into the maker's library, no allocator but the standard one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_matrix.h"
#include "rpf_reader.h"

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

// Readers and how far ahead of the keying they may read, from CAMLIFT_READERS:
// 1 is the plain loop, a frame read when it is keyed, with no thread.
struct ReadAheadPlan {
    int readers = 8;
    std::int32_t window = 32;  // paths asked for at most this many frames ahead
};
ReadAheadPlan PlanReadAhead();

// Frames handed in order, taken back in the same order. With no reader
// thread (one reader, or none could be started) Take reads on the caller's.
// The destructor drops frames not yet started and joins every reader, so no
// thread and no open file outlive it.
class ReadAhead {
public:
    explicit ReadAhead(int readers);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    void Submit(FramePath path);
    // The next frame's result, in the order of Submit.
    FrameResult Take();

private:
    struct Job {
        FramePath path;
        bool done = false;
        FrameResult result;
    };
    void Work();

    std::mutex mutex_;
    std::condition_variable work_;  // a job was queued, or stop
    std::condition_variable done_;  // a job is done
    std::deque<Job> jobs_;          // submitted, not yet taken, in order
    std::size_t next_job_ = 0;      // the first job of jobs_ no reader has started
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
