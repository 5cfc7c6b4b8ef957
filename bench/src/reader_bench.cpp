// The reader against the floor: what it costs at least to open a frame file,
// take its header and its camera block in two reads, and close it. The four
// contestants (floor and reader, small and large frames) take turns in one
// loop, in a fresh random order each round, so that a busy machine slows
// them alike and their ratios hold even when the absolute times do not.
#include "floor_read.h"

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
#include "rpf_reader.h"
#include "standin/host.h"

namespace camlift_bench {

bool FloorRead(const char* path) {
    unsigned char header[kFloorHeaderBytes];
    unsigned char block[kFloorBlockBytes];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    if (ok) {
        const auto top = static_cast<std::int16_t>(header[14] << 8 | header[15]);
        const auto bottom = static_cast<std::int16_t>(header[12] << 8 | header[13]);
        const off_t at = static_cast<off_t>(sizeof header) + (top - bottom) * 4 + 4;
        ok = ::pread(fd, block, sizeof block, at) == static_cast<ssize_t>(sizeof block);
    }
    ::close(fd);
    benchmark::DoNotOptimize(block);
    return ok;
}

namespace {

// As the command's frame file does it: fopen "rb" with the module's stream
// buffer, ExtractCameraData, fclose.
bool ReaderRead(SuiteCache& cache, const char* path) {
    char buffer[kFrameStreamBufferSize];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    CameraMatrix matrix{};
    const ErrorCode code = ExtractCameraData(cache, file, matrix);
    std::fclose(file);
    benchmark::DoNotOptimize(matrix);
    return code == 0;
}

struct Contestant {
    std::string name;
    const FrameSet* set = nullptr;
    bool reader = false;
    std::size_t next = 0;  // file cursor; floor and reader go round the same files apart
    double seconds = 0.0;
};

std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

void BM_ReaderAgainstFloor(benchmark::State& state) {
    const FrameSet& small = Store().Get(SmallFrames(kReaderFiles));
    const FrameSet& large = Store().Get(LargeFrames(kReaderFiles));
    const std::string small_name = SizeName(kSmallWidth, kSmallHeight);
    const std::string large_name = SizeName(kLargeWidth, kLargeHeight);
    std::array<Contestant, 4> contestants = {
        Contestant{"floor_" + small_name, &small, false, 0},
        Contestant{"reader_" + small_name, &small, true, small.paths.size() / 2},
        Contestant{"floor_" + large_name, &large, false, 0},
        Contestant{"reader_" + large_name, &large, true, large.paths.size() / 2},
    };

    standin::Host host;  // the reader's cache reports through it, on errors only
    host.SetCallLogging(false);
    SuiteCache cache(host.basic());
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    std::minstd_rand random(1);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t k : order) {
            Contestant& c = contestants[k];
            const char* path = c.set->paths[c.next].c_str();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = c.reader ? ReaderRead(cache, path) : FloorRead(path);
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
}

}  // namespace

FrameSetDesc SmallFrames(int count) {
    FrameSetDesc desc;
    desc.name = "small-" + std::to_string(count);
    desc.width = kSmallWidth;
    desc.height = kSmallHeight;
    desc.count = count;
    return desc;
}

FrameSetDesc LargeFrames(int count) {
    FrameSetDesc desc;
    desc.name = "large-" + std::to_string(count);
    desc.width = kLargeWidth;
    desc.height = kLargeHeight;
    desc.count = count;
    desc.disc = true;
    return desc;
}

void RegisterReaderBenchmarks() {
    benchmark::RegisterBenchmark("reader-against-floor", BM_ReaderAgainstFloor)->Unit(benchmark::kMicrosecond);
}

}  // namespace camlift_bench
