// One read of a frame's leading bytes: the header and what lies where the
// camera block belongs, taken with one open and two reads, as the module's
// reader takes them. Opened so that it cannot block: a FIFO or a device is
// never waited on, and is said to be what it is.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rpfcodec/rpf_codec.h"

namespace camlift_host {

struct FrameHead {
    enum class Opened { Yes, Missing, Directory, NotRegular, Failed };
    Opened opened = Opened::Failed;
    std::string why;  // when not opened: "no such file", "is a FIFO, not a regular file", ...
    std::uint64_t size = 0;
    std::size_t header_got = 0;  // bytes of the header read, up to 740
    std::array<unsigned char, rpfcodec::kHeaderSize> header{};
    // The second read: where the module's reader looks for the tag, from the
    // window's top and bottom (a window whose top lies below its bottom puts
    // it inside the header).
    std::uint64_t block_offset = 0;
    std::size_t block_got = 0;  // up to kBlockReadSize
    std::array<unsigned char, rpfcodec::kBlockReadSize> block{};

    bool whole_header() const { return header_got == rpfcodec::kHeaderSize; }
};

FrameHead ReadFrameHead(const std::filesystem::path& path);

// A stream over the bytes of `head` as the file held them, for a reader that
// takes a FILE: it reads what the head read, and the file's end where the file
// ended. Null where the system has no such streams (then open the file again).
// `head` must outlive the stream.
std::FILE* StreamOfHead(const FrameHead& head);

// Where the module's reader looks for the tag: 4 bytes a row past the header,
// in 32-bit arithmetic; its seek fails before the file's start and leaves it
// behind the header.
std::uint64_t ReaderBlockOffset(const rpfcodec::RpfHeader& header);

// Reads the heads of frames [begin, end) on a bounded pool of threads; frame
// i is read from path_of(i), called on the pool's threads (what it reads must
// stay where it is until the pool is joined).
// Either each head is handed to `visit` on the thread that read it (any
// order), or the heads are kept for Next() in frame order, at most `window`
// ahead of it.
// The unordered pool reads beside the import: it starts with a few threads,
// enough to stay ahead of a local import, and takes on the rest when frames
// come as slowly as a share's, whose round trips want many in flight.
class FrameHeadPool {
public:
    using Visit = std::function<void(std::size_t index, const FrameHead& head)>;
    static constexpr int kThreads = 8;
    static constexpr int kFirstThreads = 2;  // unordered, until frames are slow
    // As the module's readers decide: a page-cached frame reads in tens of
    // microseconds, a share's waits for round trips of 0.5 to 2 ms.
    static constexpr std::int64_t kSlowFrameUs = 750;
    static constexpr int kSlowFramesInARow = 3;

    using PathOf = std::function<std::filesystem::path(std::size_t index)>;

    FrameHeadPool(PathOf path_of, std::size_t begin, std::size_t end, Visit visit);
    FrameHeadPool(PathOf path_of, std::size_t begin, std::size_t end, std::size_t window);
    ~FrameHeadPool();
    FrameHeadPool(const FrameHeadPool&) = delete;
    FrameHeadPool& operator=(const FrameHeadPool&) = delete;

    // The next frame's head, in frame order (ordered pool only); valid until the next call.
    const FrameHead& Next();
    // Waits for every read; the visits have all returned after it.
    void Join();

private:
    void Start(std::size_t threads);  // with mutex_ held
    void Work();

    PathOf path_of_;
    std::size_t begin_, end_;
    Visit visit_;
    std::size_t window_ = 0;  // 0: unordered
    std::vector<std::unique_ptr<FrameHead>> slots_;
    std::vector<unsigned char> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0, taken_ = 0, released_ = 0;  // counts of frames from begin_
    bool stop_ = false;
    std::size_t started_ = 0;  // threads ever started (Join takes them out of threads_)
    bool grown_ = false;       // every thread the pool may have is started
    std::vector<std::thread> threads_;
};

}  // namespace camlift_host
