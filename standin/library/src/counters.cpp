/*
 * Keeps process-wide call counts and a list of calls made off one noted thread. GetCounters copies
 * the shared atomic tally into a plain struct. Thread checking runs as a session:
 * NoteCommandThread opens it, CheckThread adds a line for a call from another thread, and
 * TakeForeignCalls closes it and hands the lines over.
 */
#include "counters.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "standin/library_control.h"

namespace standin::library {

namespace {

struct CommandThread {
    std::atomic<bool> noted{false};
    std::thread::id id;  // written before `noted` is set
    std::mutex lock;
    std::vector<std::string> foreign;
};

// Never destroyed, like the counters.
CommandThread& TheCommandThread() {
    static CommandThread* state = new CommandThread;
    return *state;
}

}  // namespace

namespace detail {
AtomicCounters& Tally() {
    static AtomicCounters* counters = new AtomicCounters;
    return *counters;
}

void CheckThread(const char* what) {
    CommandThread& state = TheCommandThread();
    // The acquire load pairs with the release store in NoteCommandThread, so a thread that sees
    // `noted` true also sees the id stored before it.
    if (!state.noted.load(std::memory_order_acquire) || std::this_thread::get_id() == state.id) return;
    std::lock_guard<std::mutex> guard(state.lock);
    state.foreign.push_back(std::string(what) + " called on a thread other than the command's");
}
}  // namespace detail

void NoteCommandThread() {
    CommandThread& state = TheCommandThread();
    state.noted.store(false, std::memory_order_release);
    state.id = std::this_thread::get_id();
    state.noted.store(true, std::memory_order_release);
}

std::vector<std::string> TakeForeignCalls() {
    CommandThread& state = TheCommandThread();
    state.noted.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> guard(state.lock);
    // NoteCommandThread does not clear the list; this exchange does, so lines are handed over
    // once.
    return std::exchange(state.foreign, {});
}

Counters GetCounters() {
    const detail::AtomicCounters& c = detail::Tally();
    // Each load is atomic by itself, but together they are no snapshot: a call running meanwhile
    // may show in one field and not yet in another.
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
