// GoogleTest fixture for tests through the stand-in host: a fresh Host per
// test, and at the end of every test no leaked suite, memory handle, lock or
// stream, and no unexpected call. Header-only: the host library itself does
// not depend on GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "standin/test_host.h"

namespace standin {

inline std::ostream& operator<<(std::ostream& out, const Outstanding& o) {
    return out << "{suites " << o.suites << ", memory handles " << o.memory_handles << ", locked " << o.locked_handles
               << ", streams " << o.streams << "}";
}

class HostTest : public ::testing::Test {
protected:
    // For a test whose fault leaves resources held on purpose (a failed
    // release, free or dispose): the end-of-test check expects exactly these.
    void ExpectLeftOver(const Outstanding& expected) { left_over_ = expected; }
    // For a test that provokes unexpected calls on purpose.
    void ExpectUnexpectedCalls(int count) { unexpected_ = count; }

    void TearDown() override { CheckHost(); }

    void CheckHost() {
        if (left_over_) {
            EXPECT_EQ(host.outstanding(), *left_over_) << host.LeakReport();
        } else {
            EXPECT_TRUE(host.LeakReport().empty()) << host.LeakReport();
        }
        std::string list;
        for (const std::string& line : host.unexpected()) list += "  " + line + "\n";
        EXPECT_EQ(host.unexpected_calls(), unexpected_) << "unexpected calls:\n" << list;
    }

    TestHost host;

private:
    std::optional<Outstanding> left_over_;
    int unexpected_ = 0;
};

}  // namespace standin
