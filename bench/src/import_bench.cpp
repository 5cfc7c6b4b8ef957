// Whole imports through the stand-in host and the loaded module, and the peak
// size of camlift-host on long sequences.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "benchmarks.h"
#include "floor_read.h"
#include "footage/render_folder.h"
#include "standin/host.h"
#include "standin/library_control.h"

// Handed to posix_spawn, so that child programs run in this process's environment.
extern char** environ;

namespace camlift_bench {

namespace {

// Loaded at the first call and then kept for the life of the process. The benchmarks call this
// before their loops, so loading is not part of a measured time.
standin::LoadedModule& Module() {
    static standin::LoadedModule module(standin::DefaultModulePath());
    return module;
}

// Converts the first paths of the set to the UTF-16 strings that the host's selection takes. The
// count must not exceed the set's size.
std::vector<std::u16string> WidePaths(const FrameSet& set, int count) {
    std::vector<std::u16string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(std::filesystem::path(set.paths[static_cast<std::size_t>(i)]).u16string());
    }
    return out;
}

// Joins the two parts of a timeval: 2 s and 500000 us give 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The floor over the same files, timed.
double FloorPass(const FrameSet& set, int frames) {
    // A file that cannot be read ends the pass with -1.0, which no steady clock interval can
    // equal, so callers test for a negative result.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (!FloorRead(set.paths[static_cast<std::size_t>(i)].c_str())) return -1.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One command per iteration, on a fresh project; only the command is timed.
// Each iteration also times the floor over the same files, just before the
// command and just after it, so the two are compared under the same load
// and a slow drift of the machine cancels out.
void BM_Import(benchmark::State& state, int frames) {
    // Asks for the largest set whatever the length of this run, and uses its first paths. The runs
    // of 1000, 10000 and 100000 frames therefore share one set of files.
    const FrameSet& set = Store().Get(SmallFrames(kImportFrames[std::size(kImportFrames) - 1]));
    const std::vector<std::u16string> paths = WidePaths(set, frames);
    const hx::EntryFn entry = Module().entry();

    // These are summed over the iterations and averaged at the end, whereas the counts below are
    // overwritten each time and report the last iteration.
    double import_seconds = 0.0, floor_seconds = 0.0, user_seconds = 0.0, system_seconds = 0.0;
    int acquisitions = 0;
    long module_allocations = 0, module_system_allocations = 0, module_bytes_kept = 0, process_allocations = 0;
    for (auto _ : state) {
        standin::Host host;
        const standin::Host::Selection selection = host.AddRpfSelection(paths);
        // The entry has to run before the host is asked for the menu command, and before the
        // baselines below, so that its own work is not charged to the import.
        if (host.RunEntry(entry) != 0) {
            state.SkipWithError("the module's entry failed");
            break;
        }
        const std::int32_t command = host.menu_command();
        const int acquired_before = host.acquisitions();
        const standin::library::Counters library_before = standin::library::GetCounters();
        // The floor passes fall inside this span but add nothing to it, as FloorRead works with
        // buffers on the stack.
        const long process_before = ProcessAllocations();
        unsigned char handled = 0;

        // Brings back any page that the kernel dropped since the last pass.
        const double warm = FloorPass(set, frames);
        const double floor_before = FloorPass(set, frames);
        rusage usage_before{}, usage_after{};
        // Counts the calling thread alone: processor time spent on another thread would show in
        // the wall time but not in the user and system figures. Both calls stand outside the two
        // clock readings, so their own cost is not in the import time.
        getrusage(RUSAGE_THREAD, &usage_before);
        const auto start = std::chrono::steady_clock::now();
        const hx::ErrorCode code = host.RunCommand(command, &handled);
        const auto stop = std::chrono::steady_clock::now();
        getrusage(RUSAGE_THREAD, &usage_after);
        user_seconds += Seconds(usage_after.ru_utime) - Seconds(usage_before.ru_utime);
        system_seconds += Seconds(usage_after.ru_stime) - Seconds(usage_before.ru_stime);
        const double floor_after = FloorPass(set, frames);
        if (warm < 0.0 || floor_before < 0.0 || floor_after < 0.0) {
            state.SkipWithError("the floor cannot read a frame");
            break;
        }

        // Taken before the result checks below, whose vectors and strings would otherwise be
        // counted.
        process_allocations = ProcessAllocations() - process_before;
        const standin::library::Counters library_after = standin::library::GetCounters();
        module_allocations = library_after.allocations - library_before.allocations;
        module_system_allocations = library_after.system_allocations - library_before.system_allocations;
        // What the command left allocated in the library, measured before the module is unloaded.
        module_bytes_kept = library_after.bytes_live - library_before.bytes_live;
        acquisitions = host.acquisitions() - acquired_before;
        const double seconds = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(seconds);
        import_seconds += seconds;
        // The mean stands for the floor at the moment of the command: 10 ms before and 14 ms after
        // count as 12 ms.
        floor_seconds += (floor_before + floor_after) / 2.0;

        const std::vector<hx::LayerH> cameras = host.CameraLayersOf(selection.comp);
        // A good import leaves one camera layer with a position key for each frame. The tests run
        // in this order because cameras[0] needs a layer to exist and at() throws if the stream is
        // missing.
        const bool keyed = cameras.size() == 1 && host.layer(cameras[0]).streams.count(hx::kStreamPosition) == 1 &&
                           host.layer(cameras[0]).streams.at(hx::kStreamPosition).keyframes.size() ==
                               static_cast<std::size_t>(frames);
        // The layers are inspected before the unload and the outstanding objects after it, so that
        // what the module gives back while unloading is not held against it.
        host.RunUnload();
        if (code != 0 || handled == 0 || !keyed || !host.outstanding().clean()) {
            state.SkipWithError(
                ("the import did not key every frame cleanly (code " + std::to_string(code) + ")").c_str());
            break;
        }
    }
    const double n = frames;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["frames"] = n;
    // Half a second in total over 5 iterations of 10000 frames is 500000 / 50000 = 10 us a frame.
    state.counters["us_per_frame"] = import_seconds * 1e6 / (iterations * n);
    state.counters["floor_us_per_frame"] = floor_seconds * 1e6 / (iterations * n);
    // A ratio of the two sums: 3 means that the import took three times as long as the bare reads.
    state.counters["per_floor"] = floor_seconds > 0.0 ? import_seconds / floor_seconds : 0.0;
    // Where the time goes: in the kernel (opening and reading) or in user code
    // (module, stand-in host and library).
    state.counters["user_us_per_frame"] = user_seconds * 1e6 / (iterations * n);
    state.counters["system_us_per_frame"] = system_seconds * 1e6 / (iterations * n);
    state.counters["acquisitions"] = acquisitions;
    state.counters["module_allocs_per_frame"] = static_cast<double>(module_allocations) / n;
    state.counters["module_system_allocs"] = static_cast<double>(module_system_allocations);
    state.counters["module_bytes_kept"] = static_cast<double>(module_bytes_kept);
    state.counters["process_allocs_per_frame"] = static_cast<double>(process_allocations) / n;
}

// The link gives the full path of the running program, so its sibling tools are found whatever the
// current directory is.
std::filesystem::path BinaryDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// Runs camlift-peak-size with these arguments; its output, or empty on failure.
std::string RunPeakSize(const std::filesystem::path& helper, std::vector<std::string> args) {
    // The program's own path goes first, as argv[0]. It must be inserted before the pointers are
    // taken, because the insertion can move the strings.
    args.insert(args.begin(), helper.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and it has no use for the
    // read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read loop below would never see the end of the
    // output and would hang.
    close(out[1]);
    std::string text;
    if (spawned == 0) {
        char chunk[256];
        // Read to the end before waiting: a child that fills the pipe blocks until someone reads,
        // and so would never exit.
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // Without a successful spawn there is no child to wait for, so that test comes first. The exit
    // code means something only if the child exited by itself and not by a signal.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return text;
}

// camlift-host import --format summary on a folder of N frames; the figure is
// its peak resident size, taken by camlift-peak-size.
void BM_HostPeakSize(benchmark::State& state, int frames) {
    const std::filesystem::path dir = BinaryDir();
    const std::filesystem::path tool = dir / "camlift-host";
    const std::filesystem::path helper = dir / "camlift-peak-size";
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(helper)) {
        state.SkipWithError("camlift-host or camlift-peak-size is not built beside camlift-bench");
        return;
    }
    FrameStore& store = Store();
    const FrameSet& set = store.Get(SmallFrames(kImportFrames[std::size(kImportFrames) - 1]));
    // Built before the loop, so that making the links is not timed.
    const std::string folder = store.FolderOfFirst(set, frames).string();

    double peak_kib = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The helper receives the whole command line of the tool as its own arguments, and its
        // output carries the figure.
        const std::string out = RunPeakSize(helper, {tool.string(), "import", "--format", "summary", folder});
        if (out.empty()) {
            state.SkipWithError("camlift-host import failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // stod takes the leading number, in KiB, and ignores what follows it; it throws if the
        // text does not start with one.
        peak_kib = std::stod(out);
    }
    state.counters["frames"] = frames;
    // Converted to bytes, so 20480 KiB become 20971520; the flag makes the report scale the value
    // in steps of 1024.
    state.counters["peak_rss_bytes"] = benchmark::Counter(peak_kib * 1024.0, benchmark::Counter::kDefaults,
                                                          benchmark::Counter::kIs1024);
}

// Runs a program with its output thrown away; true when it exits with 0.
bool RunQuietly(std::vector<std::string> args) {
    // The arguments are taken by value because argv needs writable strings that outlive the call
    // to posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to /dev/null, so the child's text does not mix with the benchmark report.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: child holds a real process id only if the spawn succeeded, and the status
    // is filled in only by a successful wait.
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What reading a folder as a render folder adds to the import it feeds:
// listing the 10,000 HD frames of the whole-process figures and grouping their
// names into a sequence and its footage, in this process, against
// `camlift-host import --format summary` on the same folder as a user runs it
// (which does the same listing), and against the module's command alone on a
// fresh project. Each iteration times all three, so they meet the same load.
void BM_FolderListing(benchmark::State& state, int frames) {
    const std::filesystem::path tool = BinaryDir() / "camlift-host";
    if (!std::filesystem::exists(tool)) {
        state.SkipWithError("camlift-host is not built beside camlift-bench");
        return;
    }
    FrameStore& store = Store();
    const FrameSet& set = store.Get(HdFrames(kProcessFrames));
    // At the registered length this is the whole set, so FolderOfFirst returns the set's own
    // folder and makes no links.
    const std::filesystem::path folder = store.FolderOfFirst(set, frames);
    const hx::EntryFn entry = Module().entry();
    double listing_seconds = 0.0, process_seconds = 0.0, command_seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const camlift_host::Footage footage = camlift_host::FootageOfFolder(folder, folder.string(), std::nullopt,
                                                                            std::nullopt);
        const auto listed = std::chrono::steady_clock::now();
        // Checked after the clock reading, so it is not part of the listing time. A gap in the
        // numbering fails as surely as a wrong number of files.
        if (footage.paths.size() != static_cast<std::size_t>(frames) || !footage.absent.empty()) {
            state.SkipWithError("the folder is not one whole sequence");
            break;
        }
        // This time covers starting the process, its work and its exit, as a user would wait for
        // it.
        const bool ran = RunQuietly({tool.string(), "import", "--format", "summary", folder.string()});
        const auto process_end = std::chrono::steady_clock::now();
        if (!ran) {
            state.SkipWithError("camlift-host import failed");
            break;
        }
        standin::Host host;
        // The command gets the paths that the listing just found. Setting up the host and running
        // the entry come before command_start and are left out.
        host.AddRpfSelection(footage.paths);
        if (host.RunEntry(entry) != 0) {
            state.SkipWithError("the module's entry failed");
            break;
        }
        unsigned char handled = 0;
        const auto command_start = std::chrono::steady_clock::now();
        const hx::ErrorCode code = host.RunCommand(host.menu_command(), &handled);
        const auto command_end = std::chrono::steady_clock::now();
        host.RunUnload();
        if (code != 0 || handled == 0) {
            state.SkipWithError("the import failed");
            break;
        }
        const double listing = std::chrono::duration<double>(listed - start).count();
        // The listing alone is the benchmark's reported time; the process and the command appear
        // as counters.
        state.SetIterationTime(listing);
        listing_seconds += listing;
        process_seconds += std::chrono::duration<double>(process_end - listed).count();
        command_seconds += std::chrono::duration<double>(command_end - command_start).count();
    }
    // Turns a sum of seconds into microseconds a frame: with 5 iterations of 10000 frames the
    // factor is 1e6 / 50000 = 20, so 0.1 s in total gives 2 us.
    const double per_frame = 1e6 / (static_cast<double>(state.iterations()) * frames);
    state.counters["frames"] = frames;
    state.counters["listing_us_per_frame"] = listing_seconds * per_frame;
    state.counters["import_us_per_frame"] = process_seconds * per_frame;
    state.counters["command_us_per_frame"] = command_seconds * per_frame;
    // The listing as a share of the import process: 0.05 means that it costs a twentieth as much.
    state.counters["per_import"] = process_seconds > 0.0 ? listing_seconds / process_seconds : 0.0;
    state.counters["per_command"] = command_seconds > 0.0 ? listing_seconds / command_seconds : 0.0;
}

}  // namespace

void RegisterImportBenchmarks() {
    // Manual time is needed because an iteration also holds the floor passes, the setup and the
    // checks, which must not count.
    for (const int frames : kImportFrames) {
        benchmark::RegisterBenchmark(("import/" + std::to_string(frames)).c_str(), BM_Import, frames)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    // The 10000 in the name is written by hand while the length comes from kProcessFrames, so the
    // two have to change together.
    benchmark::RegisterBenchmark("folder-listing/10000", BM_FolderListing, kProcessFrames)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // These lengths must not exceed the largest of kImportFrames, since the folders are made from
    // that set.
    for (const int frames : {10000, 100000}) {
        // The peak size does not vary from run to run; one run is enough.
        benchmark::RegisterBenchmark(("camlift-host-peak-size/" + std::to_string(frames)).c_str(), BM_HostPeakSize,
                                     frames)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace camlift_bench
