// What tests through the stand-in host share: the module binary loaded once
// per process, the call log without the suite traffic, and the end-of-run
// check for a test that runs more than one Host (a fixture gets the same
// check from standin::HostTest).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/gtest_host.h"
#include "standin/test_host.h"

namespace test_support {

// The module binary beside the test. It stays loaded until the process ends,
// so its process-wide state (string table, previous frame) carries over from
// test to test, as it does in a host from command to command.
inline const standin::LoadedModule& TheModule() {
    static const standin::LoadedModule module(standin::DefaultModulePath());
    return module;
}

inline bool IsSuiteTraffic(const standin::Call& call) { return call.op.rfind("Basic.", 0) == 0; }

// The logged operation names, suite acquisition and release left out.
inline std::vector<std::string> HostOps(const standin::TestHost& host) {
    std::vector<std::string> ops;
    for (const standin::Call& call : host.calls())
        if (!IsSuiteTraffic(call)) ops.push_back(call.op);
    return ops;
}

// The same calls with their arguments, as "Op(args)".
inline std::vector<std::string> HostOpsWithArgs(const standin::TestHost& host) {
    std::vector<std::string> ops;
    for (const standin::Call& call : host.calls())
        if (!IsSuiteTraffic(call)) ops.push_back(call.op + "(" + call.args + ")");
    return ops;
}

// The arguments of every logged call of `op`, in order.
inline std::vector<std::string> ArgsOf(const standin::TestHost& host, const std::string& op) {
    std::vector<std::string> args;
    for (const standin::Call& call : host.calls())
        if (call.op == op) args.push_back(call.args);
    return args;
}

// At the end of a run: exactly `left_over` still held (nothing, unless a
// fault made the host refuse a release, free or dispose) and exactly
// `unexpected` calls the host did not expect.
inline void ExpectHostEndsWith(const standin::TestHost& host, const standin::Outstanding& left_over = {},
                               int unexpected = 0) {
    EXPECT_EQ(host.outstanding(), left_over) << host.LeakReport();
    std::string list;
    for (const std::string& line : host.unexpected()) list += "  " + line + "\n";
    EXPECT_EQ(host.unexpected_calls(), unexpected) << "unexpected calls:\n" << list;
}

}  // namespace test_support
