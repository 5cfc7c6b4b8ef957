// Memory handles: the paths Footage.GetPath hands out, locked, unlocked, freed.
#include <memory>
#include <string>
#include <utility>

#include "operation.h"
#include "suites.h"

namespace standin {

hx::MemH Host::Impl::NewPathHandle(const void* footage, std::int32_t index, const std::u16string& text) {
    MemRec mem;
    mem.id = ++next_mem_id;
    mem.handle = NewMemHandle(mem.id);
    mem.text.reserve(text.size() + 1);
    mem.text.assign(text.begin(), text.end());
    mem.text.push_back(u'\0');
    mem.footage = footage;
    mem.index = index;
    memory.push_back(std::move(mem));
    ++totals.memory_allocated;
    return memory.back().handle;
}

ErrorCode Memory_Free(hx::MemH mem) {
    const Entered e = Enter(Op::MemoryFree, [&](const Host::Impl& h) { return h.Name(mem); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    const MemRec* rec = MemOf(e, mem);
    if (rec == nullptr) return kErrBadHandle;
    if (e.fault != 0) return e.fault;
    RequireThat(e, rec->locks == 0, [&] { return e.h->Name(mem) + " freed while locked"; });
    e.h->FreeMem(mem);
    ++e.h->totals.memory_freed;
    return 0;
}

ErrorCode Memory_Lock(hx::MemH mem, void** ptr) {
    const Entered e = Enter(Op::MemoryLock, [&](const Host::Impl& h) { return h.Name(mem); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    MemRec* rec = MemOf(e, mem);
    if (rec == nullptr) return kErrBadHandle;
    if (!Require(e, ptr != nullptr, "null out pointer")) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    ++rec->locks;
    ++e.h->totals.memory_locks;
    *ptr = rec->text.data();
    return 0;
}

ErrorCode Memory_Unlock(hx::MemH mem) {
    const Entered e = Enter(Op::MemoryUnlock, [&](const Host::Impl& h) { return h.Name(mem); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    MemRec* rec = MemOf(e, mem);
    if (rec == nullptr) return kErrBadHandle;
    if (!RequireThat(e, rec->locks > 0, [&] { return e.h->Name(mem) + " is not locked"; })) return kErrBadArgument;
    if (e.fault != 0) return e.fault;
    --rec->locks;
    ++e.h->totals.memory_unlocks;
    return 0;
}

}  // namespace standin
