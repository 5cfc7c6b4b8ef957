// Acquiring suites, reserved slots, bad handles, the call log and exception reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "library/maker_library.h"
#include "standin/gtest_host.h"
#include "standin/library_control.h"

namespace {

using standin::HostTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Exercises the edge between a module and the host: acquiring and releasing suites, calling
// through their tables, registering hooks and string tables, and passing on exceptions. A call the
// host objects to leaves an entry in its list of unexpected calls, sometimes while still returning
// 0, so tests check both the return value and that list. Held acquires a suite and gives it back
// at the end of its scope, which is why several tests use inner blocks. The last test manages the
// host's lifetime by itself, since a second host may not exist beside the first.
struct SuiteId {
    const char* name;
    std::int32_t version;
};
// The twelve suites the host offers, as the host names them.
const SuiteId kAllSuites[] = {
    {"HXGP Layer Suite", 10}, {"HXGP Stream Suite", 8},   {"HXGP Keyframe Suite", 4}, {"HXGP Comp Suite", 9},
    {"HXGP Camera Suite", 2}, {"HXGP Register Suite", 6}, {"HXGP Item Suite", 7},     {"HXGP Memory Suite", 1},
    {"PF HX App Suite", 6},   {"HXGP Command Suite", 1},  {"HXGP Utility Suite", 7},  {"HXGP Footage Suite", 11},
};

TEST_F(HostTest, EverySuiteIsGivenByExactNameAndVersionAndReleased) {
    const hx::BasicSuite* basic = host.basic();
    for (const SuiteId& id : kAllSuites) {
        const void* table = nullptr;
        EXPECT_EQ(basic->AcquireSuite(id.name, id.version, &table), 0) << id.name;
        EXPECT_NE(table, nullptr) << id.name;
    }
    EXPECT_EQ(host.acquisitions(), 12);
    EXPECT_EQ(host.outstanding().suites, 12);
    for (const SuiteId& id : kAllSuites) EXPECT_EQ(basic->ReleaseSuite(id.name, id.version), 0) << id.name;
}

// Versions are matched exactly, with no fallback to an older or newer one: 9 and 11 both fail
// where 10 is offered. A change of case or a trailing space in the name is enough to fail too.
TEST_F(HostTest, OtherNamesAndVersionsAreRefusedWithANullTable) {
    const SuiteId refused[] = {
        {"HXGP Layer Suite", 9},  {"HXGP Layer Suite", 11},  {"HXGP Utility Suite", 0},
        {"hxgp layer suite", 10}, {"HXGP Layer Suite ", 10}, {"", 1},
        {"PF HX App Suite", 5},
    };
    for (const SuiteId& id : refused) {
        const void* table = &id;  // must be overwritten
        EXPECT_NE(host.basic()->AcquireSuite(id.name, id.version, &table), 0) << id.name << " " << id.version;
        EXPECT_EQ(table, nullptr) << id.name << " " << id.version;
    }
    EXPECT_EQ(host.acquisitions(), 0);
}

TEST_F(HostTest, ReleasingASuiteNotHeldIsUnexpected) {
    EXPECT_NE(host.basic()->ReleaseSuite("HXGP Layer Suite", 10), 0);
    { Held<hx::LayerSuite10> layer(host); }
    EXPECT_NE(host.basic()->ReleaseSuite("HXGP Layer Suite", 10), 0);  // one acquisition, released twice
    ExpectUnexpectedCalls(2);
}

TEST_F(HostTest, ReservedSlotsAreCountedAsUnexpected) {
    Held<hx::LayerSuite10> layer(host);
    Held<hx::StreamSuite8> stream(host);
    // The array's name gives the slots it spans, so index 3 of reserved12_27 is slot 12 + 3 = 15,
    // the number the log shows.
    EXPECT_EQ(layer->reserved12_27[3](), standin::kErrUnexpectedCall);
    EXPECT_EQ(stream->reserved8_14[0](), standin::kErrUnexpectedCall);
    EXPECT_EQ(host.calls()[2].op, "Layer.reserved");
    EXPECT_EQ(host.calls()[2].args, "slot 15");
    EXPECT_EQ(host.calls()[3].op, "Stream.reserved");
    EXPECT_EQ(host.calls()[3].args, "slot 8");
    ExpectUnexpectedCalls(2);
}

TEST_F(HostTest, NullAndUnknownHandlesAreRefusedAndCounted) {
    Held<hx::ItemSuite7> item(host);
    Held<hx::StreamSuite8> stream(host);
    Held<hx::MemorySuite1> memory(host);
    std::int16_t type = 0;
    int local = 0;
    EXPECT_EQ(item->GetType(nullptr, &type), standin::kErrBadHandle);
    // A non-null pointer the host never handed out; it has to be recognised as unknown, not
    // followed.
    EXPECT_EQ(item->GetType(reinterpret_cast<hx::ItemH>(&local), &type), standin::kErrBadHandle);
    EXPECT_EQ(stream->Dispose(nullptr), standin::kErrBadHandle);
    EXPECT_EQ(memory->Free(nullptr), standin::kErrBadHandle);
    ExpectUnexpectedCalls(4);
    EXPECT_THAT(host.unexpected()[0], HasSubstr("Item.GetType"));
}

TEST_F(HostTest, CallThroughASuiteNotHeldRunsButIsUnexpected) {
    const hx::AppSuite6* app = nullptr;
    {
        Held<hx::AppSuite6> held(host);
        // Keeps the bare table pointer past the end of the block, where Held releases the suite.
        app = &*held;
        EXPECT_EQ(app->SetCursor(4), 0);
    }
    // The table stays valid, as a real host's may; only the log sees it.
    EXPECT_EQ(app->SetCursor(4), 0);
    EXPECT_EQ(host.cursors().size(), 2u);
    ASSERT_EQ(host.unexpected_calls(), 1);
    EXPECT_THAT(host.unexpected()[0], HasSubstr("\"PF HX App Suite\" 6, which the module does not hold"));
    ExpectUnexpectedCalls(1);
}

TEST_F(HostTest, ArrowCursorNeedsTheBusyCursorBeforeItInTheSameCall) {
    Held<hx::RegisterSuite6> reg(host);
    // A command hook that only puts the arrow back.
    auto arrow_only = [](void*, void*, std::int32_t, std::int32_t, std::uint32_t, unsigned char*) -> hx::ErrorCode {
        // Without captures the lambda converts to a plain function pointer, so it finds the host
        // through Host::current(). It acquires the suite itself because the hook runs after the
        // test's own hold has ended, leaving the cursor as the only thing unexpected.
        const void* table = nullptr;
        const hx::BasicSuite* basic = standin::Host::current()->basic();
        basic->AcquireSuite("PF HX App Suite", 6, &table);
        const hx::ErrorCode result = static_cast<const hx::AppSuite6*>(table)->SetCursor(2);
        basic->ReleaseSuite("PF HX App Suite", 6);
        return result;
    };
    ASSERT_EQ(reg->CommandHook(7, 1, 0, arrow_only, nullptr), 0);
    {
        Held<hx::AppSuite6> app(host);
        // Returns 0 and is counted all the same; only the list of unexpected calls tells it from
        // the last call of this block.
        EXPECT_EQ(app->SetCursor(2), 0);  // no 4 yet
        EXPECT_EQ(app->SetCursor(4), 0);
        EXPECT_EQ(app->SetCursor(2), 0);  // fine: a 4 came first
    }
    EXPECT_EQ(host.unexpected_calls(), 1);
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(4216, &handled), 0);  // a new call: the 4 before it does not count
    ASSERT_EQ(host.unexpected_calls(), 2);
    EXPECT_THAT(host.unexpected()[1], HasSubstr("App.SetCursor: cursor 2 without cursor 4"));
    ExpectUnexpectedCalls(2);
}

