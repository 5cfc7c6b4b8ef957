// Every way one host call, one suite acquisition or one string conversion of
// a whole import can fail, each in a run of its own: a menu update for a
// composition window, then the command on three readable frames; once with
// the plain loop (CAMLIFT_READERS=1) and once with readers ahead of it.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/open_files.h"
#include "support/readers_setting.h"
#include "command_fixture.h"

namespace command_test {
namespace {

using standin::AcquireFault;

enum Phase { kMenuPhase = 0, kCommandPhase = 1 };
constexpr int kFrames = 3;

struct FaultPoint {
    enum class Kind { Call, Acquire, Conversion };
    Kind kind = Kind::Call;
    Phase phase = kMenuPhase;
    std::string op;    // Call: the operation; Acquire: the suite
    std::string args;  // Call: as recorded
    int nth = 0;       // which call of op, acquisition of the suite, or conversion, within the phase
    AcquireFault how = AcquireFault::NonzeroCode;
    ErrorCode code = 0;  // Call: the code injected

    std::string Describe() const {
        const std::string where = phase == kMenuPhase ? "menu update" : "command";
        switch (kind) {
            case Kind::Call:
                return where + ": call " + std::to_string(nth) + " of " + op + "(" + args + ") fails with " +
                       std::to_string(code);
            case Kind::Acquire:
                return where + ": \"" + op + "\" missing from its acquisition " + std::to_string(nth) + " on (" +
                       (how == AcquireFault::NullTable ? "null table" : "nonzero code") + ")";
            case Kind::Conversion:
                return where + ": conversion " + std::to_string(nth) + " throws";
        }
        return where;
    }
};

// Results the module may ignore; a fault there must leave the run successful.
bool Ignored(const FaultPoint& p) {
    static const std::set<std::string> kIgnored = {"Command.Enable",      "Memory.Unlock",      "Stream.Dispose",
                                                   "Comp.ToItem",         "Item.GetDimensions", "Item.GetPixelAspect",
                                                   "Utility.ShowMessage", "Basic.ReleaseSuite"};
    if (p.kind != FaultPoint::Kind::Call) return false;
    return kIgnored.count(p.op) != 0 || (p.op == "App.SetCursor" && p.args == "2");
}

ErrorCode ExpectedCode(const FaultPoint& p) {
    switch (p.kind) {
        case FaultPoint::Kind::Call:
            if (p.op == "Basic.AcquireSuite") return 13;
            return Ignored(p) ? 0 : p.code;
        case FaultPoint::Kind::Acquire:
            return 13;
        case FaultPoint::Kind::Conversion:
            return standin::library::kErrStdException;
    }
    return -1;
}

// The messages the faulted phase shows; a conversion shows its one report.
std::vector<std::string> ExpectedAlerts(const FaultPoint& p, const standin::TestHost& host) {
    switch (p.kind) {
        case FaultPoint::Kind::Call:
            if (p.op == "Basic.AcquireSuite") return {kMissingSuiteText};
            return {};
        case FaultPoint::Kind::Acquire:
            // Without the Utility suite the message cannot be shown.
            if (p.op == kUtilitySuite) return {};
            return {kMissingSuiteText};
        case FaultPoint::Kind::Conversion:
            return host.reports().size() == 1 ? host.reports() : std::vector<std::string>{"<one report>"};
    }
    return {};
}

// What a failed release, free or dispose leaves held in the host's books.
standin::Outstanding ExpectedLeftOver(const FaultPoint* p) {
    standin::Outstanding left{};
    if (p == nullptr || p->kind != FaultPoint::Kind::Call) return left;
    if (p->op == "Basic.ReleaseSuite") left.suites = 1;
    if (p->op == "Memory.Free") left.memory_handles = 1;
    if (p->op == "Stream.Dispose") left.streams = 1;
    return left;
}

struct Recording {
    std::vector<standin::Call> calls[2];
    long conversions = 0;
};

class FaultSweep : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        for (int i = 0; i < kFrames; ++i) {
            files.push_back(test_support::FramePath(dir.path(), i));
            WriteFrame(files.back());
            paths.push_back(HostPath(files.back()));
        }
    }

