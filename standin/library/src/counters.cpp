#include "counters.h"

#include "standin/library_control.h"

namespace standin::library {

namespace detail {
AtomicCounters& Tally() {
    static AtomicCounters* counters = new AtomicCounters;
    return *counters;
}
}  // namespace detail

Counters GetCounters() {
    const detail::AtomicCounters& c = detail::Tally();
    constexpr auto kOrder = std::memory_order_relaxed;
    Counters out;
    out.register_calls = c.register_calls.load(kOrder);
    out.unregister_calls = c.unregister_calls.load(kOrder);
    out.lookup_calls = c.lookup_calls.load(kOrder);
    out.copy_calls = c.copy_calls.load(kOrder);
    out.substring_calls = c.substring_calls.load(kOrder);
    out.utf16_calls = c.utf16_calls.load(kOrder);
    out.reports = c.reports.load(kOrder);
    out.allocations = c.allocations.load(kOrder);
    out.recycles = c.recycles.load(kOrder);
    out.bytes_live = c.bytes_live.load(kOrder);
    out.system_allocations = c.system_allocations.load(kOrder);
    return out;
}

}  // namespace standin::library
