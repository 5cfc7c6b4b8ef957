// What every suite operation does first: find the current Host, count and log
// the call, check that its suite is held, learn whether a fault makes it fail,
// and make the checks of its arguments (Checks) before its rule runs.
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
LayerRec* CameraOf(const Entered& e, const void* layer);  // a layer that is a camera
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

// One call of an operation, from Enter to its rule. The checks run in the
// operation's own order; the first that fails gives the call's answer, and
// the checks after it are neither made nor noted, as an early return would
// leave them. Stop() is the answer when a check failed or a fault is injected;
// 0 lets the rule run.
class Checks {
public:
    template <class ArgsFn>
    Checks(Op op, ArgsFn&& args) : e_(Enter(op, args)), refusal_(e_.h == nullptr ? kErrUnexpectedCall : 0) {}

    // The handle as the operation needs it; null (and the call refused) when
    // it is not.
    ItemRec* Item(const void* item) { return Look(&ItemOf, item); }
    CompRec* CompItem(const void* item) { return Look(&CompItemOf, item); }
    CompRec* Comp(const void* comp) { return Look(&CompOf, comp); }
    FootageRec* Footage(const void* footage) { return Look(&FootageOf, footage); }
    LayerRec* Layer(const void* layer) { return Look(&LayerOf, layer); }
    LayerRec* Camera(const void* layer) { return Look(&CameraOf, layer); }
    OpenStream* Stream(const void* stream) { return Look(&StreamOf, stream); }
    MemRec* Mem(const void* mem) { return Look(&MemOf, mem); }

    // True while the call goes on; a failed `ok` notes `what` and refuses it
    // with `code`.
    bool Need(bool ok, const char* what, ErrorCode code = kErrBadArgument) {
        if (refusal_ == 0 && !Require(e_, ok, what)) refusal_ = code;
        return refusal_ == 0;
    }
    template <class WhatFn>
    bool NeedThat(bool ok, WhatFn&& what, ErrorCode code = kErrBadArgument) {
        if (refusal_ == 0 && !RequireThat(e_, ok, what)) refusal_ = code;
        return refusal_ == 0;
    }
    // Notes `what` when not `ok`; the call goes on all the same.
    void Note(bool ok, const char* what) {
        if (refusal_ == 0) Require(e_, ok, what);
    }
    template <class WhatFn>
    void NoteThat(bool ok, WhatFn&& what) {
        if (refusal_ == 0) RequireThat(e_, ok, what);
    }

    // The answer of a check that failed; 0 while none has.
    ErrorCode Refused() const { return refusal_; }
    // The answer of a check that failed, else the injected fault; 0: run.
    ErrorCode Stop() const { return refusal_ != 0 ? refusal_ : e_.fault; }

    // Only once Refused() or Stop() is 0.
    Host::Impl& host() const { return *e_.h; }
    const Entered& entered() const { return e_; }

private:
    template <class Rec, class Id>
    Rec* Look(Rec* (*find)(const Entered&, Id), Id id) {
        if (refusal_ != 0) return nullptr;
        Rec* rec = find(e_, id);
        if (rec == nullptr) refusal_ = kErrBadHandle;
        return rec;
    }

    const Entered e_;
    ErrorCode refusal_;
};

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
