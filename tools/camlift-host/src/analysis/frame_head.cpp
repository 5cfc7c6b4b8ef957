/*
 * Reads the header and camera block bytes of frame files, one at a time or on a pool of threads.
 * ReadFrameHead fills a FrameHead or says in it why the file did not open, and StreamOfHead plays
 * the bytes back as a FILE without another open. FrameHeadPool runs ReadFrameHead on its threads,
 * which claim frame numbers from one counter under mutex_ and read outside the lock. Its unordered
 * form passes heads to a callback; its ordered form keeps them in a ring of slots that Next
 * empties in frame order.
 */
#include "analysis/frame_head.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif
#if defined(__linux__)
#    include <sched.h>
#endif
#if defined(__SANITIZE_THREAD__)
#    define CAMLIFT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#    if __has_feature(thread_sanitizer)
#        define CAMLIFT_THREAD_SANITIZER 1
#    endif
#endif
#ifndef CAMLIFT_THREAD_SANITIZER
#    define CAMLIFT_THREAD_SANITIZER 0
#endif

#include "common/text.h"
#include "footage/frame_paths.h"

namespace camlift_host {

namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

#ifndef _WIN32
std::filesystem::file_type TypeOf(mode_t mode) {
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISCHR(mode)) return file_type::character;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISSOCK(mode)) return file_type::socket;
    return file_type::unknown;
}

// pread until `size` bytes or the end of the file.
std::size_t ReadAt(int fd, unsigned char* to, std::size_t size, std::uint64_t at) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(at + got));
        // A signal can interrupt the call before a byte is read, which is no failure, so it is
        // tried again. Any other error ends the loop like the end of the file, and the caller sees
        // a short count.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}
#endif

void Refused(FrameHead& head, std::filesystem::file_type type) {
    if (type == std::filesystem::file_type::directory) {
        head.opened = FrameHead::Opened::Directory;
        head.why = "is a directory";
        return;
    }
    head.opened = FrameHead::Opened::NotRegular;
    head.why = "is " + NotRegularKind(std::filesystem::file_status(type)).value_or("not a regular file") +
               ", not a regular file";
}

void NotOpened(FrameHead& head, int error) {
    // ENOTDIR means that a parent in the path is not a directory, so to the user the file is
    // missing as well.
    if (error == ENOENT || error == ENOTDIR) {
        head.opened = FrameHead::Opened::Missing;
        head.why = "no such file";
    } else {
        head.opened = FrameHead::Opened::Failed;
        head.why = "cannot be opened: " + SystemReason(error);
    }
}

}  // namespace

std::uint64_t ReaderBlockOffset(const rpfcodec::RpfHeader& header) {
    // For top 1079 and bottom 0 this is 1079 * 4 + 4 = 4320, which puts the block at 740 + 4320 =
    // 5060. For top 0 and bottom 10 it is -36, giving 704, inside the header.
    const std::int32_t distance = (static_cast<std::int32_t>(header.top) - header.bottom) * 4 + 4;
    const std::int64_t at = static_cast<std::int64_t>(rpfcodec::kHeaderSize) + distance;
    return at < 0 ? rpfcodec::kHeaderSize : static_cast<std::uint64_t>(at);
}

FrameHead ReadFrameHead(const std::filesystem::path& path) {
    FrameHead head;
#ifdef _WIN32
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        NotOpened(head, ENOENT);
        return head;
    }
    // Type none means that the status query itself failed; the open below is then left to supply
    // the reason.
    if (status.type() != std::filesystem::file_type::regular && status.type() != std::filesystem::file_type::none) {
        Refused(head, status.type());
        return head;
    }
    // Cleared so that an error left by an earlier call is not reported for this file; if the open
    // fails without setting it, EACCES stands in.
    errno = 0;
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        NotOpened(head, errno != 0 ? errno : EACCES);
        return head;
    }
    head.opened = FrameHead::Opened::Yes;
    head.size = std::filesystem::file_size(path, ec);
    head.header_got = std::fread(head.header.data(), 1, head.header.size(), file);
    if (head.whole_header()) {
        head.block_offset = ReaderBlockOffset(rpfcodec::DecodeHeader(head.header.data()));
        if (_fseeki64(file, static_cast<long long>(head.block_offset), SEEK_SET) == 0)
            head.block_got = std::fread(head.block.data(), 1, head.block.size(), file);
    }
    std::fclose(file);
