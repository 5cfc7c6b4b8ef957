// The module's suite cache against the host's suites written out by hand: all
// twelve held at once, so any change of a name, a version or the release
// order shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/globals.h"
#include "host_suite_table.h"
#include "standin/gtest_host.h"
#include "suites/suite_cache.h"

namespace spine {
namespace {

std::string Args(const LiteralSuite& suite) {
    return "\"" + std::string(suite.name) + "\", " + std::to_string(suite.version);
}

std::vector<std::string> ArgsOf(const standin::TestHost& host, const std::string& op) {
    std::vector<std::string> out;
    for (const standin::Call& call : host.calls())
        if (call.op == op) out.push_back(call.args);
    return out;
}

using SuiteTableTest = standin::HostTest;

TEST_F(SuiteTableTest, EverySuiteIsAskedForByItsExactNameAndVersionAndReleasedInTheFixedOrder) {
    gBasicSuite = host.basic();
    gPluginId = 7;
    {
        SuiteCache cache(host.basic());
        // Every getter, in an order unlike the release order; the second
        // round comes from the cache.
        for (int round = 0; round < 2; ++round) {
            cache.UtilitySuite7();
            cache.FootageSuite11();
            cache.CommandSuite1();
            cache.AppSuite6();
            cache.MemorySuite1();
            cache.ItemSuite7();
            cache.RegisterSuite6();
            cache.CameraSuite2();
            cache.CompSuite9();
            cache.KeyframeSuite4();
            cache.StreamSuite8();
            cache.LayerSuite10();
        }
        EXPECT_THAT(ArgsOf(host, "Basic.AcquireSuite"),
                    ::testing::ElementsAre("\"HXGP Utility Suite\", 7", "\"HXGP Footage Suite\", 11",
                                           "\"HXGP Command Suite\", 1", "\"PF HX App Suite\", 6",
                                           "\"HXGP Memory Suite\", 1", "\"HXGP Item Suite\", 7",
                                           "\"HXGP Register Suite\", 6", "\"HXGP Camera Suite\", 2",
                                           "\"HXGP Comp Suite\", 9", "\"HXGP Keyframe Suite\", 4",
                                           "\"HXGP Stream Suite\", 8", "\"HXGP Layer Suite\", 10"));
    }
    std::vector<LiteralSuite> order(std::begin(kHostSuites), std::end(kHostSuites));
    std::sort(order.begin(), order.end(),
              [](const LiteralSuite& a, const LiteralSuite& b) { return a.release_position < b.release_position; });
    std::vector<std::string> expected;
    for (const LiteralSuite& suite : order) expected.push_back(Args(suite));
    EXPECT_EQ(ArgsOf(host, "Basic.ReleaseSuite"), expected);
}

}  // namespace
}  // namespace spine
