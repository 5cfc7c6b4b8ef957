// The reader against the floor: what it costs at least to open a frame file,
// take its header and its camera block in two reads, and close it. The
// contestants (floor and reader, small and large frames, and the reader with
// other stream buffer sizes) take turns in one loop, in a fresh random order
// each round, so that a busy machine slows them alike and their ratios hold
// even when the absolute times do not.
#include "floor_read.h"
#include "reader_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include "benchmarks.h"
#include "rpf/rpf_reader.h"
#include "standin/host.h"

namespace camlift_bench {

namespace {

// Stream buffer sizes tried against the module's own: the tag and tagged
// block alone (the header then takes two reads: glibc reads straight into
// the caller's buffer only a whole number of stream buffers), half the header
// (the least that keeps one read for the header and one for tag and block),
// the header (which reads 740 bytes at the block), and a page.
constexpr std::size_t kBufferCandidates[] = {2 + 260, 740 / 2, 740, kLargestReaderBuffer};

struct Contestant {
    std::string name;
    const FrameSet* set = nullptr;
    bool reader = false;
    std::size_t next = 0;  // file cursor; floor and reader go round the same files apart
    std::size_t buffer = kFrameStreamBufferSize;
    double seconds = 0.0;
};

std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

void BM_ReaderAgainstFloor(benchmark::State& state) {
    const FrameSet& small = Store().Get(SmallFrames(kReaderFiles));
    const FrameSet& large = Store().Get(LargeFrames(kReaderFiles));
    const std::string small_name = SizeName(kSmallWidth, kSmallHeight);
    const std::string large_name = SizeName(kLargeWidth, kLargeHeight);
    std::vector<Contestant> contestants = {
        Contestant{"floor_" + small_name, &small, false, 0},
        Contestant{"reader_" + small_name, &small, true, small.paths.size() / 2},
        Contestant{"floor_" + large_name, &large, false, 0},
        Contestant{"reader_" + large_name, &large, true, large.paths.size() / 2},
    };
    for (const std::size_t buffer : kBufferCandidates) {
        if (buffer == kFrameStreamBufferSize) continue;
        for (const FrameSet* set : {&small, &large}) {
            const std::string& size = set == &small ? small_name : large_name;
            contestants.push_back(Contestant{"reader_buffer_" + std::to_string(buffer) + "_" + size, set, true,
                                             set->paths.size() / 4, buffer});
        }
    }

    standin::Host host;  // the reader's cache reports through it, on errors only
    SuiteCache cache(host.basic());
    // Each contestant starts at a file of its own, evenly spread, so that no
    // two read the same file in one round.
    for (std::size_t k = 0; k < contestants.size(); ++k)
        contestants[k].next = k * contestants[k].set->paths.size() / contestants.size();
    std::vector<std::size_t> order(contestants.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::minstd_rand random(1);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t k : order) {
            Contestant& c = contestants[k];
            const char* path = c.set->paths[c.next].c_str();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = c.reader ? ReaderRead(cache, path, c.buffer) : FloorRead(path);
            c.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError(("cannot read " + std::string(path)).c_str());
                return;
            }
            if (++c.next == c.set->paths.size()) c.next = 0;
        }
    }
    const double rounds = static_cast<double>(state.iterations());
    for (const Contestant& c : contestants) state.counters[c.name + "_us"] = c.seconds * 1e6 / rounds;
    state.counters["reader_per_floor_" + small_name] = contestants[1].seconds / contestants[0].seconds;
    state.counters["reader_per_floor_" + large_name] = contestants[3].seconds / contestants[2].seconds;
    state.counters["reader_large_per_small"] = contestants[3].seconds / contestants[1].seconds;
    state.counters["floor_large_per_small"] = contestants[2].seconds / contestants[0].seconds;
    // Each candidate buffer against the module's own, on the same frames.
    for (std::size_t k = 4; k < contestants.size(); ++k) {
        const Contestant& own = contestants[contestants[k].set == &small ? 1 : 3];
        state.counters[contestants[k].name + "_per_own"] = contestants[k].seconds / own.seconds;
    }
}

}  // namespace

namespace {

FrameSetDesc Frames(const char* kind, int width, int height, int count, bool disc) {
    return FrameSetDesc{std::string(kind) + "-" + std::to_string(count), width, height, count, disc};
}

}  // namespace

FrameSetDesc SmallFrames(int count) { return Frames("small", kSmallWidth, kSmallHeight, count, false); }
FrameSetDesc LargeFrames(int count) { return Frames("large", kLargeWidth, kLargeHeight, count, true); }
FrameSetDesc HdFrames(int count) { return Frames("hd", kHdWidth, kHdHeight, count, true); }

void RegisterReaderBenchmarks() {
    benchmark::RegisterBenchmark("reader-against-floor", BM_ReaderAgainstFloor)->Unit(benchmark::kMicrosecond);
}

}  // namespace camlift_bench
