/*
 * Supports the command tests with frame files, a faultable way into the module, and probes for
 * files left open and threads running. SetUp enters the module and clears the log, so a test sees
 * only later calls. A shim suite passes the module's acquisitions to the current host and can make
 * one suite go missing. Its state is a single static object that outlives a test, so TearDown
 * resets it before the unload.
 */
#include "command_fixture.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "support/open_files.h"

namespace command_test {

// ---- Frame files ----

void WriteFrame(const fs::path& path, const rpfwriter::FrameDesc& frame) { rpfwriter::WriteRpfFile(path, frame); }

std::u16string HostPath(const fs::path& path) { return path.u16string(); }

// ---- Open files ----

OpenFileProbe::OpenFileProbe(std::vector<fs::path> files)
    : files_(std::move(files)), baseline_(test_support::OpenDescriptors()) {}

std::string OpenFileProbe::StillOpen() const {
#if defined(__linux__)
    // The count covers the whole process, so a descriptor the test itself opened since
    // construction and still holds counts too.
    const long now = test_support::OpenDescriptors();
    if (now != baseline_) {
        return std::to_string(now - baseline_) + " more file descriptor(s) open than before";
    }
    return {};
#else
    std::string open;
    for (const fs::path& file : files_) {
        // Files() also lists frames a test left out on purpose; renaming one would fail and look
        // like an open file.
        if (!fs::exists(file)) continue;
        fs::path moved = file;
        moved += ".probe";
        std::error_code error;
        fs::rename(file, moved, error);
        if (error) {
            open += file.u8string() + " cannot be renamed (" + error.message() + ")\n";
            continue;
        }
        // The old name must come back, since a test may probe again or run the command on the same
        // files.
        fs::rename(moved, file, error);
        if (error) open += file.u8string() + " cannot be renamed back (" + error.message() + ")\n";
    }
    return open;
#endif
}

// ---- Acquisition shim ----

namespace shim {
namespace {

struct State {
    bool armed = false;
    std::string suite;
    int occurrence = 0;
    int seen = 0;
    standin::AcquireFault kind = standin::AcquireFault::NonzeroCode;
};
State& TheState() {
    static State state;
    return state;
}

constexpr ErrorCode kShimCode = 0x7B0001;

ErrorCode Acquire(const char* name, std::int32_t version, const void** table) {
    standin::TestHost* host = standin::TestHost::current();
    if (host == nullptr) {
        if (table != nullptr) *table = nullptr;
        return kShimCode;
    }
    State& state = TheState();
    // The order of the conditions matters: seen grows only while armed and only for the named
    // suite. With occurrence 2, the first acquisition makes seen 1 and passes; the second makes it
    // 2 and installs the fault before the call is forwarded, so that one already fails.
    if (state.armed && name != nullptr && state.suite == name && ++state.seen == state.occurrence) {
        host->FailAcquire(name, state.kind, kShimCode);
    }
    return host->basic()->AcquireSuite(name, version, table);
}

ErrorCode Release(const char* name, std::int32_t version) {
    standin::Host* host = standin::Host::current();
    if (host == nullptr) return kShimCode;
    return host->basic()->ReleaseSuite(name, version);
}

// Static storage keeps the table valid however long the module holds the pointer.
const hx::BasicSuite kBasic = {&Acquire, &Release};

}  // namespace

const hx::BasicSuite* Basic() { return &kBasic; }

void Arm(const std::string& suite, int occurrence, standin::AcquireFault kind) {
    State& state = TheState();
    state.armed = true;
    state.suite = suite;
    state.occurrence = occurrence;
    state.seen = 0;
    state.kind = kind;
}

// Resets the shim only; a fault already installed in the host stays until ClearFaults.
void Disarm() { TheState() = State{}; }

}  // namespace shim

// ---- Log helpers ----

std::string TimeText(std::int32_t value, std::uint32_t scale) {
    // The fraction is not reduced: 1000 at scale 25000 gives "1000/25000", so comparisons check
    // the scale too.
    return std::to_string(value) + "/" + std::to_string(scale);
}

std::vector<std::string> KeyTimes(const standin::Layer& layer, std::int32_t stream) {
    std::vector<std::string> times;
    const auto found = layer.streams.find(stream);
    // A stream the layer lacks gives the same empty list as one without keyframes.
    if (found == layer.streams.end()) return times;
    for (const standin::Keyframe& key : found->second.keyframes)
        times.push_back(TimeText(key.time.value, key.time.scale));
    return times;
}

// ---- Fixture ----

void CommandTest::SetUp() {
    ASSERT_EQ(host.RunEntry(TheModule().entry()), 0);
    host.ClearCalls();
}

void CommandTest::TearDown() {
    // Faults go off before the unload, which could otherwise run into one still armed.
    standin::library::ThrowFromUtf16ConversionOnCall(0);
    shim::Disarm();
    host.ClearFaults();
    if (host.hooks().unload != nullptr) {
        EXPECT_EQ(host.RunUnload(), 0);
    }
    HostTest::TearDown();
}

void CommandTest::EnterThroughShim() {
    void* refcon = nullptr;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(TheModule().entry()(shim::Basic(), 1, 0, standin::Host::kDefaultPluginId, &refcon), 0);
    host.ClearCalls();
}

fs::path CommandTest::FramePath(int index) const { return test_support::FramePath(dir.path(), index); }

std::vector<fs::path> CommandTest::Files(int count) const {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) files.push_back(FramePath(i));
    return files;
}

ThreadWatch::ThreadWatch(standin::TestHost& host) : host_(host), before_(test_support::RunningThreads()) {
    host_.ObservePaths(&Seen, this);
}

ThreadWatch::~ThreadWatch() { host_.ObservePaths(nullptr, nullptr); }

long ThreadWatch::most_beside() const {
    long most = 0;
    // Starting from 0 means no look-ups, or only negative differences, give 0.
    for (const long beside : beside_) most = std::max(most, beside);
    return most;
}

void ThreadWatch::Seen(void* self, std::int32_t /*index*/) {
    auto* watch = static_cast<ThreadWatch*>(self);
    watch->beside_.push_back(test_support::RunningThreads() - watch->before_);
}

standin::Host::Selection CommandTest::SelectFrames(int count, const std::vector<int>& missing,
                                                   const standin::CompDesc& comp) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < count; ++i) {
        // A missing frame keeps its path and index: count 3 with {1} writes 0 and 2 but selects
        // three paths. A file already there is not deleted.
        if (std::find(missing.begin(), missing.end(), i) == missing.end()) WriteFrame(FramePath(i));
        paths.push_back(HostPath(FramePath(i)));
    }
    return host.AddRpfSelection(paths, comp);
}

const standin::Layer* CommandTest::OnlyCamera(hx::ItemH comp) {
    const std::vector<hx::LayerH> cameras = host.CameraLayersOf(comp);
    // ASSERT cannot be used in a function that returns a value, so callers must check for null.
    EXPECT_EQ(cameras.size(), 1u);
    return cameras.size() == 1 ? &host.layer(cameras.front()) : nullptr;
}

}  // namespace command_test
