// A stand-in host with one composition, the module's globals pointed at it,
// the string table registered and a SuiteCache for the code under test. Every
// test ends with no suite, memory handle or stream left over and no call the
// host did not expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "globals.h"
#include "maker_library.h"
#include "standin/host.h"
#include "string_table.h"
#include "suite_cache.h"

namespace camera_test {

inline constexpr hx::PluginId kPluginId = 7;

class HostFixture : public ::testing::Test {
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
        if (check_accounting) {
            EXPECT_TRUE(host.outstanding().clean()) << host.LeakReport();
        }
        EXPECT_EQ(host.unexpected_calls(), 0) << Unexpected();
    }

    std::string Unexpected() const {
        std::string text;
        for (const std::string& line : host.unexpected()) text += line + "\n";
        return text;
    }

    // The operations logged so far, suite acquisition and release left out.
    std::vector<std::string> HostOps() const {
        std::vector<std::string> ops;
        for (const std::string& op : host.ops()) {
            if (op.rfind("Basic.", 0) != 0) ops.push_back(op);
        }
        return ops;
    }

    standin::Host host;
    hx::ItemH comp_item = nullptr;
    hx::CompH comp = nullptr;
    std::unique_ptr<SuiteCache> cache;
    bool check_accounting = true;
};

}  // namespace camera_test
