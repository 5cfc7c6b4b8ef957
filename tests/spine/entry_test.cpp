// The entry point and the hooks' frame, through the built module binary.
#include <string>
#include <vector>

#include "spine_fixture.h"

namespace spine {
namespace {

using standin::AcquireFault;
using standin::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The call log prints the plugin id in decimal, so 0x2A17 is expected as 10775.
const std::string kId = std::to_string(kPluginId);
// These match the argument text of a logged acquire or release: the quoted suite name, then the
// version.
const char* const kCommandSuite = "\"HXGP Command Suite\", 1";
const char* const kRegisterSuite = "\"HXGP Register Suite\", 6";
const char* const kUtilitySuite = "\"HXGP Utility Suite\", 7";

// Flattens each call to one string that includes its result, so comparing two runs also catches a
// call with equal arguments but a different outcome.
std::vector<std::string> CallTexts(const std::vector<standin::Call>& calls) {
    std::vector<std::string> out;
    for (const standin::Call& c : calls) out.push_back(c.op + "(" + c.args + ") = " + std::to_string(c.result));
    return out;
}

TEST_F(SpineTest, EntryRegistersStringsMenuCommandAndHooksInOrder) {
    // Unregister what an earlier test left, so that the menu name below can
    // only come from this entry's own registration.
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(host.RunUnload(), 0);
    host.ClearCalls();
    // The library's counters are not reset between tests, so only the difference across this one
    // load means anything.
    const long registrations = standin::library::GetCounters().register_calls;

    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(standin::library::GetCounters().register_calls - registrations, 1);
    EXPECT_THAT(host.ops(), ElementsAre("Basic.AcquireSuite", "Command.AddToMenu", "Basic.AcquireSuite",
                                        "Register.CommandHook", "Register.UpdateMenuHook", "Register.UnloadHook",
                                        "Basic.ReleaseSuite", "Basic.ReleaseSuite"));
    EXPECT_THAT(Acquired(), ElementsAre(kCommandSuite, kRegisterSuite));
    // The release order is a fixed position per suite, 5 for Register and 9 for Command in the
    // suite table. It is not derived from the order of acquisition.
    EXPECT_THAT(Released(), ElementsAre(kRegisterSuite, kCommandSuite));
    EXPECT_THAT(HostOps(), ElementsAre("Command.AddToMenu(4216, \"RPF Camera Import\", 9, -2)",
                                       "Register.CommandHook(" + kId + ", 1, 0, hook, null)",
                                       "Register.UpdateMenuHook(" + kId + ", hook, null)",
                                       "Register.UnloadHook(" + kId + ", hook, null)"));
    EXPECT_THAT(host.alerts(), IsEmpty());
}

TEST_F(SpineTest, RegistrationResultIsReturnedWithEverythingRegistered) {
    // A nonzero registration result does not stop the entry: the menu command and all three hooks
    // are still set up, and the code comes back at the end.
    standin::library::SetRegisterResult(0x4711);
    EXPECT_EQ(Load(), 0x4711);
    EXPECT_EQ(host.menu().size(), 1u);
    EXPECT_NE(host.hooks().command, nullptr);
    EXPECT_NE(host.hooks().update_menu, nullptr);
    EXPECT_NE(host.hooks().unload, nullptr);
}

// One failing step of the entry, and what stays registered after it.
struct EntryFailure {
    const char* name;
    const char* op;                 // injected fault on this operation, or
    const char* missing = nullptr;  // this suite cannot be acquired
    AcquireFault kind = AcquireFault::NonzeroCode;
    bool no_utility = false;  // the Utility suite cannot be acquired either
    hx::ErrorCode expected;   // 0: the injected code
    std::size_t menu;         // commands added
    int hooks;                // hooks registered, in order
    std::size_t alerts;       // missing-suite messages shown
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const EntryFailure& c, std::ostream* os) { *os << c.name; }

// Differs from both registration results (0 and 0x55), from the acquire code 77 and from
// kErrMissingSuite, so the returned value shows which of them won.
constexpr hx::ErrorCode kInjected = 0x3021;

class EntryFailureTest : public SpineTest, public ::testing::WithParamInterface<EntryFailure> {};

TEST_P(EntryFailureTest, StopsAtTheFailingStepAndUndoesNothing) {
    const EntryFailure& c = GetParam();
    // The registration's own result does not hide the failure.
    for (const hx::ErrorCode registration : {0, 0x55}) {
        SCOPED_TRACE("registration result " + std::to_string(registration));
        standin::library::SetRegisterResult(registration);
        // Both passes share one host. Faults and logged calls are cleared, while the menu and the
        // alerts keep growing and are therefore measured as differences from here.
        host.ClearFaults();
        host.ClearCalls();
        const std::size_t menu_before = host.menu().size();
        const std::size_t alerts_before = host.alerts().size();
        if (c.op != nullptr) host.Inject(Fault{c.op, kInjected, 0});
        // The host's own code 77 must not come back from the entry: a refused suite and a null
        // table both end as kErrMissingSuite.
        if (c.missing != nullptr) host.FailAcquire(c.missing, c.kind, 77);
        if (c.no_utility) host.FailAcquire("HXGP Utility Suite");

        EXPECT_EQ(Load(), c.expected != 0 ? c.expected : kInjected);
        EXPECT_EQ(host.menu().size() - menu_before, c.menu);
        // A refused registration is logged as well, so only calls with result 0 count as hooks
        // that stay registered.
        int registered = 0;
        for (const standin::Call& call : host.calls())
            if (call.op.rfind("Register.", 0) == 0 && call.result == 0) ++registered;
        EXPECT_EQ(registered, c.hooks);
        EXPECT_EQ(host.alerts().size() - alerts_before, c.alerts);
        for (std::size_t i = alerts_before; i < host.alerts().size(); ++i)
            EXPECT_EQ(host.alerts()[i], kMissingSuiteText);
        int utility_attempts = 0;
        for (const std::string& args : Acquired()) utility_attempts += args == kUtilitySuite;
        // The entry asks for the Utility suite only to show the missing-suite message. That is one
        // attempt even when the attempt itself fails, and none when a host operation failed, since
        // that shows no message.
        EXPECT_EQ(utility_attempts, c.missing != nullptr ? 1 : 0);
        // A failed menu command means the Register suite was never asked for.
        if (c.op != nullptr && std::string(c.op) == "Command.AddToMenu") {
            EXPECT_THAT(Acquired(), ElementsAre(kCommandSuite));
        }
    }
}

// The counts follow from the order of the steps. When the unload hook fails, the menu command and
// two hooks are already in place, so the row expects 1 and 2. When the Register suite is missing,
// the command has been added but no hook has. The last row expects no alert because the Utility
// suite that would show it is missing too. The names become test name suffixes, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Entry, EntryFailureTest,
    ::testing::Values(
        EntryFailure{"AddToMenu", "Command.AddToMenu", nullptr, AcquireFault::NonzeroCode, false, 0, 0, 0, 0},
        EntryFailure{"CommandHook", "Register.CommandHook", nullptr, AcquireFault::NonzeroCode, false, 0, 1, 0, 0},
        EntryFailure{"UpdateMenuHook", "Register.UpdateMenuHook", nullptr, AcquireFault::NonzeroCode, false, 0, 1, 1,
                     0},
        EntryFailure{"UnloadHook", "Register.UnloadHook", nullptr, AcquireFault::NonzeroCode, false, 0, 1, 2, 0},
        EntryFailure{"CommandSuiteCode", nullptr, "HXGP Command Suite", AcquireFault::NonzeroCode, false,
                     kErrMissingSuite, 0, 0, 1},
        EntryFailure{"CommandSuiteNull", nullptr, "HXGP Command Suite", AcquireFault::NullTable, false,
                     kErrMissingSuite, 0, 0, 1},
        EntryFailure{"RegisterSuiteCode", nullptr, "HXGP Register Suite", AcquireFault::NonzeroCode, false,
                     kErrMissingSuite, 1, 0, 1},
        EntryFailure{"RegisterSuiteNull", nullptr, "HXGP Register Suite", AcquireFault::NullTable, false,
                     kErrMissingSuite, 1, 0, 1},
        EntryFailure{"RegisterAndUtilitySuites", nullptr, "HXGP Register Suite", AcquireFault::NonzeroCode, true,
                     kErrMissingSuite, 1, 0, 0}),
    [](const ::testing::TestParamInfo<EntryFailure>& param_info) { return std::string(param_info.param.name); });

// A standard exception inside the entry: reported once, and its translated
// code returned, or the registration's result when it translates to 0.
TEST_F(SpineTest, StandardExceptionInTheEntryReturnsItsTranslatedCode) {
    struct Case {
        hx::ErrorCode translated;
        hx::ErrorCode expected;
    };
    // The registration result is 0x55 in both cases, so a translated 0x66 is returned as it is,
    // while a translated 0 falls back to 0x55.
    for (const Case c : {Case{0x66, 0x66}, Case{0, 0x55}}) {
        SCOPED_TRACE("translated " + std::to_string(c.translated));
        standin::library::SetRegisterResult(0x55);
        standin::library::SetTranslatedCode(c.translated);
        Fault fault{"Register.UpdateMenuHook", 0, 1};
        // Makes the operation throw instead of returning a code, which is why the fault's code is
        // 0.
        fault.throws = true;
        host.Inject(fault);
        const std::size_t reports = host.reports().size();
        EXPECT_EQ(Load(), c.expected);
        EXPECT_EQ(host.reports().size(), reports + 1);
        // The command hook is registered before the step that throws, and nothing takes it back.
        EXPECT_NE(host.hooks().command, nullptr);
        host.ClearFaults();
    }
    EXPECT_EQ(host.hooks().unload, nullptr);  // the step after the exception never ran
}

TEST_F(SpineTest, NullBasicSuiteCallsNothing) {
    const long registrations = standin::library::GetCounters().register_calls;
    void* refcon = nullptr;
    EXPECT_EQ(TheModule().entry()(nullptr, 1, 0, kPluginId, &refcon), kErrMissingSuite);
    EXPECT_THAT(host.calls(), IsEmpty());
    EXPECT_THAT(host.alerts(), IsEmpty());
    EXPECT_EQ(standin::library::GetCounters().register_calls, registrations);
    EXPECT_EQ(refcon, nullptr);
}

TEST_F(SpineTest, VersionsAndReferenceArgumentHaveNoEffect) {
    ASSERT_EQ(Load(), 0);
    const std::vector<std::string> baseline = CallTexts(host.calls());
    struct Args {
        std::int32_t major, minor;
        bool null_refcon;
    };
    // The last case pairs the largest and smallest 32-bit values with a null reference pointer.
    // The smallest is written as a subtraction because 2147483648 does not fit an int before it is
    // negated.
    for (const Args& a : {Args{0, 0, false}, Args{-1, 99999, false}, Args{2147483647, -2147483647 - 1, true}}) {
        host.ClearCalls();
        int target = 0;
        void* refcon = &target;
        EXPECT_EQ(TheModule().entry()(host.basic(), a.major, a.minor, kPluginId, a.null_refcon ? nullptr : &refcon), 0);
        EXPECT_EQ(CallTexts(host.calls()), baseline) << a.major << "." << a.minor;
        // The entry must leave the caller's reference value as it found it.
        EXPECT_EQ(refcon, &target);
    }
}

TEST_F(SpineTest, FailingReleaseDoesNotStopTheNextOne) {
    // Register is released before Command, so refusing it shows that the later release still
    // happens and that the entry's result stays 0.
    host.FailRelease("HXGP Register Suite", 9);
    EXPECT_EQ(Load(), 0);
    EXPECT_THAT(Released(), ElementsAre(kRegisterSuite, kCommandSuite));
    ExpectLeftOver(standin::Outstanding{1, 0, 0, 0});  // the host kept the one it refused to take back
}

TEST_F(SpineTest, UnloadUnregistersAndReturnsZero) {
    LoadQuietly();
    const long before = standin::library::GetCounters().unregister_calls;
    EXPECT_EQ(host.RunUnload(), 0);
    EXPECT_EQ(standin::library::GetCounters().unregister_calls - before, 1);
    EXPECT_THAT(host.calls(), IsEmpty());
    // Again, with the table no longer registered: the library's complaint is
    // ignored by the module, and noted by the library as a misuse.
    EXPECT_EQ(host.RunUnload(), 0);
    EXPECT_THAT(host.calls(), IsEmpty());
    ExpectUnexpectedCalls(1);
}

TEST_F(SpineTest, UpdateMenuActsOnlyForWindowTypesTwoAndThree) {
    LoadQuietly();
    // With a usable selection in place the window type alone decides the outcome. No such file is
    // written, so enabling the command must not depend on reading it.
    host.AddRpfSelection({u"unused.rpf"});
    for (const std::int32_t window : {0, 1, 4, 5, -1, 2, 3}) {
        host.ClearCalls();
        const std::size_t enabled_before = host.enabled_commands().size();
        EXPECT_EQ(host.RunUpdateMenu(window), 0) << window;
        if (window == 2 || window == 3) {
            EXPECT_EQ(host.enabled_commands().size(), enabled_before + 1) << window;
            EXPECT_EQ(host.enabled_commands().back(), kCommand);
        } else {
            EXPECT_THAT(host.calls(), IsEmpty()) << window;
        }
    }
}

TEST_F(SpineTest, OtherCommandsAreLeftAlone) {
    LoadQuietly();
    host.AddRpfSelection({u"unused.rpf"});
    // The direct neighbours and the negated number catch a comparison that is too loose.
    for (const std::int32_t command : {0, kCommand - 1, kCommand + 1, -kCommand}) {
        // 7 is neither 0 nor 1, so a hook that writes either value to the flag is noticed.
        unsigned char handled = 7;
        EXPECT_EQ(host.RunCommand(command, &handled), 0) << command;
        EXPECT_EQ(handled, 7) << command;
    }
    EXPECT_THAT(host.calls(), IsEmpty());
}

}  // namespace
}  // namespace spine