// The first Enable fails because it comes before AddToMenu, and 4217 fails because it is never
// added. Neither leaves a trace in enabled_commands, which ends with the one 4216.
TEST_F(HostTest, EnablingACommandNeverAddedToTheMenuIsUnexpected) {
    Held<hx::CommandSuite1> command(host);
    EXPECT_NE(command->Enable(4216), 0);
    EXPECT_EQ(command->AddToMenu(4216, "RPF Camera Import", 9, -2), 0);
    EXPECT_EQ(command->Enable(4216), 0);
    EXPECT_NE(command->Enable(4217), 0);
    EXPECT_THAT(host.enabled_commands(), ElementsAre(4216));
    ExpectUnexpectedCalls(2);
}

TEST_F(HostTest, UnregisteringAnyTableButTheRegisteredOneIsUnexpected) {
    StringTableEntry entries[] = {{"$$$/K/0=text", 0, 0, 0}, {nullptr, -1, -1, 0}};
    StringTable record{"Test", 2, entries};
    StringTable* table = &record;
    // Both pointers lead to one record. The registration is tied to the address of the pointer
    // variable, so &other does not match &table.
    StringTable* other = &record;
    ASSERT_EQ(Y_ZRegisterLStrCache(&table, 0), 0);
    EXPECT_NE(Y_ZUnregisterLStrCache(nullptr), 0);
    EXPECT_NE(Y_ZUnregisterLStrCache(&other), 0);  // the same table, another address
    EXPECT_EQ(host.unexpected_calls(), 2);
    EXPECT_EQ(Y_ZUnregisterLStrCache(&table), 0);
    EXPECT_NE(Y_ZUnregisterLStrCache(&table), 0);  // no longer registered
    ASSERT_EQ(host.unexpected_calls(), 3);
    EXPECT_THAT(host.unexpected()[0], HasSubstr("Y_ZUnregisterLStrCache: null table address"));
    ExpectUnexpectedCalls(3);
}

