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

// `vfov` is the lens's text, with its space: one lens for every line.
void PutLine(std::string& text, const ExportKey& k, std::string_view vfov) {
    char frame[24];
    text.append(frame, static_cast<std::size_t>(std::to_chars(frame, frame + sizeof frame, k.frame).ptr - frame));
    for (double v :
         {k.translation[0], k.translation[1], k.translation[2], k.angles_zxy[0], k.angles_zxy[1], k.angles_zxy[2]})
        Put(text, v);
    text += vfov;
    text += '\n';
}

// Keys a piece: about 35 KB of text, small enough to share out evenly.
constexpr std::size_t kPieceKeys = 256;
// The longest line: a frame number, seven values and their spaces.
constexpr std::size_t kLineBytes = 20 + 7 * 25 + 1;

// Pieces [0, count) made by `make` on a few threads and the calling one, at
// most a ring's worth ahead of the next to be put, and put in order by
// whichever thread holds that next piece, so that no piece waits for a
// thread to wake up and write it. Shortest round-trip formatting is most of
// a long file's cost; the ring keeps the text in hand to a few pieces,
// whatever the length.
class OrderedPieces {
public:
    using Make = std::function<void(std::size_t piece, std::string& text)>;
    using PutPiece = std::function<void(const std::string& text)>;

    OrderedPieces(std::size_t count, Make make, PutPiece put)
        : count_(count), make_(std::move(make)), put_(std::move(put)) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min<std::size_t>({kMostThreads, cores > 1 ? cores - 1 : 0, count});
        slots_.resize(std::max<std::size_t>(threads * 2, 2));
        ready_.assign(slots_.size(), 0);
        try {
            for (std::size_t k = 0; k < threads; ++k) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The pieces the threads do not make, Run makes itself.
        }
    }
    ~OrderedPieces() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        free_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    OrderedPieces(const OrderedPieces&) = delete;
    OrderedPieces& operator=(const OrderedPieces&) = delete;

    // Every piece made and put; what `make` or `put` threw, rethrown here.
    void Run() {
        Work();
        std::unique_lock<std::mutex> lock(mutex_);
        all_put_.wait(lock, [&] { return put_count_ == count_ || (failed_ && !putting_); });
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    static constexpr std::size_t kMostThreads = 6;

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            free_.wait(lock,
                       [&] { return stop_ || failed_ || claimed_ >= count_ || claimed_ < put_count_ + slots_.size(); });
            if (stop_ || failed_ || claimed_ >= count_) return;
            const std::size_t n = claimed_++;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                make_(n, slots_[n % slots_.size()].text);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            if (thrown) {
                Fail(thrown);
                return;
            }
            ready_[n % slots_.size()] = 1;
            PutWhatIsReady(lock);
        }
    }

    // The pieces ready in order from the next to be put, put by this thread
    // unless another is putting already.
    void PutWhatIsReady(std::unique_lock<std::mutex>& lock) {
        while (!putting_ && !failed_ && put_count_ < count_ && ready_[put_count_ % slots_.size()] != 0) {
            putting_ = true;
            const std::size_t n = put_count_;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                put_(slots_[n % slots_.size()].text);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            putting_ = false;
            if (thrown) {
                Fail(thrown);
                return;
            }
            ready_[n % slots_.size()] = 0;
            ++put_count_;
            free_.notify_one();
        }
        if (put_count_ == count_ || (failed_ && !putting_)) all_put_.notify_all();
    }

    void Fail(const std::exception_ptr& thrown) {
        if (!failed_) failed_ = thrown;
        free_.notify_all();
        if (!putting_) all_put_.notify_all();
    }

    const std::size_t count_;
    const Make make_;
    const PutPiece put_;
    // A line of its own for each slot: the threads append to theirs at once.
    struct alignas(64) Slot {
        std::string text;
    };
    std::vector<Slot> slots_;
    std::vector<unsigned char> ready_;
    std::mutex mutex_;
    std::condition_variable free_, all_put_;
    std::size_t claimed_ = 0, put_count_ = 0;
    bool putting_ = false, stop_ = false;
    std::exception_ptr failed_;
    std::vector<std::thread> threads_;
};

}  // namespace

void StreamChan(const ExportCamera& camera, const PutBytes& put) {
    std::string vfov;
    Put(vfov, camera.yfov * 180.0 / 3.141592653589793);
    const auto& keys = camera.keys;
    const std::size_t pieces = (keys.size() + kPieceKeys - 1) / kPieceKeys;
    OrderedPieces(
        pieces,
        [&](std::size_t piece, std::string& text) {
            text.clear();
            text.reserve(kPieceKeys * kLineBytes);
            const std::size_t end = std::min(keys.size(), (piece + 1) * kPieceKeys);
            for (std::size_t i = piece * kPieceKeys; i < end; ++i) PutLine(text, keys[i], vfov);
        },
        [&put](const std::string& text) { put(text); })
        .Run();
}

std::string ChanText(const ExportCamera& camera) {
    std::string text;
    StreamChan(camera, [&text](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace camlift_host
