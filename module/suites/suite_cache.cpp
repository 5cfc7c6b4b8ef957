/*
 * Keeps one slot per suite listed in HX_SUITES and fills it from the basic suite on first request;
 * the inline getters in the header come here only while a slot is null. The destructor gives back
 * the filled slots. A failed acquire ends in ReportMissingSuite, which throws.
 */
#include "suites/suite_cache.h"

#include "plugin/globals.h"
#include "strings/string_table.h"

SuiteCache::SuiteCache(const hx::BasicSuite* basic) : basic_(basic) {
    // This throws, so with a null basic_ construction never completes and the destructor does not
    // run.
    if (basic_ == nullptr) ReportMissingSuite();
}

SuiteCache::~SuiteCache() {
    // Fixed order, results ignored: one failing release must not keep the rest.
#define HX_SUITE_RELEASE(T, N, V) \
    if (slot_##T != nullptr) basic_->ReleaseSuite(N, V);
    HX_SUITES(HX_SUITE_RELEASE)
#undef HX_SUITE_RELEASE
}

template <class Suite>
const Suite& SuiteCache::Get(const Suite*& slot) {
    if (slot == nullptr) {
        const void* table = nullptr;
        const ErrorCode result = basic_->AcquireSuite(hx::SuiteName<Suite>::kName,
                                                      hx::SuiteName<Suite>::kVersion, &table);
        // Tested before the slot is written, so a failed acquire leaves it null.
        if (result != 0 || table == nullptr) ReportMissingSuite();
        slot = static_cast<const Suite*>(table);
    }
    return *slot;
}

#define HX_SUITE_GETTER_DEF(T, N, V) \
    const hx::T& SuiteCache::Acquire##T() { return Get(slot_##T); }
HX_SUITES(HX_SUITE_GETTER_DEF)
#undef HX_SUITE_GETTER_DEF

void SuiteCache::ReportMissingSuite() {
    using Utility = hx::UtilitySuite7;
    // Acquires directly, because Get would come back here on failure and recurse without end.
    if (slot_UtilitySuite7 == nullptr && basic_ != nullptr) {
        const void* table = nullptr;
        const ErrorCode result = basic_->AcquireSuite(hx::SuiteName<Utility>::kName,
                                                      hx::SuiteName<Utility>::kVersion, &table);
        if (result == 0 && table != nullptr)
            slot_UtilitySuite7 = static_cast<const Utility*>(table);
    }
    if (slot_UtilitySuite7 != nullptr) {
        slot_UtilitySuite7->ShowMessage(gPluginId, LookupString(StrMissingSuite));
    }
    throw kErrMissingSuite;
}
