// The basic suite and the twelve suites: free functions over the current Host.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host_impl.h"

namespace standin {

namespace {

// Expands the operation list to its names alone, in list order. OpName and FindOp treat an Op
// value as an index here, so the enum has to follow the same order.
const char* const kOpNames[] = {
#define STANDIN_OP_NAME(E, N) N,
    STANDIN_HOST_OPS(STANDIN_OP_NAME)
#undef STANDIN_OP_NAME
};
// Catches a difference in length between the names and the enum, but not a difference in order.
static_assert(sizeof kOpNames / sizeof kOpNames[0] == kOpCount);

// Returns the error code so that STANDIN_ENTER can report and leave in a single statement. It
// prints to stderr because the log belongs to a Host.
ErrorCode NoHost(Op op) {
    std::fprintf(stderr, "stand-in host: %s called while no Host exists\n", OpName(op));
    return kErrUnexpectedCall;
}

using std::to_string;

// Puts ", " between parts, so Join("7", "null") gives "7, null". Later parts only need to be
// appendable to a string, which is why a char array such as flag_text also works.
template <class... Rest>
std::string Join(const std::string& first, const Rest&... rest) {
    std::string out = first;
    ((out += ", ", out += rest), ...);
    return out;
}

// Records only whether a hook was given, so the log text does not vary with the address the module
// was loaded at.
std::string Hook(const void* fn) { return fn != nullptr ? "hook" : "null"; }

// The first three doubles of the value area, as they stand.
std::vector<double> ValueOf(const hx::StreamValue& value) {
    // Always reads three doubles, even for a one-dimensional stream, so the value area must have
    // room for all three.
    std::vector<double> out(3, 0.0);
    std::memcpy(out.data(), value.val.raw, sizeof(double) * 3);
    return out;
}

// The stream number decides how many numbers are shown: stream 3 gives "(x)", stream 1 gives "(x,
// y, z)". A null value is checked first because the log text is built before the arguments are
// validated.
std::string ValueText(const hx::StreamValue* value, std::int32_t stream) {
    if (value == nullptr) return "null";
    const std::vector<double> v = ValueOf(*value);
    if (StreamDimensions(stream) == 1) return "(" + Num(v[0]) + ")";
    return "(" + Num(v[0]) + ", " + Num(v[1]) + ", " + Num(v[2]) + ")";
}

// Exact order of two times: value/scale compared as value_a * scale_b against
// value_b * scale_a, which fits in 64 bits for 32-bit values and scales.
bool Earlier(const hx::KeyTime& a, const hx::KeyTime& b) {
    // For 1/30 against 1/24 it compares 1 * 24 with 1 * 30, and 24 < 30 makes the first earlier.
    // Times such as 1/30 and 2/60 come out equal, which no rounded division could promise. A scale
    // of 0 would break the ordering, so Keyframe_Insert turns it away first.
    return static_cast<std::int64_t>(a.value) * static_cast<std::int64_t>(b.scale) <
           static_cast<std::int64_t>(b.value) * static_cast<std::int64_t>(a.scale);
}

// Opens the call: count, log, fault. Declares h (the Impl) and fault.
#define STANDIN_ENTER(OP, ...)                                                   \
    Host::Impl* const h = CurrentImpl();                                         \
    if (h == nullptr) return NoHost(Op::OP);                                     \
    const ErrorCode fault = h->Begin(Op::OP, [&]() -> std::string { return __VA_ARGS__; }); \
    [[maybe_unused]] constexpr Op kOp = Op::OP

// Uses `h` and `kOp`, so it must come after STANDIN_ENTER in the same function. WHAT is evaluated
// only on failure. Operations place these checks before they return an injected fault, so a bad
// argument is reported even when the call was going to fail anyway.
#define STANDIN_REQUIRE(COND, WHAT, CODE) \
    if (!(COND)) {                        \
        h->Unexpected(kOp, WHAT);         \
        return CODE;                      \
    }

// ---- Basic ----

ErrorCode Basic_AcquireSuite(const char* name, std::int32_t version, const void** table) {
    // Four outcomes are tried in order: a bad argument, a fault set for the operation, a fault set
    // for this suite name, and last the real lookup. Only the lookup can raise the held count.
    STANDIN_ENTER(BasicAcquireSuite, Join(Quote(name), to_string(version)));
    STANDIN_REQUIRE(name != nullptr, "null suite name", kErrBadArgument);
    STANDIN_REQUIRE(table != nullptr, "null out table", kErrBadArgument);
    if (fault != 0) {
        *table = nullptr;
        return fault;
    }
    // Keyed by name alone, so a forced outcome applies to every version of the suite.
    const auto forced = h->acquire_faults.find(name);
    if (forced != h->acquire_faults.end()) {
        *table = nullptr;
        // NullTable reports success while handing out no table, which exercises a module that
        // checks only the code. The other kind returns its stored error code.
        return forced->second.first == AcquireFault::NullTable ? 0 : forced->second.second;
    }
    // Written out before the test, so a failed lookup also leaves the caller with a null table.
    const void* found = SuiteTable(name, version);
    *table = found;
    if (found == nullptr) return kErrNoSuchSuite;
    // `first` counts acquisitions and `second` releases of this name and version. The suite is
    // held while first exceeds second, so acquiring twice requires releasing twice.
    ++h->suites[{name, version}].first;
    ++h->totals.suites_acquired;
    return 0;
}

ErrorCode Basic_ReleaseSuite(const char* name, std::int32_t version) {
    // Releases one acquisition. Only the counters change: the tables are static, so a pointer the
    // module kept still points at a valid table.
    STANDIN_ENTER(BasicReleaseSuite, Join(Quote(name), to_string(version)));
    STANDIN_REQUIRE(name != nullptr, "null suite name", kErrBadArgument);
    const auto held = h->suites.find({name, version});
    // Covers a pair that was never acquired as well as one already released as often as it was
    // acquired.
    STANDIN_REQUIRE(held != h->suites.end() && held->second.first > held->second.second,
                    "release of " + Quote(name) + " " + to_string(version) + ", which is not held",
                    kErrBadArgument);
    // Both kinds of failure return before the counters move, so after a failed release the suite
    // still counts as held.
    if (fault != 0) return fault;
    const auto forced = h->release_faults.find(name);
    if (forced != h->release_faults.end()) return forced->second;
    ++held->second.second;
    ++h->totals.suites_released;
    return 0;
}

// ---- Command ----

ErrorCode Command_AddToMenu(std::int32_t command, const char* name, std::int32_t menu_id, std::int32_t position) {
    STANDIN_ENTER(CommandAddToMenu, Join(to_string(command), Quote(name), to_string(menu_id), to_string(position)));
    STANDIN_REQUIRE(name != nullptr, "null command name", kErrBadArgument);
    if (fault != 0) return fault;
    // Entries are kept in call order and without a check for duplicates, so adding the same
    // command twice gives two entries.
    h->menu.push_back(MenuEntry{command, name, menu_id, position});
    return 0;
}

ErrorCode Command_Enable(std::int32_t command) {
    STANDIN_ENTER(CommandEnable, to_string(command));
    if (fault != 0) return fault;
    // A list and not a set: enabling one command three times leaves three entries.
    h->enabled.push_back(command);
    return 0;
}

// ---- Register ----

ErrorCode Register_CommandHook(hx::PluginId id, std::int32_t priority, std::int32_t command, hx::CommandHookFn hook,
                               void* refcon) {
    STANDIN_ENTER(RegisterCommandHook, Join(to_string(id), to_string(priority), to_string(command),
                                            Hook(reinterpret_cast<const void*>(hook)), PtrText(refcon)));
    STANDIN_REQUIRE(hook != nullptr, "null hook", kErrBadArgument);
    if (fault != 0) return fault;
    // There is one command hook per Host, so a later registration replaces the earlier one
    // together with its priority, number and refcon.
    h->hooks.command = hook;
    h->hooks.command_priority = priority;
    h->hooks.command_number = command;
    h->hooks.command_refcon = refcon;
    // Unlike the hook itself, the ids pile up, one for each successful registration of any of the
    // three kinds. This allows a check that the module passed the same id throughout.
    h->hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UpdateMenuHook(hx::PluginId id, hx::UpdateMenuHookFn hook, void* refcon) {
    STANDIN_ENTER(RegisterUpdateMenuHook,
                  Join(to_string(id), Hook(reinterpret_cast<const void*>(hook)), PtrText(refcon)));
    STANDIN_REQUIRE(hook != nullptr, "null hook", kErrBadArgument);
    if (fault != 0) return fault;
    // Replaces any earlier menu hook. The refcon is stored beside it because the two belong to the
    // same registration.
    h->hooks.update_menu = hook;
    h->hooks.update_menu_refcon = refcon;
    h->hooks.plugin_ids.push_back(id);
    return 0;
}

ErrorCode Register_UnloadHook(hx::PluginId id, hx::UnloadHookFn hook, void* refcon) {
    STANDIN_ENTER(RegisterUnloadHook, Join(to_string(id), Hook(reinterpret_cast<const void*>(hook)), PtrText(refcon)));
    STANDIN_REQUIRE(hook != nullptr, "null hook", kErrBadArgument);
    if (fault != 0) return fault;
    // The same replacing rule holds for the unload hook. A null hook is refused above, so
    // registering cannot be used to clear one.
    h->hooks.unload = hook;
    h->hooks.unload_refcon = refcon;
    h->hooks.plugin_ids.push_back(id);
    return 0;
}

// ---- Utility ----

ErrorCode Utility_ShowMessage(hx::PluginId id, const char* text) {
    STANDIN_ENTER(UtilityShowMessage, Join(to_string(id), Quote(text)));
    STANDIN_REQUIRE(text != nullptr, "null text", kErrBadArgument);
    if (fault != 0) return fault;
    // Nothing is displayed; the message is added to the Host's list, in call order.
    h->alerts.emplace_back(text);
    return 0;
}

// ---- Item ----

ErrorCode Item_GetActive(hx::ItemH* item) {
    // Takes no handle, so the log entry has no arguments. The out pointer is written only on
    // success, as in the other getters.
    STANDIN_ENTER(ItemGetActive, std::string());
    STANDIN_REQUIRE(item != nullptr, "null out item", kErrBadArgument);
    if (fault != 0) return fault;
    *item = reinterpret_cast<hx::ItemH>(h->active_item);
    return 0;
}

ErrorCode Item_GetType(hx::ItemH item, std::int16_t* type) {
    STANDIN_ENTER(ItemGetType, h->Name(item));
    // The handle is looked up before the out pointer is checked, so a call with both wrong is
    // answered with kErrBadHandle.
    const ItemRec* rec = h->FindItem(item);
    STANDIN_REQUIRE(rec != nullptr, "unknown item " + h->Name(item), kErrBadHandle);
    STANDIN_REQUIRE(type != nullptr, "null out type", kErrBadArgument);
    if (fault != 0) return fault;
    *type = rec->type;
    return 0;
}

ErrorCode Item_GetDimensions(hx::ItemH item, std::int32_t* width, std::int32_t* height) {
    STANDIN_ENTER(ItemGetDimensions, h->Name(item));
    const ItemRec* rec = h->FindItem(item);
    // Only an item with a composition behind it has dimensions here. The record is tested first,
    // because `rec->comp` cannot be read through a null pointer.
    STANDIN_REQUIRE(rec != nullptr && rec->comp, "not a composition item: " + h->Name(item), kErrBadHandle);
    STANDIN_REQUIRE(width != nullptr && height != nullptr, "null out width or height", kErrBadArgument);
    if (fault != 0) return fault;
    *width = rec->comp->desc.width;
    *height = rec->comp->desc.height;
    return 0;
}

ErrorCode Item_GetPixelAspect(hx::ItemH item, hx::Ratio* ratio) {
    STANDIN_ENTER(ItemGetPixelAspect, h->Name(item));
    const ItemRec* rec = h->FindItem(item);
    // Pixel aspect also comes from the composition's description, so a known item of another kind
    // is refused like an unknown one.
    STANDIN_REQUIRE(rec != nullptr && rec->comp, "not a composition item: " + h->Name(item), kErrBadHandle);
    STANDIN_REQUIRE(ratio != nullptr, "null out ratio", kErrBadArgument);
    if (fault != 0) return fault;
    *ratio = rec->comp->desc.pixel_aspect;
    return 0;
}

// ---- Layer ----

ErrorCode Layer_GetActive(hx::LayerH* layer) {
    STANDIN_ENTER(LayerGetActive, std::string());
    STANDIN_REQUIRE(layer != nullptr, "null out layer", kErrBadArgument);
    if (fault != 0) return fault;
    *layer = reinterpret_cast<hx::LayerH>(h->active_layer);
    return 0;
}

ErrorCode Layer_GetSourceItem(hx::LayerH layer, hx::ItemH* item) {
    STANDIN_ENTER(LayerGetSourceItem, h->Name(layer));
    // The source is read from the layer's own record and handed out as it stands, without a check
    // that the item is known.
    const LayerRec* rec = h->FindLayer(layer);
    STANDIN_REQUIRE(rec != nullptr, "unknown layer " + h->Name(layer), kErrBadHandle);
    STANDIN_REQUIRE(item != nullptr, "null out item", kErrBadArgument);
    if (fault != 0) return fault;
    *item = rec->layer.source;
    return 0;
}

ErrorCode Layer_SetFlag(hx::LayerH layer, std::uint32_t flag, unsigned char value) {
    // Sixteen bytes are ample: "0x", at most eight hex digits and the terminator take 11. The text
    // is formatted before STANDIN_ENTER because the log arguments refer to it.
    char flag_text[16];
    std::snprintf(flag_text, sizeof flag_text, "0x%X", flag);
    STANDIN_ENTER(LayerSetFlag, Join(h->Name(layer), flag_text, to_string(value)));
    LayerRec* rec = h->FindLayer(layer);
    STANDIN_REQUIRE(rec != nullptr, "unknown layer " + h->Name(layer), kErrBadHandle);
    if (fault != 0) return fault;
    // Any nonzero byte is stored as true. The flag value itself is the key, so a combined mask
    // such as 0x3 gets its own entry and does not touch those of 0x1 and 0x2.
    rec->layer.flags[flag] = value != 0;
    return 0;
}

ErrorCode Layer_GetObjectType(hx::LayerH layer, std::int32_t* type) {
    STANDIN_ENTER(LayerGetObjectType, h->Name(layer));
    const LayerRec* rec = h->FindLayer(layer);
    STANDIN_REQUIRE(rec != nullptr, "unknown layer " + h->Name(layer), kErrBadHandle);
    STANDIN_REQUIRE(type != nullptr, "null out type", kErrBadArgument);
    if (fault != 0) return fault;
    *type = rec->layer.object_type;
    return 0;
}

// ---- Footage ----

ErrorCode Footage_FromItem(hx::ItemH item, hx::FootageH* footage) {
    // An item without footage is no error: the call returns 0 with a null footage handle. A
    // non-null handle is the address of a record the item keeps owning.
    STANDIN_ENTER(FootageFromItem, h->Name(item));
    const ItemRec* rec = h->FindItem(item);
    STANDIN_REQUIRE(rec != nullptr, "unknown item " + h->Name(item), kErrBadHandle);
    STANDIN_REQUIRE(footage != nullptr, "null out footage", kErrBadArgument);
    if (fault != 0) return fault;
    *footage = reinterpret_cast<hx::FootageH>(rec->footage.get());
    return 0;
}

ErrorCode Footage_GetFileCount(hx::FootageH footage, std::int32_t* count, std::int32_t* other) {
    // A file count set in the description overrides the number of paths. With a count of 5 and two
    // paths the module is told 5, and Footage_GetPath then fails for indexes 2 to 4.
    STANDIN_ENTER(FootageGetFileCount, Join(h->Name(footage), PtrText(other)));
    const FootageRec* rec = h->FindFootage(footage);
    STANDIN_REQUIRE(rec != nullptr, "unknown footage " + h->Name(footage), kErrBadHandle);
    STANDIN_REQUIRE(count != nullptr, "null out count", kErrBadArgument);
    // The third argument is always null from this module; anything else is
    // noted, and the count is given all the same.
    if (other != nullptr) h->Unexpected(kOp, "third argument not null");
    if (fault != 0) return fault;
    *count = rec->desc.file_count ? *rec->desc.file_count : static_cast<std::int32_t>(rec->desc.paths.size());
    return 0;
}

ErrorCode Footage_GetPath(hx::FootageH footage, std::int32_t index, std::int32_t which, hx::MemH* path) {
    // Hands the path over in a new memory block, which the module has to release through
    // Memory_Free. Asking twice for the same path gives two separate blocks.
    STANDIN_ENTER(FootageGetPath, Join(h->Name(footage), to_string(index), to_string(which)));
    const FootageRec* rec = h->FindFootage(footage);
    STANDIN_REQUIRE(rec != nullptr, "unknown footage " + h->Name(footage), kErrBadHandle);
    STANDIN_REQUIRE(path != nullptr, "null out memory handle", kErrBadArgument);
    // Noted but not refused, so the call goes on and returns the path.
    if (which != 0) h->Unexpected(kOp, "third argument " + to_string(which) + ", not 0");
    if (fault != 0) return fault;
    // A file count set above the number of paths reaches here: no such file.
    if (index < 0 || static_cast<std::size_t>(index) >= rec->desc.paths.size()) return kErrBadArgument;
    auto mem = std::make_unique<MemRec>();
    mem->id = ++h->next_mem_id;
    const std::u16string& text = rec->desc.paths[static_cast<std::size_t>(index)];
    // Leaves room for the terminator, so the push_back below needs no second allocation.
    mem->text.reserve(text.size() + 1);
    mem->text.assign(text.begin(), text.end());
    // The module receives no length from Memory_Lock, so the terminator is its only way to find
    // the end.
    mem->text.push_back(u'\0');
    mem->footage = footage;
    mem->index = index;
    // The handle must be made before the next line moves `mem` into the map, since `mem` is null
    // from then on.
    const hx::MemH handle = h->NewMemHandle(mem->id);
    h->memory.emplace(handle, std::move(mem));
    ++h->totals.memory_allocated;
    *path = handle;
    return 0;
}

ErrorCode Footage_GetSignature(hx::FootageH footage, std::uint32_t* signature) {
    STANDIN_ENTER(FootageGetSignature, h->Name(footage));
    const FootageRec* rec = h->FindFootage(footage);
    STANDIN_REQUIRE(rec != nullptr, "unknown footage " + h->Name(footage), kErrBadHandle);
    STANDIN_REQUIRE(signature != nullptr, "null out signature", kErrBadArgument);
    if (fault != 0) return fault;
    *signature = rec->desc.signature;
    return 0;
}

// ---- Comp ----

ErrorCode Comp_FromItem(hx::ItemH item, hx::CompH* comp) {
    // Works like Footage_FromItem: an item that is no composition gives a null handle and a result
    // of 0, and only an unknown item is an error.
    STANDIN_ENTER(CompFromItem, h->Name(item));
    const ItemRec* rec = h->FindItem(item);
    STANDIN_REQUIRE(rec != nullptr, "unknown item " + h->Name(item), kErrBadHandle);
    STANDIN_REQUIRE(comp != nullptr, "null out composition", kErrBadArgument);
    if (fault != 0) return fault;
    *comp = reinterpret_cast<hx::CompH>(rec->comp.get());
    return 0;
}

ErrorCode Comp_ToItem(hx::CompH comp, hx::ItemH* item) {
    // The way back from Comp_FromItem, through the item pointer kept in the composition's record.
    STANDIN_ENTER(CompToItem, h->Name(comp));
    const CompRec* rec = h->FindComp(comp);
    STANDIN_REQUIRE(rec != nullptr, "unknown composition " + h->Name(comp), kErrBadHandle);
    STANDIN_REQUIRE(item != nullptr, "null out item", kErrBadArgument);
    if (fault != 0) return fault;
    *item = reinterpret_cast<hx::ItemH>(rec->item);
    return 0;
}

ErrorCode Comp_GetFrameRate(hx::CompH comp, double* fps) {
    // The rate goes out as the double in the description, with no rounding or conversion to a
    // fraction.
    STANDIN_ENTER(CompGetFrameRate, h->Name(comp));
    const CompRec* rec = h->FindComp(comp);
    STANDIN_REQUIRE(rec != nullptr, "unknown composition " + h->Name(comp), kErrBadHandle);
    STANDIN_REQUIRE(fps != nullptr, "null out frame rate", kErrBadArgument);
    if (fault != 0) return fault;
    *fps = rec->desc.frame_rate;
    return 0;
}

ErrorCode Comp_CreateCamera(const char* name, hx::FloatPoint center, hx::CompH comp, hx::LayerH* layer) {
    // Adds a camera layer to the composition and returns its handle. Everything is validated
    // before the record is made, so a refused or faulted call leaves no partial layer behind.
    STANDIN_ENTER(CompCreateCamera,
                  Join(Quote(name), "(" + Num(center.x) + ", " + Num(center.y) + ")", h->Name(comp)));
    CompRec* rec = h->FindComp(comp);
    STANDIN_REQUIRE(rec != nullptr, "unknown composition " + h->Name(comp), kErrBadHandle);
    STANDIN_REQUIRE(name != nullptr, "null name", kErrBadArgument);
    STANDIN_REQUIRE(layer != nullptr, "null out layer", kErrBadArgument);
    if (fault != 0) return fault;
    auto made = std::make_unique<LayerRec>();
    // Ids follow the Host's total layer count, not the composition's: with two layers in existence
    // the camera becomes 3.
    made->id = static_cast<int>(h->layers.size()) + 1;
    made->comp = rec;
    made->layer.object_type = kObjectTypeCamera;
    made->layer.name = name;
    made->layer.is_camera = true;
    made->layer.center = center;
    // The composition and the handle map borrow the pointer, while `h->layers` owns the record.
    // The heap address stays the same as that vector grows, so it can serve as the handle.
    rec->layers.push_back(made.get());
    h->layer_by_handle[made.get()] = made.get();
    *layer = reinterpret_cast<hx::LayerH>(made.get());
    // Has to come last: the move empties `made`, and the lines above still read the pointer from
    // it.
    h->layers.push_back(std::move(made));
    return 0;
}

// ---- Camera ----

ErrorCode Camera_SetFilmSize(hx::LayerH layer, std::int32_t units, const double* film_size) {
    // A known layer that is not a camera is refused with the same code as an unknown one.
    STANDIN_ENTER(CameraSetFilmSize,
                  Join(h->Name(layer), to_string(units), film_size != nullptr ? Num(*film_size) : "null"));
    LayerRec* rec = h->FindLayer(layer);
    STANDIN_REQUIRE(rec != nullptr && rec->layer.is_camera, "not a camera layer: " + h->Name(layer), kErrBadHandle);
    STANDIN_REQUIRE(film_size != nullptr, "null film size", kErrBadArgument);
    if (fault != 0) return fault;
    // The size is kept exactly as passed, with its units beside it and no conversion. Neither
    // number means anything without the other.
    rec->layer.film_size = *film_size;
    rec->layer.film_size_units = units;
    return 0;
}

// ---- Stream ----

ErrorCode Stream_OpenLayerStream(hx::PluginId id, hx::LayerH layer, std::int32_t stream, hx::StreamH* out) {
    // Each call creates a new handle, even for a layer and stream that are already open. All such
    // handles lead to the same stream data, which belongs to the layer.
    STANDIN_ENTER(StreamOpenLayerStream, Join(to_string(id), h->Name(layer), to_string(stream)));
    LayerRec* rec = h->FindLayer(layer);
    STANDIN_REQUIRE(rec != nullptr, "unknown layer " + h->Name(layer), kErrBadHandle);
    STANDIN_REQUIRE(out != nullptr, "null out stream", kErrBadArgument);
    if (fault != 0) return fault;
    // operator[] is used for its side effect: it creates the stream when absent and leaves an
    // existing one alone.
    rec->layer.streams[stream];  // a layer's streams exist from their first use on
    const long sid = ++h->next_stream_id;
    const hx::StreamH handle = h->NewStreamHandle(sid);
    // Remembers the layer and the stream number instead of a pointer to the stream, so each later
    // call looks the stream up again in the layer.
    h->streams.emplace(handle, OpenStream{sid, rec, stream});
    ++h->totals.streams_opened;
    *out = handle;
    return 0;
}

ErrorCode Stream_Dispose(hx::StreamH stream) {
    // Ends the handle only. The value and keyframes stay with the layer, and other handles to the
    // same stream keep working.
    STANDIN_ENTER(StreamDispose, h->Name(stream));
    STANDIN_REQUIRE(h->FindStream(stream) != nullptr, "unknown or disposed stream " + h->Name(stream), kErrBadHandle);
    if (fault != 0) return fault;
    // After an injected fault this line is not reached, so the handle remains valid and can be
    // disposed again.
    h->streams.erase(stream);
    ++h->totals.streams_disposed;
    return 0;
}

ErrorCode Stream_SetValue(hx::PluginId id, hx::StreamH stream, hx::StreamValue* value) {
    // The stream is looked up before the call is opened, because the log text needs its number to
    // decide how many values to show.
    OpenStream* open = nullptr;
    {
        Host::Impl* const cur = CurrentImpl();
        if (cur != nullptr) open = cur->FindStream(stream);
    }
    // An unknown handle logs as stream 0, which shows three numbers. The number serves no other
    // purpose then, as the call is refused below.
    const std::int32_t number = open != nullptr ? open->number : 0;
    STANDIN_ENTER(StreamSetValue, Join(to_string(id), h->Name(stream), ValueText(value, number)));
    STANDIN_REQUIRE(open != nullptr, "unknown or disposed stream " + h->Name(stream), kErrBadHandle);
    STANDIN_REQUIRE(value != nullptr, "null value", kErrBadArgument);
    // The value carries a stream handle of its own, and it must be the very handle passed. A
    // second handle opened on the same stream does not count as a match.
    STANDIN_REQUIRE(value->stream == stream,
                    "value names " + h->Name(value->stream) + ", not " + h->Name(stream), kErrBadArgument);
    if (fault != 0) return fault;
    Stream& target = open->layer->layer.streams[number];
    target.value = ValueOf(*value);
    // Tells a stream that was given a value from one merely opened.
    target.value_set = true;
    return 0;
}

// ---- Keyframe ----

ErrorCode Keyframe_Insert(hx::StreamH stream, std::int32_t time_mode, const hx::KeyTime* time,
                          std::int32_t* key_index) {
    // Ensures that a keyframe exists at a time and reports its index. The list stays strictly
    // ordered by time, with no two keys at equal times, and every path below preserves that.
    STANDIN_ENTER(KeyframeInsert,
                  Join(h->Name(stream), to_string(time_mode),
                       time != nullptr ? to_string(time->value) + "/" + to_string(time->scale) : "null"));
    OpenStream* open = h->FindStream(stream);
    STANDIN_REQUIRE(open != nullptr, "unknown or disposed stream " + h->Name(stream), kErrBadHandle);
    STANDIN_REQUIRE(time_mode == 0, "time mode " + to_string(time_mode) + ", not 0", kErrBadArgument);
    STANDIN_REQUIRE(time != nullptr, "null time", kErrBadArgument);
    STANDIN_REQUIRE(key_index != nullptr, "null out key index", kErrBadArgument);
    if (fault != 0) return fault;
    // Refused without an unexpected-call note, unlike the checks above. It must come before any
    // comparison, since Earlier cannot order a time with scale 0.
    if (time->scale == 0) return kErrBadArgument;  // no such time
    std::vector<Keyframe>& keys = open->layer->layer.streams[open->number].keyframes;
    // Keys mostly arrive in time order: appending is the common, constant-time case.
    if (keys.empty() || Earlier(keys.back().time, *time)) {
        // The value starts out empty and stays so until Keyframe_SetValue fills it in.
        keys.push_back(Keyframe{*time, {}});
        *key_index = static_cast<std::int32_t>(keys.size() - 1);
        return 0;
    }
    // Finds the first key not earlier than the new time. With keys at 0/30 and 2/30, the time 1/30
    // lands on index 1, in front of the second key.
    const auto at = std::lower_bound(keys.begin(), keys.end(), *time,
                                     [](const Keyframe& k, const hx::KeyTime& t) { return Earlier(k.time, t); });
    // Taken before the insertion, which invalidates `at`.
    const auto index = std::distance(keys.begin(), at);
    // Inserts only when the key found is strictly later. If the times are equal, as 2/60 and 1/30
    // are, nothing is added and the existing key's index is returned with its value intact. A real
    // insertion moves later keys up by one, so indexes obtained earlier may then be out of date.
    if (at == keys.end() || Earlier(*time, at->time)) keys.insert(at, Keyframe{*time, {}});
    *key_index = static_cast<std::int32_t>(index);
    return 0;
}

ErrorCode Keyframe_SetValue(hx::StreamH stream, std::int32_t key_index, const hx::StreamValue* value) {
    // Looked up early for the sake of the log text, as in Stream_SetValue.
    OpenStream* open = nullptr;
    {
        Host::Impl* const cur = CurrentImpl();
        if (cur != nullptr) open = cur->FindStream(stream);
    }
    const std::int32_t number = open != nullptr ? open->number : 0;
    STANDIN_ENTER(KeyframeSetValue, Join(h->Name(stream), to_string(key_index), ValueText(value, number)));
    STANDIN_REQUIRE(open != nullptr, "unknown or disposed stream " + h->Name(stream), kErrBadHandle);
    STANDIN_REQUIRE(value != nullptr, "null value", kErrBadArgument);
    STANDIN_REQUIRE(value->stream == stream,
                    "value names " + h->Name(value->stream) + ", not " + h->Name(stream), kErrBadArgument);
    std::vector<Keyframe>& keys = open->layer->layer.streams[number].keyframes;
    // Valid indexes run from 0 to size - 1. The sign is tested first because a negative index cast
    // to size_t would become a huge number.
    STANDIN_REQUIRE(key_index >= 0 && static_cast<std::size_t>(key_index) < keys.size(),
                    "no keyframe " + to_string(key_index), kErrBadArgument);
    if (fault != 0) return fault;
    // Replaces the value only. The time stays, so the order of the keys cannot change here.
    keys[static_cast<std::size_t>(key_index)].value = ValueOf(*value);
    return 0;
}

// ---- Memory ----

ErrorCode Memory_Free(hx::MemH mem) {
    // Destroys the block and retires its handle, so a second free of the same handle is refused as
    // unknown.
    STANDIN_ENTER(MemoryFree, h->Name(mem));
    MemRec* rec = h->FindMem(mem);
    STANDIN_REQUIRE(rec != nullptr, "unknown or freed memory handle " + h->Name(mem), kErrBadHandle);
    if (fault != 0) return fault;
    // Must run before the erase, which destroys `rec`. A lock still open is noted, yet the block
    // is freed all the same.
    if (rec->locks > 0) h->Unexpected(kOp, h->Name(mem) + " freed while locked");
    h->memory.erase(mem);
    ++h->totals.memory_freed;
    return 0;
}

ErrorCode Memory_Lock(hx::MemH mem, void** ptr) {
    STANDIN_ENTER(MemoryLock, h->Name(mem));
    MemRec* rec = h->FindMem(mem);
    STANDIN_REQUIRE(rec != nullptr, "unknown or freed memory handle " + h->Name(mem), kErrBadHandle);
    STANDIN_REQUIRE(ptr != nullptr, "null out pointer", kErrBadArgument);
    if (fault != 0) return fault;
    // Locks are counted, so they nest: two locks need two unlocks before a free passes without a
    // note.
    ++rec->locks;
    ++h->totals.memory_locks;
    *ptr = rec->text.data();
    return 0;
}

ErrorCode Memory_Unlock(hx::MemH mem) {
    // Only lowers the count. The pointer that Memory_Lock gave out stays usable until the block is
    // freed, because the text is never moved.
    STANDIN_ENTER(MemoryUnlock, h->Name(mem));
    MemRec* rec = h->FindMem(mem);
    STANDIN_REQUIRE(rec != nullptr, "unknown or freed memory handle " + h->Name(mem), kErrBadHandle);
    // Keeps the count from falling below zero when there are more unlocks than locks.
    STANDIN_REQUIRE(rec->locks > 0, h->Name(mem) + " is not locked", kErrBadArgument);
    if (fault != 0) return fault;
    --rec->locks;
    ++h->totals.memory_unlocks;
    return 0;
}

// ---- App ----

ErrorCode App_SetCursor(std::int32_t cursor) {
    STANDIN_ENTER(AppSetCursor, to_string(cursor));
    if (fault != 0) return fault;
    // No real cursor changes; the requested numbers are kept in call order.
    h->cursors.push_back(cursor);
    return 0;
}

#undef STANDIN_REQUIRE
#undef STANDIN_ENTER

// Records each operation's result in its log entry.
template <auto F>
struct Recorded;
// This specialisation takes the signature apart, so Call has exactly the parameters of F and fits
// the same table slot. F is a template argument, which gives every operation its own plain
// function pointer.
template <class... A, ErrorCode (*F)(A...)>
struct Recorded<F> {
    static ErrorCode Call(A... args) {
        Host::Impl* const h = CurrentImpl();
        // The entry F is about to append will sit at the current size. An index is kept instead of
        // a pointer, because the vector may reallocate as it grows.
        const std::size_t at = h != nullptr ? h->calls.size() : 0;
        const ErrorCode result = F(args...);
        // The size test covers a call that added no entry, where index `at` does not exist.
        if (h != nullptr && h->logging && at < h->calls.size()) h->calls[at].result = result;
        return result;
    }
};
#define STANDIN_OP(F) &Recorded<&F>::Call

// ---- Reserved slots ----

template <Op kOp, int kSlot>
ErrorCode Reserved() {
    // Always fails, with or without a Host. The fault that Begin returns is ignored, because the
    // answer is an error in either case.
    Host::Impl* const h = CurrentImpl();
    if (h == nullptr) return NoHost(kOp);
    h->Begin(kOp, [] { return "slot " + to_string(kSlot); });
    // Reserved slots are not wrapped in Recorded, so the result is written here, into the entry
    // Begin has just added.
    if (h->logging) h->calls.back().result = kErrUnexpectedCall;
    h->Unexpected(kOp, "slot " + to_string(kSlot));
    return kErrUnexpectedCall;
}

// Assigns each array element the function for its position in the whole table: with kFirst = 12,
// slots[3] reports slot 15.
template <Op kOp, int kFirst, std::size_t N, std::size_t... I>
void FillReserved(hx::ReservedFn (&slots)[N], std::index_sequence<I...>) {
    ((slots[I] = &Reserved<kOp, kFirst + static_cast<int>(I)>), ...);
}
template <Op kOp, int kFirst, std::size_t N>
void FillReserved(hx::ReservedFn (&slots)[N]) {
    FillReserved<kOp, kFirst>(slots, std::make_index_sequence<N>{});
}

struct Tables {
// Makes one value-initialised member per suite in the list, named after its type, such as
// ItemSuite7_table. A suite added to the list gets a table by itself, but its slots stay null
// until BuildTables fills them.
#define STANDIN_TABLE_MEMBER(T, N, V) hx::T T##_table{};
    HX_SUITES(STANDIN_TABLE_MEMBER)
#undef STANDIN_TABLE_MEMBER
};

// The numbers given to reserved slots continue the suite's own numbering, real operations
// included. In the first table slot 0 is reserved, 1 is AddToMenu, 2 and 3 are reserved and 4 is
// Enable.
Tables BuildTables() {
    Tables t;
    {
        hx::CommandSuite1& s = t.CommandSuite1_table;
        s.reserved0 = &Reserved<Op::CommandReserved, 0>;
        s.AddToMenu = STANDIN_OP(Command_AddToMenu);
        FillReserved<Op::CommandReserved, 2>(s.reserved2_3);
        s.Enable = STANDIN_OP(Command_Enable);
    }
    {
        hx::RegisterSuite6& s = t.RegisterSuite6_table;
        s.CommandHook = STANDIN_OP(Register_CommandHook);
        s.UpdateMenuHook = STANDIN_OP(Register_UpdateMenuHook);
        s.UnloadHook = STANDIN_OP(Register_UnloadHook);
    }
    t.UtilitySuite7_table.ShowMessage = STANDIN_OP(Utility_ShowMessage);
    {
        hx::ItemSuite7& s = t.ItemSuite7_table;
        s.reserved0 = &Reserved<Op::ItemReserved, 0>;
        s.GetActive = STANDIN_OP(Item_GetActive);
        FillReserved<Op::ItemReserved, 2>(s.reserved2_3);
        s.GetType = STANDIN_OP(Item_GetType);
        FillReserved<Op::ItemReserved, 5>(s.reserved5_13);
        s.GetDimensions = STANDIN_OP(Item_GetDimensions);
        s.GetPixelAspect = STANDIN_OP(Item_GetPixelAspect);
    }
    {
        hx::LayerSuite10& s = t.LayerSuite10_table;
        FillReserved<Op::LayerReserved, 0>(s.reserved0_1);
        s.GetActive = STANDIN_OP(Layer_GetActive);
        s.reserved3 = &Reserved<Op::LayerReserved, 3>;
        s.GetSourceItem = STANDIN_OP(Layer_GetSourceItem);
        FillReserved<Op::LayerReserved, 5>(s.reserved5_10);
        s.SetFlag = STANDIN_OP(Layer_SetFlag);
        FillReserved<Op::LayerReserved, 12>(s.reserved12_27);
        s.GetObjectType = STANDIN_OP(Layer_GetObjectType);
    }
    {
        hx::FootageSuite11& s = t.FootageSuite11_table;
        s.FromItem = STANDIN_OP(Footage_FromItem);
        s.reserved1 = &Reserved<Op::FootageReserved, 1>;
        s.GetFileCount = STANDIN_OP(Footage_GetFileCount);
        s.GetPath = STANDIN_OP(Footage_GetPath);
        s.GetSignature = STANDIN_OP(Footage_GetSignature);
    }
    {
        hx::CompSuite9& s = t.CompSuite9_table;
        s.FromItem = STANDIN_OP(Comp_FromItem);
        s.ToItem = STANDIN_OP(Comp_ToItem);
        FillReserved<Op::CompReserved, 2>(s.reserved2_5);
        s.GetFrameRate = STANDIN_OP(Comp_GetFrameRate);
        FillReserved<Op::CompReserved, 7>(s.reserved7_13);
        s.CreateCamera = STANDIN_OP(Comp_CreateCamera);
    }
    {
        hx::CameraSuite2& s = t.CameraSuite2_table;
        FillReserved<Op::CameraReserved, 0>(s.reserved0_3);
        s.SetFilmSize = STANDIN_OP(Camera_SetFilmSize);
    }
    {
        hx::StreamSuite8& s = t.StreamSuite8_table;
        FillReserved<Op::StreamReserved, 0>(s.reserved0_2);
        s.OpenLayerStream = STANDIN_OP(Stream_OpenLayerStream);
        FillReserved<Op::StreamReserved, 4>(s.reserved4_6);
        s.Dispose = STANDIN_OP(Stream_Dispose);
        FillReserved<Op::StreamReserved, 8>(s.reserved8_14);
        s.SetValue = STANDIN_OP(Stream_SetValue);
    }
    {
        hx::KeyframeSuite4& s = t.KeyframeSuite4_table;
        FillReserved<Op::KeyframeReserved, 0>(s.reserved0_1);
        s.Insert = STANDIN_OP(Keyframe_Insert);
        FillReserved<Op::KeyframeReserved, 3>(s.reserved3_4);
        s.SetValue = STANDIN_OP(Keyframe_SetValue);
    }
    {
        hx::MemorySuite1& s = t.MemorySuite1_table;
        s.reserved0 = &Reserved<Op::MemoryReserved, 0>;
        s.Free = STANDIN_OP(Memory_Free);
        s.Lock = STANDIN_OP(Memory_Lock);
        s.Unlock = STANDIN_OP(Memory_Unlock);
    }
    {
        hx::AppSuite6& s = t.AppSuite6_table;
        FillReserved<Op::AppReserved, 0>(s.reserved0_3);
        s.SetCursor = STANDIN_OP(App_SetCursor);
    }
    return t;
}

const Tables& AllTables() {
    // Initialised once, on first use. SuiteTable hands out addresses within this object, so it has
    // to stay in place as long as a module may call through them.
    static const Tables tables = BuildTables();
    return tables;
}

const hx::BasicSuite kBasicSuite = {STANDIN_OP(Basic_AcquireSuite), STANDIN_OP(Basic_ReleaseSuite)};

}  // namespace

// A plain index with no range check, so `op` must be a real operation. It needs no Host, which
// lets NoHost use it.
const char* OpName(Op op) { return kOpNames[static_cast<std::size_t>(op)]; }

// The position of the matching name is itself the Op value. When no name matches, `*op` keeps
// whatever it held.
bool FindOp(const std::string& name, Op* op) {
    for (std::size_t i = 0; i < kOpCount; ++i) {
        if (name == kOpNames[i]) {
            *op = static_cast<Op>(i);
            return true;
        }
    }
    return false;
}

const void* SuiteTable(const char* name, std::int32_t version) {
    // The macro below expands to one test per suite in the list, and the first match on both name
    // and version returns. If none matches, the null result is what Basic_AcquireSuite turns into
    // kErrNoSuchSuite.
    const Tables& t = AllTables();
#define STANDIN_MATCH(T, N, V) \
    if (std::strcmp(name, N) == 0 && version == (V)) return &t.T##_table;
    HX_SUITES(STANDIN_MATCH)
#undef STANDIN_MATCH
    return nullptr;
}

bool IsSuiteName(const std::string& name) {
// Compares names only, so a suite name counts as known whatever version is wanted.
#define STANDIN_NAME(T, N, V) \
    if (name == (N)) return true;
    HX_SUITES(STANDIN_NAME)
#undef STANDIN_NAME
    return false;
}

const hx::BasicSuite* BasicSuiteTable() { return &kBasicSuite; }

// ValueText relies on this to choose between one number and three. Storage is unaffected, since
// ValueOf keeps three doubles for every stream.
int StreamDimensions(std::int32_t stream) {
    switch (stream) {
        case 3:
        case 8:
        case 9:
        case 11:
            return 1;
        default:
            return 3;
    }
}

}  // namespace standin
