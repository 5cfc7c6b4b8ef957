// Injected faults: nth call or always, no effect when failing, acquire and release faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "host_test_util.h"
#include "standin/gtest_host.h"

namespace {

using standin::AcquireFault;
using standin::Fault;
using standin::HostTest;
using ::testing::ElementsAre;

TEST_F(HostTest, NthCallIsCountedFromInjection) {
    Held<hx::AppSuite6> app(host);
    EXPECT_EQ(app->SetCursor(1), 0);  // before the fault: not counted
    // The 2 picks the second call from here on: SetCursor(5) is the first and passes, SetCursor(3)
    // is the second and fails, SetCursor(4) passes again.
    host.Inject(Fault{"App.SetCursor", 77, 2});
    EXPECT_EQ(app->SetCursor(5), 0);
    EXPECT_EQ(app->SetCursor(3), 77);
    EXPECT_EQ(app->SetCursor(4), 0);
    EXPECT_THAT(host.cursors(), ElementsAre(1, 5, 4));  // the failed call had no effect
    // Entry 0 is the AcquireSuite made by Held, so the four SetCursor calls are entries 1 to 4 and
    // the failed one is entry 3.
    EXPECT_EQ(host.calls()[3].result, 77);              // the log keeps each result
    EXPECT_EQ(host.calls()[4].result, 0);
}

TEST_F(HostTest, NthZeroFailsEveryCallUntilCleared) {
    Held<hx::CommandSuite1> command(host);
    // A count of 0 stands for no particular call: the fault lasts until ClearFaults.
    host.Inject(Fault{"Command.AddToMenu", 5, 0});
    EXPECT_EQ(command->AddToMenu(1, "a", 9, -2), 5);
    EXPECT_EQ(command->AddToMenu(2, "b", 9, -2), 5);
    EXPECT_TRUE(host.menu().empty());
    host.ClearFaults();
    EXPECT_EQ(command->AddToMenu(3, "c", 9, -2), 0);
    EXPECT_EQ(host.menu().size(), 1u);
}

TEST_F(HostTest, FailingPathOperationAllocatesNothingAndLeavesTheOutValue) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    Held<hx::FootageSuite11> footage(host);
    host.Inject(Fault{"Footage.GetPath", 9, 1});
    hx::MemH mem = reinterpret_cast<hx::MemH>(&host);  // a marker: must stay
    EXPECT_EQ(footage->GetPath(host.footage_handle(sel.footage_item), 0, 0, &mem), 9);
    EXPECT_EQ(mem, reinterpret_cast<hx::MemH>(&host));
    EXPECT_EQ(host.totals().memory_allocated, 0);
}

TEST_F(HostTest, BasicSuiteOperationsTakeFaultsToo) {
    host.Inject(Fault{"Basic.AcquireSuite", 3, 1});
    // Starts non-null to show that a failed acquire clears the table pointer, unlike the failed
    // GetPath above, which leaves its out value alone.
    const void* table = &host;
    EXPECT_EQ(host.basic()->AcquireSuite("HXGP Layer Suite", 10, &table), 3);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(host.acquisitions(), 0);
}

TEST_F(HostTest, AcquireFaultGivesItsCodeOrANullTable) {
    struct Case {
        AcquireFault kind;
        hx::ErrorCode code;
        hx::ErrorCode expected;
    };
    // An acquire can fail in two ways: with a code, here 42, or with code 0 and a null table. A
    // caller that looks at the code alone would miss the second.
    for (const Case& c : {Case{AcquireFault::NonzeroCode, 42, 42}, Case{AcquireFault::NullTable, 0, 0}}) {
        // Removes the fault of the round before, so that each round sees its own kind only.
        host.ClearFaults();
        host.FailAcquire("HXGP Camera Suite", c.kind, c.code);
        const void* table = &host;
        EXPECT_EQ(host.basic()->AcquireSuite("HXGP Camera Suite", 2, &table), c.expected);
        EXPECT_EQ(table, nullptr);
        // Other suites are not touched.
        EXPECT_EQ(host.basic()->AcquireSuite("HXGP Comp Suite", 9, &table), 0);
        EXPECT_NE(table, nullptr);
        EXPECT_EQ(host.basic()->ReleaseSuite("HXGP Comp Suite", 9), 0);
    }
    // One Comp Suite acquire succeeds in each of the two rounds; the failed Camera Suite acquires
    // are not counted.
    EXPECT_EQ(host.acquisitions(), 2);
}

TEST_F(HostTest, FailedReleaseLeavesTheSuiteHeld) {
    host.FailRelease("HXGP Item Suite", 6);
    const void* table = nullptr;
    ASSERT_EQ(host.basic()->AcquireSuite("HXGP Item Suite", 7, &table), 0);
    // The refused release changes nothing, so one suite is still outstanding and the same release
    // has to be made again once the fault is gone.
    EXPECT_EQ(host.basic()->ReleaseSuite("HXGP Item Suite", 7), 6);
    EXPECT_EQ(host.outstanding().suites, 1);
    host.ClearFaults();
    EXPECT_EQ(host.basic()->ReleaseSuite("HXGP Item Suite", 7), 0);
}

// Besides misspelt names, this covers a known operation with a negative call number, a suite name
// with its version written into it, and a NonzeroCode fault whose code is 0.
TEST_F(HostTest, UnknownNamesAreRefused) {
    EXPECT_THROW(host.Inject(Fault{"Footage.GetPaths", 1, 0}), std::invalid_argument);
    EXPECT_THROW(host.Inject(Fault{"Footage.GetPath", 1, -1}), std::invalid_argument);
    EXPECT_THROW(host.FailAcquire("HXGP Layer Suite 10"), std::invalid_argument);
    EXPECT_THROW(host.FailRelease("Layer"), std::invalid_argument);
    EXPECT_THROW(host.FailAcquire("HXGP Layer Suite", AcquireFault::NonzeroCode, 0), std::invalid_argument);
}

}  // namespace
