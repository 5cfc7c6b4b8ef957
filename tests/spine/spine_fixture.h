// The module binary, loaded once per process (the module's process-wide
// state, gPreviousDecomp among it, lives as long as that), and a fresh
// stand-in host for every test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/host_support.h"
#include "support/scratch_dir.h"
#include "host_suite_table.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/gtest_host.h"
#include "standin/test_host.h"
#include "standin/library_control.h"

namespace spine {

inline constexpr hx::PluginId kPluginId = 0x2A17;
inline constexpr std::int32_t kCommand = 4216;
inline constexpr hx::ErrorCode kErrMissingSuite = 13;
inline constexpr const char* kMissingSuiteText = "RPF Camera Import Missing suite.";

using test_support::TheModule;

class SpineTest : public standin::HostTest {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(TheModule());
        standin::library::SetRegisterResult(0);
        standin::library::ForceStringFailure(0);
        standin::library::ThrowFromUtf16ConversionOnCall(0);
        standin::library::ClearTranslatedCode();
    }
    void TearDown() override {
        standin::library::SetRegisterResult(0);
        standin::library::ForceStringFailure(0);
        standin::library::ThrowFromUtf16ConversionOnCall(0);
        standin::library::ClearTranslatedCode();
        ExpectSuiteDiscipline();
        standin::HostTest::TearDown();
    }

    hx::ErrorCode Load() { return host.RunEntry(TheModule().entry(), kPluginId); }

    // Loads and then forgets the calls the entry made.
    void LoadQuietly() {
        ASSERT_EQ(Load(), 0);
        host.ClearCalls();
    }

    // Over everything logged: every suite asked for and released is one of
    // the host's suites by exact name and version, a suite is acquired only
    // while not held (each getter acquires once per call), and every run of
    // releases follows the fixed release order.
    void ExpectSuiteDiscipline() const {
        std::set<std::string> held;
        int last = -1;
        for (const standin::Call& call : host.calls()) {
            if (call.op == "Basic.AcquireSuite") {
                last = -1;
                EXPECT_NE(FindLiteralSuite(call.args), nullptr) << "asked for a suite the host has not: " << call.args;
                if (call.result == 0) {
                    EXPECT_TRUE(held.insert(call.args).second) << "acquired twice: " << call.args;
                }
            } else if (call.op == "Basic.ReleaseSuite") {
                EXPECT_EQ(held.erase(call.args), 1u) << "released while not held: " << call.args;
                const LiteralSuite* suite = FindLiteralSuite(call.args);
                if (suite == nullptr) {
                    ADD_FAILURE() << "released a suite the host has not: " << call.args;
                    continue;
                }
                EXPECT_GT(suite->release_position, last) << "released out of order: " << call.args;
                last = suite->release_position;
            } else {
                last = -1;
            }
        }
    }

    // Operations between (and without) the suite traffic, with their arguments.
    std::vector<std::string> HostOps() const { return test_support::HostOpsWithArgs(host); }
    std::vector<std::string> Acquired() const { return test_support::ArgsOf(host, "Basic.AcquireSuite"); }
    std::vector<std::string> Released() const { return test_support::ArgsOf(host, "Basic.ReleaseSuite"); }
};

// A folder of frame files for one test, removed afterwards.
class FrameFolder {
public:
    FrameFolder()
        : dir_("camlift_spine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_") {}

    std::u16string Write(const std::string& name, const rpfwriter::FrameDesc& desc) const {
        const std::filesystem::path path = dir_.path() / name;
        rpfwriter::WriteRpfFile(path, desc);
        return path.u16string();
    }
    std::u16string Missing(const std::string& name) const { return (dir_.path() / name).u16string(); }

private:
    test_support::ScratchDir dir_;
};

}  // namespace spine
