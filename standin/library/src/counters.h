// Call counters shared by the library's translation units. Atomics, so a
// benchmark or a host that calls from several threads still gets exact figures.
#pragma once

#include <atomic>
#include <string>

namespace standin::library::detail {

struct AtomicCounters {
    std::atomic<long> register_calls{0};
    std::atomic<long> unregister_calls{0};
    std::atomic<long> lookup_calls{0};
    std::atomic<long> copy_calls{0};
    std::atomic<long> substring_calls{0};
    std::atomic<long> utf16_calls{0};
    std::atomic<long> reports{0};
    std::atomic<long> allocations{0};
    std::atomic<long> recycles{0};
    std::atomic<long> bytes_live{0};
    std::atomic<long> system_allocations{0};
};

// Never destroyed: module strings may be freed by static destructors that run
// after ours.
AtomicCounters& Tally();

// Tells the misuse sink, if any, of a call a real library would suffer.
void ReportMisuse(const std::string& what);

// Keeps a call of `what` made on another thread than the one a host noted as
// the command's (NoteCommandThread); nothing while none is noted.
void CheckThread(const char* what);

inline void Bump(std::atomic<long>& counter, long by = 1) { counter.fetch_add(by, std::memory_order_relaxed); }

}  // namespace standin::library::detail