    // One whole run with `point` failing (none: the recording run).
    void Run(const FaultPoint* point, Recording* recording) {
        const test_support::ReadersSetting readers(GetParam());
        const test_support::ReadersFromTheFirstFrame from_the_first;
        // Taken as the first run starts, when none of the module's threads
        // has run: a later run's count could still hold the last run's, joined
        // but not yet gone.
        if (threads < 0) threads = test_support::RunningThreads();
        standin::TestHost host;
        const auto sel = host.AddRpfSelection(paths);
        void* refcon = nullptr;
        ASSERT_EQ(TheModule().entry()(shim::Basic(), 1, 0, standin::Host::kDefaultPluginId, &refcon), 0);
        host.ClearCalls();
        const OpenFileProbe probe(files);

        const auto arm = [&](Phase phase) {
            if (point == nullptr || point->phase != phase) return;
            switch (point->kind) {
                case FaultPoint::Kind::Call:
                    host.Inject({point->op, point->code, point->nth});
                    break;
                case FaultPoint::Kind::Acquire:
                    shim::Arm(point->op, point->nth, point->how);
                    break;
                case FaultPoint::Kind::Conversion:
                    standin::library::ThrowFromUtf16ConversionOnCall(point->nth);
                    break;
            }
        };
        const auto disarm = [&] {
            host.ClearFaults();
            shim::Disarm();
            standin::library::ThrowFromUtf16ConversionOnCall(0);
        };
        const auto faulted = [&](Phase phase) { return point != nullptr && point->phase == phase; };

        // Menu update.
        arm(kMenuPhase);
        const ErrorCode menu = host.RunUpdateMenu(2);
        disarm();
        std::vector<standin::Call> menu_calls = host.calls();
        const std::vector<std::string> menu_alerts = host.alerts();
        const std::vector<std::int32_t> enabled = host.enabled_commands();
        host.ClearCalls();

        // Command.
        arm(kCommandPhase);
        const long conversions_before = standin::library::GetCounters().utf16_calls;
        unsigned char flag = 0;
        const ErrorCode command = host.RunCommand(kCommand, &flag);
        const long conversions = standin::library::GetCounters().utf16_calls - conversions_before;
        disarm();
        const std::vector<std::string> command_alerts(host.alerts().begin() +
                                                          static_cast<std::ptrdiff_t>(menu_alerts.size()),
                                                      host.alerts().end());
        const std::vector<std::string> cursor_calls = ArgsOf(host, "App.SetCursor");
        const std::vector<standin::Call> command_calls = host.calls();
        host.RunUnload();

        if (faulted(kMenuPhase)) {
            EXPECT_EQ(menu, ExpectedCode(*point));
            EXPECT_EQ(menu_alerts, ExpectedAlerts(*point, host));
            if (menu != 0) {
                EXPECT_TRUE(enabled.empty());
            }
        } else {
            EXPECT_EQ(menu, 0);
            EXPECT_TRUE(menu_alerts.empty());
            EXPECT_EQ(enabled, std::vector<std::int32_t>{kCommand});
        }

        EXPECT_EQ(flag, 1);
        if (faulted(kCommandPhase)) {
            EXPECT_EQ(command, ExpectedCode(*point));
            EXPECT_EQ(command_alerts, ExpectedAlerts(*point, host));
        } else {
            // A failed menu update leaves nothing behind that spoils the command.
            EXPECT_EQ(command, 0);
            EXPECT_TRUE(command_alerts.empty());
            const std::vector<hx::LayerH> cameras = host.CameraLayersOf(sel.comp);
            EXPECT_EQ(cameras.size(), 1u);
            if (cameras.size() == 1) {
                EXPECT_EQ(KeyTimes(host.layer(cameras.front()), 1).size(), static_cast<std::size_t>(kFrames));
            }
        }

        // The busy cursor is always put back, and never set without the test passing.
        EXPECT_TRUE(cursor_calls.empty() || cursor_calls == (std::vector<std::string>{"4", "2"}))
            << ::testing::PrintToString(cursor_calls);

        // Every acquisition released, every lock undone, every handle freed,
        // every stream disposed, also where the host refused to.
        const standin::Totals totals = host.totals();
        EXPECT_EQ(host.CallCount("Basic.ReleaseSuite"), totals.suites_acquired);
        EXPECT_EQ(host.CallCount("Memory.Unlock"), totals.memory_locks);
        EXPECT_EQ(host.CallCount("Memory.Free"), totals.memory_allocated);
        EXPECT_EQ(host.CallCount("Stream.Dispose"), totals.streams_opened);
        // A handle whose unlock failed is still freed, which the host notes.
        const bool unlock_failed = point != nullptr && point->kind == FaultPoint::Kind::Call &&
                                   point->op == "Memory.Unlock";
        test_support::ExpectHostEndsWith(host, ExpectedLeftOver(point), unlock_failed ? 1 : 0);
        EXPECT_EQ(probe.StillOpen(), "");
        EXPECT_EQ(test_support::ThreadsOnceAtMost(threads), threads) << "reader threads left running";

        if (recording != nullptr) {
            recording->calls[kMenuPhase] = std::move(menu_calls);
            recording->calls[kCommandPhase] = command_calls;
            recording->conversions = conversions;
        }
    }

