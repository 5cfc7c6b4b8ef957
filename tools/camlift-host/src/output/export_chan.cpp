#include "output/export_chan.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace camlift_host {

namespace {

// The shortest text that reads back to the same double.
void Put(std::string& text, double value) {
    char buffer[32];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text += ' ';
    text.append(buffer, static_cast<std::size_t>(end - buffer));
}

void PutLine(std::string& text, const ExportKey& k, double vfov) {
    char frame[24];
    text.append(frame, static_cast<std::size_t>(std::to_chars(frame, frame + sizeof frame, k.frame).ptr - frame));
    for (double v : {k.translation[0], k.translation[1], k.translation[2], k.angles_zxy[0], k.angles_zxy[1],
                     k.angles_zxy[2], vfov})
        Put(text, v);
    text += '\n';
}

// Keys a piece: about 140 KB of text.
constexpr std::size_t kPieceKeys = 1024;

// Pieces [0, count) made by `make` on a few threads, at most a ring's worth
// ahead of the one being put, and put in order on the calling thread.
// Shortest round-trip formatting is most of a long file's cost; the ring
// keeps the text in hand to a few pieces, whatever the length.
class OrderedPieces {
public:
    using Make = std::function<void(std::size_t piece, std::string& text)>;

    OrderedPieces(std::size_t count, Make make) : count_(count), make_(std::move(make)) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min<std::size_t>({kMostThreads, cores > 1 ? cores - 1 : 0, count});
        slots_.resize(std::max<std::size_t>(threads * 2, 1));
        ready_.assign(slots_.size(), 0);
        try {
            for (std::size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The pieces the threads do not make, Next makes itself.
        }
    }
    ~OrderedPieces() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    OrderedPieces(const OrderedPieces&) = delete;
    OrderedPieces& operator=(const OrderedPieces&) = delete;

    // The next piece in order; valid until the next call.
    const std::string& Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (taken_ > 0) {
            ready_[(taken_ - 1) % slots_.size()] = 0;
            changed_.notify_all();
        }
        const std::size_t n = taken_++;
        const std::size_t slot = n % slots_.size();
        if (claimed_ <= n) {
            // No thread has it (none started, or all are busy): made here.
            claimed_ = n + 1;
            lock.unlock();
            make_(n, slots_[slot]);
            return slots_[slot];
        }
        changed_.wait(lock, [&] { return ready_[slot] != 0 || failed_; });
        if (failed_) std::rethrow_exception(failed_);
        return slots_[slot];
    }

private:
    static constexpr std::size_t kMostThreads = 3;

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stop_ || failed_ || claimed_ >= count_ || claimed_ < taken_ + slots_.size() - 1;
            });
            if (stop_ || failed_ || claimed_ >= count_) return;
            const std::size_t n = claimed_++;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                make_(n, slots_[n % slots_.size()]);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown) failed_ = thrown;
            else ready_[n % slots_.size()] = 1;
            changed_.notify_all();
        }
    }

    const std::size_t count_;
    const Make make_;
    std::vector<std::string> slots_;
    std::vector<unsigned char> ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failed_;
    std::vector<std::thread> threads_;
};

}  // namespace

void StreamChan(const ExportCamera& camera, const PutBytes& put) {
    const double vfov = camera.yfov * 180.0 / 3.141592653589793;
    const auto& keys = camera.keys;
    const std::size_t pieces = (keys.size() + kPieceKeys - 1) / kPieceKeys;
    OrderedPieces made(pieces, [&](std::size_t piece, std::string& text) {
        text.clear();
        const std::size_t end = std::min(keys.size(), (piece + 1) * kPieceKeys);
        for (std::size_t i = piece * kPieceKeys; i < end; ++i) PutLine(text, keys[i], vfov);
    });
    for (std::size_t piece = 0; piece < pieces; ++piece) put(made.Next());
}

std::string ChanText(const ExportCamera& camera) {
    std::string text;
    StreamChan(camera, [&text](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace camlift_host