TEST_F(HostTest, ThrowingFaultRaisesAStandardExceptionAndHasNoEffect) {
    Held<hx::AppSuite6> app(host);
    // With these settings the second SetCursor throws; the calls before and after it run normally.
    standin::Fault fault{"App.SetCursor", 0, 2};
    fault.throws = true;
    host.Inject(fault);
    EXPECT_EQ(app->SetCursor(4), 0);
    EXPECT_THROW(app->SetCursor(5), std::runtime_error);
    EXPECT_EQ(app->SetCursor(6), 0);
    // 5 is missing because the fault strikes before the cursor is recorded.
    EXPECT_THAT(host.cursors(), ElementsAre(4, 6));
}

TEST_F(HostTest, CallLogHoldsEveryOperationWithItsArguments) {
    {
        // The block ends before the log is read, so both releases are in it.
        Held<hx::CommandSuite1> command(host);
        Held<hx::UtilitySuite7> utility(host);
        EXPECT_EQ(command->AddToMenu(4216, "RPF Camera Import", 9, -2), 0);
        EXPECT_EQ(command->Enable(4216), 0);
        EXPECT_EQ(utility->ShowMessage(7, "Say \"hi\""), 0);
    }
    EXPECT_THAT(host.ops(),
                ElementsAre("Basic.AcquireSuite", "Basic.AcquireSuite", "Command.AddToMenu", "Command.Enable",
                            "Utility.ShowMessage", "Basic.ReleaseSuite", "Basic.ReleaseSuite"));
    EXPECT_EQ(host.calls()[0].args, "\"HXGP Command Suite\", 1");
    EXPECT_EQ(host.calls()[2].args, "4216, \"RPF Camera Import\", 9, -2");
    // The log quotes text and escapes the quotes inside it, while alerts() keeps the message as
    // given.
    EXPECT_EQ(host.calls()[4].args, "7, \"Say \\\"hi\\\"\"");
    EXPECT_EQ(host.menu().size(), 1u);
    EXPECT_EQ(host.menu()[0].name, "RPF Camera Import");
    EXPECT_THAT(host.enabled_commands(), ElementsAre(4216));
    EXPECT_THAT(host.alerts(), ElementsAre("Say \"hi\""));
}

