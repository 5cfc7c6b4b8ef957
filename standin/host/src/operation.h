// What every suite operation does first: find the current Host, count and log
// the call, check that its suite is held, and learn whether a fault makes it
// fail. Plain helpers; each operation spells out its own control flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_impl.h"

namespace standin {

// One call of an operation. `h` is null when no Host exists, or when the call
// comes from another thread than the one the host runs the module on; the
// operation then returns kErrUnexpectedCall at once.
struct Entered {
    Host::Impl* h = nullptr;
    Op op{};
    ErrorCode fault = 0;  // injected code to return instead of running; 0: run
};

// Says on stderr that an operation was called with no Host (no log to put it in).
void NoHost(Op op);
// A call through a suite the module does not hold now is an unexpected call;
// it still runs, as a real host's table would.
void NotHeld(Host::Impl& h, Op op);
inline void CheckHeld(Host::Impl& h, Op op) {
    if (h.suites[static_cast<std::size_t>(SuiteOf(op))].held() <= 0) NotHeld(h, op);
}

// Counts the call, logs it with the text `args(h)` gives (only evaluated
// when the log is on), checks the suite is held, and looks up its fault.
template <class ArgsFn>
Entered Enter(Op op, ArgsFn&& args) {
    Entered e{CurrentImpl(), op, 0};
    if (e.h == nullptr) {
        NoHost(op);
        return e;
    }
    Host::Impl& h = *e.h;
    if (!h.OnModuleThread()) {
        h.ForeignCall(op);
        e.h = nullptr;
        return e;
    }
    ++h.counts[static_cast<std::size_t>(op)];
    if (h.logging) h.calls.push_back(Call{OpName(op), args(static_cast<const Host::Impl&>(h))});
    if (SuiteOf(op) != SuiteId::kNone) CheckHeld(h, op);
    if (!h.faults.empty()) e.fault = h.FaultFor(op);
    return e;
}

// The Host, when a call of `op` needs no log, no fault and no held check;
// null otherwise. The hot operations then take a short path that does what
// their full path does once every check has passed, and leave the rest
// (unknown handles, bad arguments, faults, the log) to the full path, which
// they call as it is when the short path does not apply.
inline Host::Impl* PlainHost(Op op) {
    Host::Impl* const h = CurrentImpl();
    return h != nullptr && ((h->plain_held >> static_cast<unsigned>(SuiteOf(op))) & 1u) && h->OnModuleThread()
               ? h
               : nullptr;
}
// The short path's count of the call, which Enter makes on the full path.
inline void CountPlain(Host::Impl& h, Op op) { ++h.counts[static_cast<std::size_t>(op)]; }

// Records each operation's result in its log entry. Never inlined: the hot
// operations call it from their short path's way out, which must stay free of
// its work.
template <auto F>
struct Recorded;
template <class... A, ErrorCode (*F)(A...)>
struct Recorded<F> {
    [[gnu::noinline]] static ErrorCode Call(A... args) {
        Host::Impl* const h = CurrentImpl();
        if (h == nullptr || !h->logging || !h->OnModuleThread()) return F(args...);
        const std::size_t at = h->calls.size();
        const ErrorCode result = F(args...);
        if (at < h->calls.size()) h->calls[at].result = result;
        return result;
    }
};
template <auto F>
constexpr auto kLogged = &Recorded<F>::Call;

// True when `ok`; otherwise notes an unexpected call saying `what`.
inline bool Require(const Entered& e, bool ok, const char* what) {
    if (!ok) e.h->Unexpected(e.op, what);
    return ok;
}
// As above, with the message built only when it is needed.
template <class WhatFn>
bool RequireThat(const Entered& e, bool ok, WhatFn&& what) {
    if (!ok) e.h->Unexpected(e.op, what());
    return ok;
}

// Lookups that note an unexpected call when the handle is not what the
// operation needs; null then.
ItemRec* ItemOf(const Entered& e, const void* item);
CompRec* CompItemOf(const Entered& e, const void* item);  // an item with a composition behind it
CompRec* CompOf(const Entered& e, const void* comp);
FootageRec* FootageOf(const Entered& e, const void* footage);
LayerRec* LayerOf(const Entered& e, const void* layer);
// Note the unknown handle; null.
std::nullptr_t UnknownStream(const Entered& e, const void* stream);
std::nullptr_t UnknownMem(const Entered& e, const void* mem);
inline OpenStream* StreamOf(const Entered& e, const void* stream) {
    OpenStream* open = e.h->FindStream(stream);
    return open != nullptr ? open : UnknownStream(e, stream);
}
inline MemRec* MemOf(const Entered& e, const void* mem) {
    MemRec* rec = e.h->FindMem(mem);
    return rec != nullptr ? rec : UnknownMem(e, mem);
}

// ---- The call log's texts (built only while the log is on) ----
std::string Quote(const char* text);
std::string Num(double value);
std::string PtrText(const void* p);
std::string HookText(const void* fn);
std::string Hex(std::uint32_t value);
std::string PointText(const hx::FloatPoint& point);
std::string TimeText(const hx::KeyTime* time);
// A stream value as the stream's dimensions show it: "(x)" or "(x, y, z)".
std::string ValueText(const hx::StreamValue* value, std::int32_t stream);

template <class... Rest>
std::string Join(std::string first, const Rest&... rest) {
    ((first += ", ", first += rest), ...);
    return first;
}

// The first three doubles of a value area, as they stand.
std::vector<double> ValueOf(const hx::StreamValue& value);

}  // namespace standin
