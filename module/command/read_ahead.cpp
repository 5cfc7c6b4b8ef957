#include "command/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#if !defined(_WIN32)
#    include <errno.h>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace {

constexpr int kMaxReaders = 64;
constexpr int kSlowFramesInARow = 3;
constexpr std::int64_t kMaxSlowFrameUs = 1'000'000'000'000'000;  // 31 years

#if defined(_WIN32)
// Closes the frame file on every path out; the result is ignored.
class FrameFile {
public:
    explicit FrameFile(const FramePath& path) {
        file_ = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
        if (file_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    }
    ~FrameFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    bool opened() const { return file_ != nullptr; }
    FrameRefusal ReadCamera(CameraMatrix& matrix) { return ReadCameraBlock(file_, matrix); }
    bool IsRegular() const { return true; }

private:
    std::FILE* file_ = nullptr;
    char buffer_[kFrameStreamBufferSize];
};
#else
// The frame file read straight from its descriptor: one open, a read at the
// header and one at the block, as few requests as the file allows. Closed on
// every path out; the result is ignored.
class FrameFile final : public FrameBytes {
public:
    // A frame may have become a FIFO or a directory since the footage was
    // listed: the open cannot block, and reads of such a file fail at once
    // (see IsRegular). A signal that lands during the open is no reason to
    // skip a frame.
    explicit FrameFile(const FramePath& path) {
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
    }
    ~FrameFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    bool opened() const { return fd_ >= 0; }
    FrameRefusal ReadCamera(CameraMatrix& matrix) { return ReadCameraBlock(*this, matrix); }

    std::size_t Read(unsigned char* to, std::size_t size) override {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, to + got, size - got, static_cast<off_t>(at_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        at_ += got;
        return got;
    }
    bool Skip(std::uint32_t distance) override {
        at_ += distance;
        return true;
    }

    // Whether what was opened is a regular file. Asked only after a refused
    // read, so a good frame costs no fstat: anything else (a FIFO, a
    // directory, a device) is a frame that does not open, a gap, whatever its
    // read said.
    bool IsRegular() const {
        struct stat st;
        return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }

private:
    int fd_ = -1;
    std::uint64_t at_ = 0;
};
#endif

}  // namespace

FrameResult ReadFrameFile(const FramePath& path) {
    FrameResult result;
    FrameFile file(path);
    if (!file.opened()) return result;
    result.refusal = file.ReadCamera(result.matrix);
    if (result.refusal != FrameRefusal::kNone && !file.IsRegular()) return FrameResult{};
    result.opened = true;
    return result;
}

namespace {

// Users type these in shells and in cmd.exe, whose `set NAME=1 && ...` keeps
// the space before the &&.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole number of decimal digits, spaces around it allowed, held at
// `most`; false for anything else or nothing set.
bool WholeNumber(const char* name, std::int64_t most, std::int64_t& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    while (IsBlank(*text)) ++text;
    const char* end = text;
    std::int64_t parsed = 0;
    for (; *end >= '0' && *end <= '9'; ++end) {
        const int digit = *end - '0';
        parsed = parsed > (most - digit) / 10 ? most : parsed * 10 + digit;
    }
    if (end == text) return false;
    while (IsBlank(*end)) ++end;
    if (*end != '\0') return false;
    value = parsed;
    return true;
}

}  // namespace

ReadAheadPlan PlanReadAhead(std::int32_t frames) {
    ReadAheadPlan plan;
    // Anything but a whole number from 1 to kMaxReaders keeps the default.
    std::int64_t readers = 0;
    if (WholeNumber("CAMLIFT_READERS", kMaxReaders + 1, readers) && readers >= 1 &&
        readers <= kMaxReaders)
        plan.readers = static_cast<int>(readers);
    // Held so far out that no conversion of it can overflow: "never".
    std::int64_t slow = 0;
    if (WholeNumber("CAMLIFT_READ_AHEAD_US", kMaxSlowFrameUs, slow)) plan.slow_frame_us = slow;
    // No more readers than frames can be in hand at once, or in the footage.
    const std::int64_t in_hand = std::min<std::int64_t>(plan.window + 1, frames > 1 ? frames : 1);
    if (plan.readers > in_hand) plan.readers = static_cast<int>(in_hand);
    if (plan.readers == 1) plan.window = 0;
    return plan;
}

ReadAhead::ReadAhead(int readers, std::int32_t window, std::int64_t slow_frame_us)
    : ring_(static_cast<std::size_t>(window > 0 ? window : 0) + 1),
      state_(readers >= 2 ? Readers::kNotYet : Readers::kNever),
      readers_(readers),
      slow_frame_us_(slow_frame_us) {
    if (state_ == Readers::kNotYet && slow_frame_us_ == 0) StartReaders();
}

void ReadAhead::StartReaders() {
    try {
        threads_.reserve(static_cast<std::size_t>(readers_));
        for (int i = 0; i < readers_; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
        // The readers that started carry on; with none, Take reads itself.
    }
    state_ = threads_.empty() ? Readers::kNever : Readers::kRunning;
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::Submit(const FramePath::value_type* path, std::size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_ == ring_.size())
            throw std::logic_error("ReadAhead: more frames submitted than the window");
        Job& job = At(queued_);
        job.path.assign(path, length);
        job.done = false;
        ++queued_;
    }
    if (state_ == Readers::kRunning) work_.notify_one();
}

FrameResult ReadAhead::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_ == 0) throw std::logic_error("ReadAhead: a frame taken that was never submitted");
    Job& front = At(0);
    if (state_ != Readers::kRunning) {
        // This frame is read now, on this thread; slow frames start the readers.
        // Its place is only reused by a later Submit, on this thread.
        head_ = (head_ + 1) % ring_.size();
        --queued_;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        FrameResult result = ReadFrameFile(front.path);
        if (state_ == Readers::kNever) return result;
        // A few slow frames in a row, so that a thread of ours the system put
        // aside for a moment does not start them on a local disk.
        const bool slow = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count() > slow_frame_us_;
        slow_frames_ = slow ? slow_frames_ + 1 : 0;
        if (slow_frames_ >= kSlowFramesInARow) {
            lock.lock();
            StartReaders();
            lock.unlock();
            work_.notify_all();
        }
        return result;
    }
    if (started_ == 0) {
        // No reader has started it yet: read it here rather than wait.
        ++started_;
        lock.unlock();
        front.result = ReadFrameFile(front.path);
        lock.lock();
        front.done = true;
    }
    done_.wait(lock, [&] { return front.done; });
    FrameResult result = front.result;
    head_ = (head_ + 1) % ring_.size();
    --queued_;
    --started_;
    return result;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || started_ < queued_; });
        if (stop_) return;
        Job& job = At(started_++);
        lock.unlock();
        FrameResult result = ReadFrameFile(job.path);
        lock.lock();
        job.result = result;
        job.done = true;
        done_.notify_all();
    }
}
