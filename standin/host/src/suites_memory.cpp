// Memory handles: the paths Footage.GetPath hands out, locked, unlocked, freed.
#include <memory>
#include <string>
#include <utility>

#include "operation.h"
#include "suites.h"

namespace standin {

// Makes the handles that carry a path's text, and locks, unlocks and frees them. Each public call
// first tries a short path, taken when PlainHost gives a host and the arguments hold up; otherwise
// it goes through Recorded to its checked twin, which can say what was wrong. Both ways end in
// LockOn, UnlockOn or FreeOn, so lock counts and totals stay the same whichever ran.
hx::MemH Host::Impl::NewPathHandle(const void* footage, std::int32_t index, const std::u16string& text) {
    // The text goes into the spare buffer first (a freed handle's, when there
    // is one), so a failed allocation leaves no half-made handle behind.
    spare_text.reserve(text.size() + 1);
    // The reserve above already covers the text and its terminator, 4 units for a path of 3, so
    // neither this nor the push_back allocates.
    spare_text.assign(text.begin(), text.end());
    spare_text.push_back(u'\0');
    MemRec& mem = memory.emplace_back();
    mem.id = ++next_mem_id;
    mem.handle = NewMemHandle(mem.id);
    // Trading buffers copies nothing and cannot fail.
    mem.text.swap(spare_text);
    mem.footage = footage;
    mem.index = index;
    ++totals.memory_allocated;
    return mem.handle;
}

namespace {

// What a lock, an unlock or a free that passed its checks does, on either path.
void* LockOn(Host::Impl& h, MemRec& rec) {
    // Locks are counted: two locks need two unlocks before the handle is free of them.
    ++rec.locks;
    ++h.totals.memory_locks;
    return rec.text.data();
}
void UnlockOn(Host::Impl& h, MemRec& rec) {
    --rec.locks;
    ++h.totals.memory_unlocks;
}
void FreeOn(Host::Impl& h, MemRec* rec) {
    h.RemoveMem(rec);
    ++h.totals.memory_freed;
}

[[gnu::noinline]] ErrorCode FreeChecked(hx::MemH mem) {
    Checks call(Op::MemoryFree, [&](const Host::Impl& h) { return h.Name(mem); });
    MemRec* rec = call.Mem(mem);
    if (const ErrorCode stop = call.Stop()) return stop;
    // Noted before FreeOn, since both the count and the name come from a record that is about to
    // go. The free goes ahead regardless.
    call.NoteThat(rec->locks == 0, [&] { return call.host().Name(mem) + " freed while locked"; });
    FreeOn(call.host(), rec);
    return 0;
}

[[gnu::noinline]] ErrorCode LockChecked(hx::MemH mem, void** ptr) {
    Checks call(Op::MemoryLock, [&](const Host::Impl& h) { return h.Name(mem); });
    MemRec* rec = call.Mem(mem);
    call.Need(ptr != nullptr, "null out pointer");
    if (const ErrorCode stop = call.Stop()) return stop;
    *ptr = LockOn(call.host(), *rec);
    return 0;
}

[[gnu::noinline]] ErrorCode UnlockChecked(hx::MemH mem) {
    Checks call(Op::MemoryUnlock, [&](const Host::Impl& h) { return h.Name(mem); });
    MemRec* rec = call.Mem(mem);
    // Stop has not run yet, so rec may still be null here. Refusing a count of 0 keeps UnlockOn
    // from going below it.
    call.NeedThat(rec != nullptr && rec->locks > 0, [&] { return call.host().Name(mem) + " is not locked"; });
    if (const ErrorCode stop = call.Stop()) return stop;
    UnlockOn(call.host(), *rec);
    return 0;
}

}  // namespace

ErrorCode Memory_Free(hx::MemH mem) {
    if (Host::Impl* h = PlainHost(Op::MemoryFree)) {
        MemRec* rec = h->FindMem(mem);
        // A handle still locked takes the checked way, where the free is noted.
        if (rec != nullptr && rec->locks == 0) {
            CountPlain(*h, Op::MemoryFree);
            FreeOn(*h, rec);
            return 0;
        }
    }
    return Recorded<&FreeChecked>::Call(mem);
}

ErrorCode Memory_Lock(hx::MemH mem, void** ptr) {
    if (Host::Impl* h = PlainHost(Op::MemoryLock)) {
        MemRec* rec = h->FindMem(mem);
        if (rec != nullptr && ptr != nullptr) {
            CountPlain(*h, Op::MemoryLock);
            *ptr = LockOn(*h, *rec);
            return 0;
        }
    }
    return Recorded<&LockChecked>::Call(mem, ptr);
}

ErrorCode Memory_Unlock(hx::MemH mem) {
    if (Host::Impl* h = PlainHost(Op::MemoryUnlock)) {
        MemRec* rec = h->FindMem(mem);
        if (rec != nullptr && rec->locks > 0) {
            CountPlain(*h, Op::MemoryUnlock);
            UnlockOn(*h, *rec);
            return 0;
        }
    }
    return Recorded<&UnlockChecked>::Call(mem);
}

}  // namespace standin
