// The menu update hook and the selection test, through the loaded module.
#include <functional>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "selection_cases.h"

namespace command_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One menu type and whether the hook is expected to look at the selection for it. With false, the
// test demands no host calls at all, not merely that the command stays disabled.
struct WindowCase {
    std::int32_t window;
    bool tests_selection;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WindowCase; failures then show "window 2" instead of raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << "window " << c.window; }

class MenuWindow : public CommandTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(MenuWindow, OnlyCompositionWindowsTestTheSelection) {
    // The same selection is added for each window, so a difference in outcome can only come from
    // the window number.
    host.AddRpfSelection({u"a.rpf"});
    // Taken as a baseline because the hook is judged on suites it acquires itself, not on the
    // total so far.
    const int acquired = host.acquisitions();
    EXPECT_EQ(host.RunUpdateMenu(GetParam().window), 0);
    if (GetParam().tests_selection) {
        EXPECT_THAT(host.enabled_commands(), ElementsAre(kCommand));
    } else {
        EXPECT_THAT(host.calls(), IsEmpty());
        EXPECT_EQ(host.acquisitions(), acquired);
    }
}

// The generated names, such as Window2, must be unique and made of letters, digits or underscores,
// or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Types, MenuWindow,
                         ::testing::Values(WindowCase{1, false}, WindowCase{2, true}, WindowCase{3, true},
                                           WindowCase{4, false}),
                         [](const auto& p) { return "Window" + std::to_string(p.param.window); });

// A refused selection: the menu hook enables nothing, the command hook does
// nothing past the failing check and leaves the flag alone.
class RefusedSelection : public CommandTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RefusedSelection, NeitherHookGoesPastTheFailingCheck) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    // Runs after the selection exists because it needs the handle in order to alter it.
    GetParam().spoil(host, sel);
    // Both hooks are held to this one list, so a call made beyond the failing check, or one
    // missing before it, fails the comparison.
    const std::vector<std::string> made = SelectionOpsUpTo(GetParam().ops_made);

    // Window 2 is one of the types that reach the selection test; with 1 or 4 the hook would stop
    // earlier and the checks would go unexercised.
    EXPECT_EQ(host.RunUpdateMenu(2), 0);
    EXPECT_THAT(host.enabled_commands(), IsEmpty());
    EXPECT_EQ(HostOps(host), made);

    // Without this, the second comparison would also see the menu hook's calls.
    host.ClearCalls();
    // A value other than 0 or 1, so a hook that stored either one would be noticed.
    unsigned char flag = 0x5A;
    EXPECT_EQ(RunCommand(flag), 0);
    EXPECT_EQ(flag, 0x5A);
    EXPECT_EQ(HostOps(host), made);
    EXPECT_THAT(host.alerts(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachCheck, RefusedSelection, ::testing::ValuesIn(kRefusedSelections),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandTest, NoActiveItemAcquiresOnlyUtilityAndItemSuites) {
    host.AddRpfSelection({u"a.rpf"});
    host.SetActiveItem(nullptr);
    EXPECT_EQ(host.RunUpdateMenu(3), 0);
    // ElementsAre fixes both order and count, so acquiring a third suite, such as the command
    // suite, fails here.
    EXPECT_THAT(ArgsOf(host, "Basic.AcquireSuite"), ElementsAre("\"HXGP Utility Suite\", 7", "\"HXGP Item Suite\", 7"));
    EXPECT_EQ(ArgsOf(host, "Basic.ReleaseSuite").size(), 2u);
}

// Failures around the menu update: what the hook returns, whether it asked
// to enable the command, and the messages shown.
struct MenuFault {
    const char* name;
    std::function<void(standin::TestHost&)> arm;
    ErrorCode code;
    // Kept apart from the enabled list because a call to Enable can be made and still fail.
    bool enable_called;
    std::vector<std::string> alerts;
};
void PrintTo(const MenuFault& c, std::ostream* out) { *out << c.name; }

class MenuFaults : public CommandTest, public ::testing::WithParamInterface<MenuFault> {};

TEST_P(MenuFaults, CodeEnablingAndMessages) {
    // The selection is added before the fault is armed, so the hook would enable the command were
    // it not for the fault.
    host.AddRpfSelection({u"a.rpf"});
    GetParam().arm(host);
    EXPECT_EQ(host.RunUpdateMenu(2), GetParam().code);
    EXPECT_EQ(host.CallCount("Command.Enable"), GetParam().enable_called ? 1 : 0);
    // Holds for every row, including the one where Enable is called, since that call is made to
    // fail.
    EXPECT_THAT(host.enabled_commands(), IsEmpty());
    EXPECT_EQ(host.alerts(), GetParam().alerts);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuFaults,
                         ::testing::Values(MenuFault{"LayerGetActiveFails",
                                                     [](standin::TestHost& h) {
                                                         // The host's error passes through unchanged: 5
                                                         // injected, 5 returned, with no message.
                                                         h.Inject({"Layer.GetActive", 5, 1});
                                                     },
                                                     5,
                                                     false,
                                                     {}},
                                           MenuFault{"CommandSuiteMissing",
                                                     [](standin::TestHost& h) {
                                                         // Here the host's code is replaced: 77 goes in, but
                                                         // the hook returns 13 and shows the missing suite
                                                         // text.
                                                         h.FailAcquire("HXGP Command Suite",
                                                                       standin::AcquireFault::NonzeroCode, 77);
                                                     },
                                                     13,
                                                     false,
                                                     {kMissingSuiteText}},
                                           MenuFault{"CommandSuiteNullTable",
                                                     [](standin::TestHost& h) {
                                                         // Acquisition that yields a null table must end
                                                         // exactly like the refused one above, with 13 and
                                                         // the same message.
                                                         h.FailAcquire("HXGP Command Suite",
                                                                       standin::AcquireFault::NullTable);
                                                     },
                                                     13,
                                                     false,
                                                     {kMissingSuiteText}},
                                           MenuFault{"EnableFailsIgnored",
                                                     [](standin::TestHost& h) {
                                                         // The 0x31 is dropped: the hook still returns 0 and
                                                         // shows nothing, although Enable was called once.
                                                         h.Inject({"Command.Enable", 0x31, 1});
                                                     },
                                                     0,
                                                     true,
                                                     {}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace command_test