TEST_F(HostTest, LoggingOffKeepsCountsAndAccounting) {
    // Set before the suite is taken, so that its acquisition is tested too: counted, but not in
    // calls().
    host.SetCallLogging(false);
    {
        Held<hx::AppSuite6> app(host);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(app->SetCursor(4 + i), 0);
    }
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.CallCount("App.SetCursor"), 5);
    EXPECT_EQ(host.CallCount("Basic.AcquireSuite"), 1);
    EXPECT_EQ(host.cursors().size(), 5u);
    // An unknown operation name throws instead of giving 0, so a misspelling cannot pass for an
    // operation that was never called.
    EXPECT_THROW(host.CallCount("App.SetCursr"), std::invalid_argument);
}

TEST_F(HostTest, RegisteredHooksAreKept) {
    Held<hx::RegisterSuite6> reg(host);
    auto on_command = [](void*, void*, std::int32_t, std::int32_t, std::uint32_t,
                         unsigned char* handled) -> hx::ErrorCode {
        *handled = 1;
        return 4;
    };
    // Returns its argument, so RunUpdateMenu(3) giving 3 shows that the window is passed in and
    // the result passed out.
    auto on_update = [](void*, void*, std::int32_t window) -> hx::ErrorCode { return window; };
    EXPECT_EQ(reg->CommandHook(7, 1, 0, on_command, nullptr), 0);
    EXPECT_EQ(reg->UpdateMenuHook(7, on_update, nullptr), 0);
    EXPECT_EQ(host.calls()[1].args, "7, 1, 0, hook, null");
    EXPECT_EQ(host.hooks().command_priority, 1);
    EXPECT_THAT(host.hooks().plugin_ids, ElementsAre(7, 7));
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(4216, &handled), 4);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(host.RunUpdateMenu(3), 3);
    // No unload hook was registered, and running one is then an error, not a no-op.
    EXPECT_THROW(host.RunUnload(), std::logic_error);
}

TEST_F(HostTest, ReportedExceptionsBecomeAlerts) {
    const std::int32_t code = Y_TranslateAndReportException(std::runtime_error("disk on fire"));
    EXPECT_NE(code, 0);
    ASSERT_EQ(host.reports().size(), 1u);
    EXPECT_THAT(host.reports()[0], HasSubstr("disk on fire"));
    EXPECT_EQ(host.alerts(), host.reports());
}

// Does nothing; only its address matters, as a recognisable sink for the next test.
void DummySink(const std::string&, void*) {}

// Uses TEST, not the fixture, because HostTest already has a host and a second one throws. A known
// sink and context are installed first; once the inner host is gone both must be back.
TEST(HostLifetime, RestoresTheReportSinkAndRefusesASecondHost) {
    int context = 0;
    const standin::library::ReportSink before = standin::library::SetReportSink(&DummySink, &context);
    {
        standin::TestHost host;
        EXPECT_EQ(standin::Host::current(), &host);
        EXPECT_THROW(standin::TestHost second, std::logic_error);
    }
    EXPECT_EQ(standin::Host::current(), nullptr);
    // Has to come before the next line, which replaces the context.
    EXPECT_EQ(standin::library::ReportSinkContext(), &context);
    // SetReportSink returns the sink it displaces, so one call both checks the restored sink and
    // puts the earlier one back.
    EXPECT_EQ(standin::library::SetReportSink(before, nullptr), &DummySink);
}

}  // namespace
