// The helpers every suite operation starts with.
#include "operation.h"

#include <cstdio>

namespace standin {

// Only prints. Enter calls it and leaves `h` null, which Checks turns into kErrUnexpectedCall.
void NoHost(Op op) { std::fprintf(stderr, "stand-in host: %s called while no Host exists\n", OpName(op)); }

// Notes the call without refusing it. The name and version come from the static suite entry, so
// the message can be built even if the module never acquired that suite.
void NotHeld(Host::Impl& h, Op op) {
    const SuiteEntry& entry = Suite(SuiteOf(op));
    h.Unexpected(op, "called through " + Quote(entry.name) + " " + std::to_string(entry.version) +
                         ", which the module does not hold");
}

ItemRec* ItemOf(const Entered& e, const void* item) {
    ItemRec* rec = e.h->FindItem(item);
    if (rec == nullptr) e.h->Unexpected(e.op, "unknown item " + e.h->Name(item));
    return rec;
}

// Refuses unknown items and known items without a composition with the same message. The pointer
// returned is still owned by the item's record.
CompRec* CompItemOf(const Entered& e, const void* item) {
    ItemRec* rec = e.h->FindItem(item);
    if (rec == nullptr || !rec->comp) {
        e.h->Unexpected(e.op, "not a composition item: " + e.h->Name(item));
        return nullptr;
    }
    return rec->comp.get();
}

CompRec* CompOf(const Entered& e, const void* comp) {
    CompRec* rec = e.h->FindComp(comp);
    if (rec == nullptr) e.h->Unexpected(e.op, "unknown composition " + e.h->Name(comp));
    return rec;
}

FootageRec* FootageOf(const Entered& e, const void* footage) {
    FootageRec* rec = e.h->FindFootage(footage);
    if (rec == nullptr) e.h->Unexpected(e.op, "unknown footage " + e.h->Name(footage));
    return rec;
}

LayerRec* LayerOf(const Entered& e, const void* layer) {
    LayerRec* rec = e.h->FindLayer(layer);
    if (rec == nullptr) e.h->Unexpected(e.op, "unknown layer " + e.h->Name(layer));
    return rec;
}

// A known layer that is no camera is refused just like an unknown one.
LayerRec* CameraOf(const Entered& e, const void* layer) {
    LayerRec* rec = e.h->FindLayer(layer);
    if (rec == nullptr || !rec->layer.is_camera) {
        e.h->Unexpected(e.op, "not a camera layer: " + e.h->Name(layer));
        return nullptr;
    }
    return rec;
}

// Returning nullptr_t lets StreamOf use this call as the other branch of a conditional whose first
// branch is a pointer.
std::nullptr_t UnknownStream(const Entered& e, const void* stream) {
    e.h->Unexpected(e.op, "unknown or disposed stream " + e.h->Name(stream));
    return nullptr;
}

std::nullptr_t UnknownMem(const Entered& e, const void* mem) {
    e.h->Unexpected(e.op, "unknown or freed memory handle " + e.h->Name(mem));
    return nullptr;
}

}  // namespace standin
