// Reporting standard exceptions that reach the module's entry points.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "counters.h"
#include "library/maker_library.h"
#include "standin/library_control.h"

namespace standin::library {
namespace {

void WriteToStderr(const std::string& text, void* /*context*/) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// `sink` is never null: it starts as the stderr writer and SetReportSink puts that back for null,
// so the reporting code calls it without a test.
struct SinkState {
    std::mutex lock;
    ReportSink sink = WriteToStderr;
    void* context = nullptr;
};
SinkState& Sink() {
    static SinkState* state = new SinkState;
    return *state;
}

constexpr const char* kReportPrefix = "Unexpected error: ";

// A separate flag rather than a reserved code value, so that any code, 0 included, can be forced.
std::atomic<bool> gTranslatedCodeSet{false};
std::atomic<std::int32_t> gTranslatedCode{0};

struct MisuseState {
    std::mutex lock;
    MisuseSink sink = nullptr;
    void* context = nullptr;
};
MisuseState& Misuse() {
    static MisuseState* state = new MisuseState;
    return *state;
}

std::atomic<int> gReportThrowCountdown{0};

// True when the armed countdown reaches this call.
bool ReportShouldThrow() {
    int remaining = gReportThrowCountdown.load(std::memory_order_relaxed);
    while (remaining > 0) {
        // A failed exchange reloads `remaining`, so concurrent calls each take their own step.
        // Armed with 3, calls see 3, 2 and 1; the third returns true and leaves 0, which disarms
        // the countdown.
        if (gReportThrowCountdown.compare_exchange_weak(remaining, remaining - 1, std::memory_order_relaxed)) {
            return remaining == 1;
        }
    }
    return false;
}

}  // namespace

void ThrowFromReportOnCall(int nth) { gReportThrowCountdown.store(nth > 0 ? nth : 0, std::memory_order_relaxed); }

ReportSink SetReportSink(ReportSink sink, void* context) {
    SinkState& state = Sink();
    std::lock_guard<std::mutex> guard(state.lock);
    ReportSink previous = state.sink;
    // Null restores the stderr writer and drops the context with it. To put the earlier pair back
    // later, read ReportSinkContext before this call, as only the sink is returned.
    state.sink = sink != nullptr ? sink : WriteToStderr;
    state.context = sink != nullptr ? context : nullptr;
    return previous;
}

void* ReportSinkContext() {
    SinkState& state = Sink();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.context;
}

void SetTranslatedCode(std::int32_t code) {
    gTranslatedCode.store(code, std::memory_order_relaxed);
    // Stored after the code, with release, so a reader that sees the flag set also sees the code.
    gTranslatedCodeSet.store(true, std::memory_order_release);
}

void ClearTranslatedCode() { gTranslatedCodeSet.store(false, std::memory_order_release); }

MisuseSink SetMisuseSink(MisuseSink sink, void* context) {
    MisuseState& state = Misuse();
    std::lock_guard<std::mutex> guard(state.lock);
    MisuseSink previous = state.sink;
    state.sink = sink;
    state.context = sink != nullptr ? context : nullptr;
    return previous;
}

void* MisuseSinkContext() {
    MisuseState& state = Misuse();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.context;
}

namespace detail {

void ReportMisuse(const std::string& what) {
    MisuseSink sink = nullptr;
    void* context = nullptr;
    {
        // The pair is copied under the lock and the sink called after it is released, so a sink
        // may itself call SetMisuseSink without deadlocking on this non-recursive mutex.
        MisuseState& state = Misuse();
        std::lock_guard<std::mutex> guard(state.lock);
        sink = state.sink;
        context = state.context;
    }
    if (sink != nullptr) sink(what, context);
}

}  // namespace detail

}  // namespace standin::library

// Reports "Unexpected error: <what()>" and returns a code by kind. Never throws
// unless told to (ThrowFromReportOnCall): when even the report text cannot be
// built (out of memory) the prefix and what() go straight to stderr, and a
// sink that throws is ignored.
std::int32_t Y_TranslateAndReportException(const std::exception& error) {
    standin::library::detail::CheckThread("Y_TranslateAndReportException");
    using namespace standin::library;
    // Comes before the bump, so a call that throws here is not counted in `reports`.
    if (ReportShouldThrow()) throw std::bad_alloc();
    detail::Bump(detail::Tally().reports);
    // The pointer form of the cast yields null on a mismatch instead of throwing, and it also
    // matches classes derived from bad_alloc.
    const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
    // A code set by SetTranslatedCode wins over both kinds; it changes only the return value, and
    // the report is still made.
    const std::int32_t code = gTranslatedCodeSet.load(std::memory_order_acquire)
                                  ? gTranslatedCode.load(std::memory_order_relaxed)
                              : out_of_memory ? kErrOutOfMemory
                                              : kErrStdException;

    const char* what = error.what();
    if (what == nullptr || *what == '\0') what = "unknown standard exception";

    ReportSink sink = nullptr;
    void* context = nullptr;
    {
        SinkState& state = Sink();
        std::lock_guard<std::mutex> guard(state.lock);
        sink = state.sink;
        context = state.context;
    }
    try {
        const std::string text = std::string(kReportPrefix) + what;
        // The inner try keeps a throwing sink away from the outer handler, which would otherwise
        // print the same report to stderr as well. The outer one is left with failures to build
        // the text.
        try {
            sink(text, context);
        } catch (...) {
            // The report is best effort; the code still goes back to the module.
        }
    } catch (...) {
        // Uses only the two existing C strings, as building another std::string could fail again.
        // The sink is not called on this path.
        std::fprintf(stderr, "%s%s\n", kReportPrefix, what);
    }
    return code;
}
