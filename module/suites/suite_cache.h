// Suites for one call into the module: acquired on first use, released in a
// fixed order when the call ends.
#pragma once

#include "suites/host_suites.h"

using hx::ErrorCode;

inline constexpr ErrorCode kErrMissingSuite = 13;

// A nonzero host result becomes a thrown ErrorCode.
inline void Check(ErrorCode result) {
    if (result != 0) throw result;
}

class SuiteCache {
public:
    // Throws kErrMissingSuite for a null basic suite.
    explicit SuiteCache(const hx::BasicSuite* basic);
    ~SuiteCache();
    SuiteCache(const SuiteCache&) = delete;
    SuiteCache& operator=(const SuiteCache&) = delete;

    // Inline: the import asks for a suite on every host call it makes.
#define HX_SUITE_GETTER(T, N, V) \
    const hx::T& T() { return slot_##T != nullptr ? *slot_##T : Acquire##T(); }
    HX_SUITES(HX_SUITE_GETTER)
#undef HX_SUITE_GETTER

    // Shows the missing-suite message when the Utility suite can be had, then
    // throws kErrMissingSuite.
    [[noreturn]] void ReportMissingSuite();

private:
    template <class Suite>
    const Suite& Get(const Suite*& slot);
#define HX_SUITE_ACQUIRE(T, N, V) const hx::T& Acquire##T();
    HX_SUITES(HX_SUITE_ACQUIRE)
#undef HX_SUITE_ACQUIRE

    const hx::BasicSuite* basic_;
#define HX_SUITE_SLOT(T, N, V) const hx::T* slot_##T = nullptr;
    HX_SUITES(HX_SUITE_SLOT)
#undef HX_SUITE_SLOT
};
