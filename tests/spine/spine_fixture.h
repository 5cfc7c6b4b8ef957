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

#include "../support/host_support.h"
#include "../support/scratch_dir.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/gtest_host.h"
#include "standin/host.h"
#include "standin/library_control.h"

namespace spine {

inline constexpr hx::PluginId kPluginId = 0x2A17;
inline constexpr std::int32_t kCommand = 4216;
inline constexpr hx::ErrorCode kErrMissingSuite = 13;
inline constexpr const char* kMissingSuiteText = "RPF Camera Import Missing suite.";

using test_support::TheModule;

// "\"HXGP Layer Suite\", 10" -> position in the module's fixed release order.
inline const std::map<std::string, int>& ReleaseOrder() {
    static const std::map<std::string, int> order = [] {
        const char* const suites[] = {
            "\"HXGP Layer Suite\", 10",   "\"HXGP Stream Suite\", 8",   "\"HXGP Keyframe Suite\", 4",
            "\"HXGP Comp Suite\", 9",     "\"HXGP Camera Suite\", 2",   "\"HXGP Register Suite\", 6",
            "\"HXGP Item Suite\", 7",     "\"HXGP Memory Suite\", 1",   "\"PF HX App Suite\", 6",
            "\"HXGP Command Suite\", 1",  "\"HXGP Utility Suite\", 7",  "\"HXGP Footage Suite\", 11"};
        std::map<std::string, int> m;
        for (const char* suite : suites) m.emplace(suite, static_cast<int>(m.size()));
        return m;
    }();
    return order;
}

class SpineTest : public standin::HostTest {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(TheModule());
        standin::library::SetRegisterResult(0);
        standin::library::ForceStringFailure(0);
        standin::library::ThrowFromUtf16ConversionOnCall(0);
    }
    void TearDown() override {
        standin::library::SetRegisterResult(0);
        standin::library::ForceStringFailure(0);
        standin::library::ThrowFromUtf16ConversionOnCall(0);
        ExpectSuiteDiscipline();
        standin::HostTest::TearDown();
    }

    hx::ErrorCode Load() { return host.RunEntry(TheModule().entry(), kPluginId); }

    // Loads and then forgets the calls the entry made.
    void LoadQuietly() {
        ASSERT_EQ(Load(), 0);
        host.ClearCalls();
    }

    // Over everything logged: a suite is acquired only while not held (each
    // getter acquires once per call), and every run of releases follows the
    // module's fixed order.
    void ExpectSuiteDiscipline() const {
        std::set<std::string> held;
        int last = -1;
        for (const standin::Call& call : host.calls()) {
            if (call.op == "Basic.AcquireSuite") {
                last = -1;
                if (call.result == 0) {
                    EXPECT_TRUE(held.insert(call.args).second) << "acquired twice: " << call.args;
                }
            } else if (call.op == "Basic.ReleaseSuite") {
                EXPECT_EQ(held.erase(call.args), 1u) << "released while not held: " << call.args;
                const int index = ReleaseOrder().at(call.args);
                EXPECT_GT(index, last) << "released out of order: " << call.args;
                last = index;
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
        : dir_("camlift_spine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_") {}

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
