// camlift-bench: the reader against a floor, whole imports of up to 100,000
// frames, and camlift-host's peak size, each figure a ratio within one run.
//
// Our own option (taken out before Google Benchmark sees the arguments):
//   --frames-dir=DIR  keep the frame files in DIR and reuse them next time
//                     (default: a temporary folder, removed at the end)
//   --prepare-frames  only write (or reuse) the sets that scripts/bench runs
//                     whole processes on, in --frames-dir, print "NAME DIR"
//                     for each and exit
// Unless given, --benchmark_repetitions=5 and
// --benchmark_enable_random_interleaving=true are added, so slow drifts of the
// machine fall on every benchmark alike.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchmarks.h"
#include "frame_store.h"
#include "summary.h"

namespace {

bool HasFlag(const std::vector<char*>& args, const char* name) {
    const std::size_t n = std::strlen(name);
    for (const char* a : args) {
        if (std::strncmp(a, name, n) == 0 && (a[n] == '=' || a[n] == '\0')) return true;
    }
    return false;
}

void PrintHelp() {
    benchmark::PrintDefaultHelp();
    std::cout << "camlift-bench also takes:\n"
                 "          [--frames-dir=DIR]  keep the frame files in DIR and reuse them\n"
                 "          [--prepare-frames]  with --frames-dir: write the whole-process sets and exit\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string frames_dir;
    bool prepare = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--prepare-frames") == 0) {
            prepare = true;
            continue;
        }
        const char* prefix = "--frames-dir=";
        if (i > 0 && std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            frames_dir = argv[i] + std::strlen(prefix);
            continue;
        }
        args.push_back(argv[i]);
    }
    if (prepare) {
        if (frames_dir.empty()) {
            std::cerr << "camlift-bench: --prepare-frames needs --frames-dir=DIR\n";
            return 2;
        }
        try {
            camlift_bench::FrameStore store(frames_dir);
            const auto& hd = store.Get(camlift_bench::HdFrames(camlift_bench::kProcessFrames));
            const auto& small = store.Get(camlift_bench::SmallFrames(camlift_bench::kImportFrames[2]));
            std::cout << "hd-" << camlift_bench::kProcessFrames << ' ' << hd.dir.string() << '\n'
                      << "small-" << camlift_bench::kProcessFrames << ' '
                      << store.FolderOfFirst(small, camlift_bench::kProcessFrames).string() << '\n'
                      << "small-" << camlift_bench::kImportFrames[2] << ' ' << small.dir.string() << '\n';
        } catch (const std::exception& error) {
            std::cerr << "camlift-bench: " << error.what() << '\n';
            return 1;
        }
        return 0;
    }
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!HasFlag(args, "--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions.data());
    if (!HasFlag(args, "--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleaving.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data(), PrintHelp);
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    try {
        camlift_bench::FrameStore store(frames_dir);
        camlift_bench::SetStore(&store);
        camlift_bench::RegisterReaderBenchmarks();
        camlift_bench::RegisterImportBenchmarks();
        camlift_bench::RegisterGroupingBenchmarks();

        camlift_bench::CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        // Nothing ran for a listing, or for a filter that matched nothing.
        if (!reporter.empty()) camlift_bench::PrintSummary(reporter, std::cout);
        camlift_bench::SetStore(nullptr);
    } catch (const std::exception& error) {
        std::cerr << "camlift-bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
