// The stand-in host's testing part: a Host that logs every suite call with
// its arguments and result, and can make operations fail on purpose.
// Logging costs time and memory on long imports; counters, faults and
// accounting work the same with it off.
#pragma once

#include <string>
#include <vector>

#include "standin/host.h"

namespace standin {

// One logged suite call.
struct Call {
    std::string op;  // "Layer.GetActive", "Basic.AcquireSuite", ...
    // Input arguments as text, out pointers left out: handles by name
    // ("comp#1", "stream#4", see HandleName), texts quoted, doubles shortest,
    // times as value/scale, values as "(x, y, z)"; e.g. "\"HXGP Utility Suite\", 7".
    std::string args;
    ErrorCode result = 0;  // what the operation returned
};

// An injected failure: operation `op` returns `code` on its `nth` call
// counted from the moment the fault is injected (1 = the next call), or on
// every call when nth is 0. A failing operation has no effect: out values are
// left as they were (Basic.AcquireSuite writes a null table), nothing is
// recorded in the project and nothing is allocated, released or disposed.
// With `throws`, the call throws std::runtime_error instead of returning
// (code unused): a standard exception raised inside the module at that point,
// which no real host would throw but which the module must catch.
struct Fault {
    std::string op;
    ErrorCode code;
    int nth = 0;
    bool throws = false;
};

enum class AcquireFault { NonzeroCode, NullTable };

class TestHost : public Host {
public:
    TestHost() {
        Host::SetCallLogging(true);
        current_ = this;
    }
    ~TestHost() { current_ = nullptr; }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    // The current Host when it is a TestHost, else null.
    static TestHost* current() { return current_; }

    // ---- The call log ----
    using Host::calls;
    std::vector<std::string> ops() const { return Host::ops(); }  // calls() names only
    void ClearCalls() { Host::ClearCalls(); }                     // the log only; CallCount keeps counting
    void SetCallLogging(bool on) { Host::SetCallLogging(on); }
    // Calls of one operation since the Host was created, logged or not
    // (std::invalid_argument for a name that is no operation).
    long CallCount(const std::string& op) const { return Host::CallCount(op); }

    // ---- Faults ----
    void Inject(const Fault& fault) { Host::Inject(fault); }
    // Unknown operation or suite names throw std::invalid_argument. Acquire
    // and release faults hold for every version of the suite and every call.
    void FailAcquire(const std::string& suite_name, AcquireFault kind = AcquireFault::NonzeroCode, ErrorCode code = 1) {
        Host::FailAcquire(suite_name, kind, code);
    }
    // A failed release leaves the suite acquired, so it shows as outstanding.
    void FailRelease(const std::string& suite_name, ErrorCode code = 1) { Host::FailRelease(suite_name, code); }
    void ClearFaults() { Host::ClearFaults(); }

private:
    static inline TestHost* current_ = nullptr;
};

}  // namespace standin