    long threads = -1;
    ScratchDir dir;
    std::vector<fs::path> files;
    std::vector<std::u16string> paths;
};

// The suite named by recorded Basic.AcquireSuite arguments ("\"name\", version").
std::string SuiteOf(const std::string& args) { return args.substr(1, args.find('"', 1) - 1); }

TEST_P(FaultSweep, EveryFaultOfAThreeFrameImport) {
    Recording recording;
    {
        SCOPED_TRACE("recording run");
        Run(nullptr, &recording);
    }
    ASSERT_FALSE(HasFailure());

    std::vector<FaultPoint> points;
    int call_points = 0, acquire_points = 0;
    for (Phase phase : {kMenuPhase, kCommandPhase}) {
        std::map<std::string, int> calls_of, acquisitions_of;
        for (const standin::Call& call : recording.calls[phase]) {
            FaultPoint p;
            p.phase = phase;
            p.op = call.op;
            p.args = call.args;
            p.nth = ++calls_of[call.op];
            p.code = 0x7A0000 + static_cast<ErrorCode>(points.size());
            points.push_back(p);
            ++call_points;
            if (call.op != "Basic.AcquireSuite") continue;
            FaultPoint missing;
            missing.kind = FaultPoint::Kind::Acquire;
            missing.phase = phase;
            missing.op = SuiteOf(call.args);
            missing.nth = ++acquisitions_of[missing.op];
            for (AcquireFault how : {AcquireFault::NonzeroCode, AcquireFault::NullTable}) {
                missing.how = how;
                points.push_back(missing);
            }
            ++acquire_points;
        }
    }
    for (long n = 1; n <= recording.conversions; ++n) {
        FaultPoint p;
        p.kind = FaultPoint::Kind::Conversion;
        p.phase = kCommandPhase;
        p.nth = static_cast<int>(n);
        points.push_back(p);
    }

    for (const FaultPoint& point : points) {
        SCOPED_TRACE(point.Describe());
        Run(&point, nullptr);
    }

    std::printf("[ sweep    ] %zu fault points: %d host calls, %d acquisitions x 2 (nonzero code, null table), "
                "%ld string conversions\n",
                points.size(), call_points, acquire_points, recording.conversions);
    RecordProperty("fault_points", static_cast<int>(points.size()));
}

INSTANTIATE_TEST_SUITE_P(Readers, FaultSweep, ::testing::Values("1", "8"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param) == "1" ? "OneReader" : "EightReaders";
                         });

}  // namespace
}  // namespace command_test