#else
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile by other threads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NotOpened(head, errno);
        return head;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        NotOpened(head, error);
        return head;
    }
    // The type is asked of the open descriptor and not of the path, so it is that of the very file
    // the reads below use.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        Refused(head, TypeOf(st.st_mode));
        return head;
    }
    head.opened = FrameHead::Opened::Yes;
    head.size = static_cast<std::uint64_t>(st.st_size);
    head.header_got = ReadAt(fd, head.header.data(), head.header.size(), 0);
    if (head.whole_header()) {
        head.block_offset = ReaderBlockOffset(rpfcodec::DecodeHeader(head.header.data()));
        head.block_got = ReadAt(fd, head.block.data(), head.block.size(), head.block_offset);
    }
    ::close(fd);
#endif
    return head;
}

#if defined(__GLIBC__)
namespace {

// The state behind one stream. The stream owns it and CloseHead deletes it, while the head it
// points to stays the caller's.
struct HeadCursor {
    const FrameHead* head;
    std::uint64_t at = 0;
};

// The bytes at `at` from whichever read holds them; none past the file's end.
ssize_t ReadHead(void* cookie, char* to, std::size_t size) {
    auto* c = static_cast<HeadCursor*>(cookie);
    const FrameHead& h = *c->head;
    const unsigned char* from = nullptr;
    std::uint64_t left = 0;
    // Where both reads hold a position the block is used. With 740 header bytes and a block at
    // 5060, asking for 100 bytes at 700 gives 40, and the next call, at 740, gives 0, which stdio
    // takes as the end of the file.
    if (c->at >= h.block_offset && c->at < h.block_offset + h.block_got) {
        from = h.block.data() + (c->at - h.block_offset);
        left = h.block_offset + h.block_got - c->at;
    } else if (c->at < h.header_got) {
        from = h.header.data() + c->at;
        left = h.header_got - c->at;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
    if (n > 0) std::memcpy(to, from, n);
    c->at += n;
    return static_cast<ssize_t>(n);
}

int SeekHead(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<HeadCursor*>(cookie);
    // SEEK_END counts from the file's real size and not from the bytes held, so positions come out
    // as they would in the file itself.
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(c->at)
                                                   : static_cast<std::int64_t>(c->head->size);
    const std::int64_t to = base + *offset;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    c->at = static_cast<std::uint64_t>(to);
    *offset = to;
    return 0;
}

int CloseHead(void* cookie) {
    delete static_cast<HeadCursor*>(cookie);
    return 0;
}

}  // namespace

std::FILE* StreamOfHead(const FrameHead& head) {
    auto* cursor = new HeadCursor{&head};
    cookie_io_functions_t io{ReadHead, nullptr, SeekHead, CloseHead};
    std::FILE* file = ::fopencookie(cursor, "rb", io);
    // CloseHead runs only for a stream that was made, so on failure the cursor has to be freed
    // here.
    if (file == nullptr) delete cursor;
    return file;
}
#else
std::FILE* StreamOfHead(const FrameHead&) { return nullptr; }
#endif

FrameHeadPool::FrameHeadPool(PathOf path_of, std::size_t begin, std::size_t end, Visit visit)
    : path_of_(std::move(path_of)), begin_(begin), end_(end), visit_(std::move(visit)) {
    // Start needs the lock even here: a thread already running may reach its own call of Start
    // before this one is done.
    const std::lock_guard<std::mutex> lock(mutex_);
    Start(kFirstThreads);
}

FrameHeadPool::FrameHeadPool(PathOf path_of, std::size_t begin, std::size_t end, std::size_t window)
    : path_of_(std::move(path_of)), begin_(begin), end_(end), window_(window < 1 ? 1 : window) {
    for (std::size_t k = 0; k < window_; ++k) slots_.push_back(std::make_unique<FrameHead>());
    ready_.assign(window_, 0);
    const std::lock_guard<std::mutex> lock(mutex_);
    Start(kThreads);
}

FrameHeadPool::~FrameHeadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ends the claiming of frames, so reads under way finish and the rest are dropped. The
        // notify after it wakes threads that wait for room in the window.
        stop_ = true;
    }
    changed_.notify_all();
    Join();
}

