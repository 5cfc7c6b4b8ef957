// A stand-in host with one composition, the module's globals pointed at it,
// the string table registered and a SuiteCache for the code under test. Every
// test ends with no suite, memory handle or stream left over (or exactly those
// it expects) and no call the host did not expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/host_support.h"
#include "plugin/globals.h"
#include "library/maker_library.h"
#include "standin/gtest_host.h"
#include "standin/test_host.h"
#include "strings/string_table.h"
#include "suites/suite_cache.h"

namespace camera_test {

inline constexpr hx::PluginId kPluginId = 7;

class HostFixture : public standin::HostTest {
protected:
    void SetUp() override {
        gBasicSuite = host.basic();
        gPluginId = kPluginId;
        ASSERT_EQ(Y_ZRegisterLStrCache(&gStringTable, 0), 0);
        comp_item = host.AddComposition();
        comp = host.comp_handle(comp_item);
        cache = std::make_unique<SuiteCache>(host.basic());
    }

    void TearDown() override {
        cache.reset();
        Y_ZUnregisterLStrCache(&gStringTable);
        standin::HostTest::TearDown();
    }

    std::vector<std::string> HostOps() const { return test_support::HostOps(host); }

    hx::ItemH comp_item = nullptr;
    hx::CompH comp = nullptr;
    std::unique_ptr<SuiteCache> cache;
};

}  // namespace camera_test
