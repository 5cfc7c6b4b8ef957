#include "read_ahead.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {

constexpr int kMaxReaders = 64;

// Closes the frame file on every path out; the result is ignored.
class FrameFile {
public:
    explicit FrameFile(const FramePath& path) {
#if defined(_WIN32)
        file_ = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
#else
        file_ = std::fopen(path.c_str(), "rb");
#endif
        if (file_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    }
    ~FrameFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
    char buffer_[kFrameStreamBufferSize];
};

}  // namespace

FrameResult ReadFrameFile(const FramePath& path) {
    FrameResult result;
    FrameFile file(path);
    if (file.get() == nullptr) return result;
    result.opened = true;
    result.refusal = ReadCameraBlock(file.get(), result.matrix);
    return result;
}

ReadAheadPlan PlanReadAhead() {
    ReadAheadPlan plan;
    // Anything but a whole number from 1 up keeps the default; more than
    // kMaxReaders is held there.
    if (const char* text = std::getenv("CAMLIFT_READERS")) {
        char* end = nullptr;
        const long readers = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && readers >= 1)
            plan.readers = static_cast<int>(readers < kMaxReaders ? readers : kMaxReaders);
    }
    if (plan.readers == 1) plan.window = 0;
    return plan;
}

ReadAhead::ReadAhead(int readers) {
    if (readers < 2) return;
    threads_.reserve(static_cast<std::size_t>(readers));
    for (int i = 0; i < readers; ++i) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::exception&) {
            // The readers that started carry on; with none, Take reads itself.
            break;
        }
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::Submit(FramePath path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job& job = jobs_.emplace_back();
        job.path = std::move(path);
    }
    if (!threads_.empty()) work_.notify_one();
}

FrameResult ReadAhead::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
        // The plain loop: this frame is read now, on this thread.
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        return ReadFrameFile(job.path);
    }
    Job& front = jobs_.front();
    if (next_job_ == 0 && !front.done) {
        // No reader has started it yet: read it here rather than wait.
        ++next_job_;
        lock.unlock();
        front.result = ReadFrameFile(front.path);
        lock.lock();
        front.done = true;
    }
    done_.wait(lock, [&] { return front.done; });
    FrameResult result = front.result;
    jobs_.pop_front();
    --next_job_;
    return result;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || next_job_ < jobs_.size(); });
        if (stop_) return;
        Job& job = jobs_[next_job_++];
        lock.unlock();
        FrameResult result = ReadFrameFile(job.path);
        lock.lock();
        job.result = result;
        job.done = true;
        done_.notify_all();
    }
}