// Tops the pool up to `threads`, never beyond kThreads or one a frame. With 3 frames, a call for 2
// starts 2, and a later call for 8 adds one and sets grown_.
void FrameHeadPool::Start(std::size_t threads) {
    const std::size_t frames = end_ > begin_ ? end_ - begin_ : 0;
    threads = std::min<std::size_t>({threads, kThreads, frames});
    while (started_ < threads) {
        threads_.emplace_back([this] { Work(); });
        ++started_;
    }
    grown_ = started_ == std::min<std::size_t>(kThreads, frames);
}

void FrameHeadPool::Join() {
    // A thread may start more while the first are joined.
    for (;;) {
        std::vector<std::thread> started;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The threads are taken out under the lock but joined without it, since workers need
            // the mutex to claim frames. A worker adds threads before it returns, so once the
            // joins are done the next round finds them.
            started.swap(threads_);
        }
        if (started.empty()) return;
        for (std::thread& t : started) t.join();
    }
}

void FrameHeadPool::Work() {
#if defined(__linux__) && !CAMLIFT_THREAD_SANITIZER
    // This thread's opens and closes stay off the descriptor table that the
    // module's thread works in: shared, they contend on its lock and slow the
    // import they run beside. (ThreadSanitizer takes a descriptor's number for
    // the process's own, and would see one number in two tables as one file.)
    (void)::unshare(CLONE_FILES);
#endif
    // Cannot wrap, as Start makes no thread for an empty range.
    const std::size_t frames = end_ - begin_;
    int slow_in_a_row = 0;
    for (;;) {
        std::size_t n;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A frame may be claimed only when the frame one window earlier has left its slot.
            // With a window of 4 and 2 released, frames up to 5 may be claimed, and 5 goes into
            // slot 1, which frame 1 has left.
            if (window_ != 0)
                changed_.wait(lock, [&] { return stop_ || claimed_ >= frames || claimed_ < released_ + window_; });
            if (stop_ || claimed_ >= frames) return;
            n = claimed_++;
        }
        if (window_ == 0) {
            const auto start = std::chrono::steady_clock::now();
            FrameHead head = ReadFrameHead(path_of_(begin_ + n));
            const bool slow = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                    start)
                                  .count() > kSlowFrameUs;
            // Counted by each thread for itself: reads of 800, 900 and 760 microseconds in a row
            // call for more threads, while a fast one in between starts the count again.
            slow_in_a_row = slow ? slow_in_a_row + 1 : 0;
            // Called without the lock, possibly on several threads at once, so the callback has to
            // guard what it shares.
            visit_(begin_ + n, head);
            if (slow_in_a_row >= kSlowFramesInARow) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!grown_ && !stop_) {
                    try {
                        Start(kThreads);
                    } catch (const std::system_error&) {
                        // Also stops further attempts at each slow frame. Uncaught, the exception
                        // would leave the thread's function and end the process.
                        grown_ = true;  // those that started read the rest
                    }
                }
            }
            continue;
        }
        *slots_[n % window_] = ReadFrameHead(path_of_(begin_ + n));
        {
            // The slot is filled without the lock, because it belongs to this thread from the
            // claim until ready_ is set. Setting the flag under the mutex makes the finished head
            // visible to Next.
            std::lock_guard<std::mutex> lock(mutex_);
            ready_[n % window_] = 1;
        }
        // Next and the waiting workers share one condition variable, so waking a single thread
        // could pick one that cannot go on.
        changed_.notify_all();
    }
}

// For one consumer, and at most one call a frame: past the last frame no slot would become ready
// and the wait would not end. The previous slot is given back only here, which is why the returned
// reference lasts until the next call.
const FrameHead& FrameHeadPool::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ > 0) {
        // The slot handed out last is free for the frame a window ahead.
        ready_[(taken_ - 1) % window_] = 0;
        ++released_;
        changed_.notify_all();
    }
    const std::size_t slot = taken_ % window_;
    changed_.wait(lock, [&] { return ready_[slot] != 0; });
    ++taken_;
    return *slots_[slot];
}

}  // namespace camlift_host
