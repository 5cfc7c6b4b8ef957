// Grouping a folder's names into sequences, the part of reading a render
// folder that once grew with the square of the names: 10,000 and 100,000
// names, all of one sequence or each of its own (which is refused), listed in
// a shuffled order as a folder gives them. The listing itself is the kernel's
// readdir and is left out: the names are made in memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks.h"
#include "footage/render_folder.h"

namespace camlift_bench {

namespace {

camlift_host::FolderListing Names(int count, bool distinct) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        char name[64];
        if (distinct) std::snprintf(name, sizeof name, "take%06d_beauty.1001.rpf", k);
        else std::snprintf(name, sizeof name, "shot.%07d.rpf", 1001 + k);
        names.emplace_back(name);
    }
    std::mt19937 random(27);
    std::shuffle(names.begin(), names.end(), random);
    camlift_host::FolderListing listing;
    for (const std::string& name : names) listing.names.Add(name);
    return listing;
}

void BM_Grouping(benchmark::State& state, int count, bool distinct) {
    const camlift_host::FolderListing listing = Names(count, distinct);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        std::size_t frames = 0;
        try {
            frames =
                camlift_host::FootageOfListing(listing, "renders", "renders", std::nullopt, std::nullopt).paths.size();
        } catch (const camlift_host::FolderRefused& e) {
            refused = true;
            benchmark::DoNotOptimize(e.what());
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (refused != distinct || (!distinct && frames != static_cast<std::size_t>(count))) {
            state.SkipWithError(distinct ? "the names were not refused" : "the names were not one sequence");
            break;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["names"] = count;
    state.counters["seconds"] = runs > 0 ? seconds / runs : 0.0;
    state.counters["us_per_name"] = runs > 0 ? seconds / runs * 1e6 / count : 0.0;
}

}  // namespace

void RegisterGroupingBenchmarks() {
    for (const bool distinct : {true, false}) {
        for (const int count : {10000, 100000}) {
            const std::string name = std::string("folder-grouping/") + (distinct ? "distinct/" : "one/") +
                                     std::to_string(count);
            benchmark::RegisterBenchmark(name.c_str(), BM_Grouping, count, distinct)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace camlift_bench
