// Items, compositions, footage, layers and cameras.
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#    include <io.h>
#else
#    include <unistd.h>
#endif

#include "operation.h"
#include "suites.h"

namespace standin {

using std::to_string;

// ---- Item ----

ErrorCode Item_GetActive(hx::ItemH* item) {
    Checks call(Op::ItemGetActive, [](const Host::Impl&) { return std::string(); });
    call.Need(item != nullptr, "null out item");
    // Stop gathers the verdict of the checks above it. A nonzero code goes straight back to the
    // caller and leaves the out parameter as it was.
    if (const ErrorCode stop = call.Stop()) return stop;
    *item = reinterpret_cast<hx::ItemH>(call.host().active_item);
    return 0;
}

ErrorCode Item_GetType(hx::ItemH item, std::int16_t* type) {
    Checks call(Op::ItemGetType, [&](const Host::Impl& h) { return h.Name(item); });
    // The lookup result is not tested for null here. The code relies on Stop to return first when
    // the handle was refused, so rec may be read only after it.
    const ItemRec* rec = call.Item(item);
    call.Need(type != nullptr, "null out type");
    if (const ErrorCode stop = call.Stop()) return stop;
    *type = rec->type;
    return 0;
}

ErrorCode Item_GetDimensions(hx::ItemH item, std::int32_t* width, std::int32_t* height) {
    Checks call(Op::ItemGetDimensions, [&](const Host::Impl& h) { return h.Name(item); });
    // The size is taken from the composition behind the item, so the lookup goes through CompItem,
    // which yields a CompRec, and not through Item as in Item_GetType.
    const CompRec* comp = call.CompItem(item);
    call.Need(width != nullptr && height != nullptr, "null out width or height");
    if (const ErrorCode stop = call.Stop()) return stop;
    *width = comp->desc.width;
    *height = comp->desc.height;
    return 0;
}

ErrorCode Item_GetPixelAspect(hx::ItemH item, hx::Ratio* ratio) {
    Checks call(Op::ItemGetPixelAspect, [&](const Host::Impl& h) { return h.Name(item); });
    const CompRec* comp = call.CompItem(item);
    call.Need(ratio != nullptr, "null out ratio");
    if (const ErrorCode stop = call.Stop()) return stop;
    *ratio = comp->desc.pixel_aspect;
    return 0;
}

// ---- Layer ----

ErrorCode Layer_GetActive(hx::LayerH* layer) {
    Checks call(Op::LayerGetActive, [](const Host::Impl&) { return std::string(); });
    call.Need(layer != nullptr, "null out layer");
    if (const ErrorCode stop = call.Stop()) return stop;
    *layer = reinterpret_cast<hx::LayerH>(call.host().active_layer);
    return 0;
}

ErrorCode Layer_GetSourceItem(hx::LayerH layer, hx::ItemH* item) {
    Checks call(Op::LayerGetSourceItem, [&](const Host::Impl& h) { return h.Name(layer); });
    const LayerRec* rec = call.Layer(layer);
    call.Need(item != nullptr, "null out item");
    // Past this point the source is handed over just as the layer holds it, with code 0 and no
    // test of its value.
    if (const ErrorCode stop = call.Stop()) return stop;
    *item = rec->layer.source;
    return 0;
}

ErrorCode Layer_SetFlag(hx::LayerH layer, std::uint32_t flag, unsigned char value) {
    Checks call(Op::LayerSetFlag,
                [&](const Host::Impl& h) { return Join(h.Name(layer), Hex(flag), to_string(value)); });
    LayerRec* rec = call.Layer(layer);
    if (const ErrorCode stop = call.Stop()) return stop;
    // Any nonzero byte counts as on: 1 and 2 both store true, 0 stores false. The flag itself is
    // used as the index, as passed.
    rec->layer.flags[flag] = value != 0;
    return 0;
}

ErrorCode Layer_GetObjectType(hx::LayerH layer, std::int32_t* type) {
    Checks call(Op::LayerGetObjectType, [&](const Host::Impl& h) { return h.Name(layer); });
    const LayerRec* rec = call.Layer(layer);
    call.Need(type != nullptr, "null out type");
    if (const ErrorCode stop = call.Stop()) return stop;
    *type = rec->layer.object_type;
    return 0;
}

// ---- Footage ----

ErrorCode Footage_FromItem(hx::ItemH item, hx::FootageH* footage) {
    Checks call(Op::FootageFromItem, [&](const Host::Impl& h) { return h.Name(item); });
    // An item that holds no footage is no error here: get() on its empty pointer gives a null
    // handle, and the call still returns 0. The item's record keeps ownership, so the handle is
    // only a borrowed address.
    const ItemRec* rec = call.Item(item);
    call.Need(footage != nullptr, "null out footage");
    if (const ErrorCode stop = call.Stop()) return stop;
    *footage = reinterpret_cast<hx::FootageH>(rec->footage.get());
    return 0;
}

ErrorCode Footage_GetFileCount(hx::FootageH footage, std::int32_t* count, std::int32_t* other) {
    Checks call(Op::FootageGetFileCount, [&](const Host::Impl& h) { return Join(h.Name(footage), PtrText(other)); });
    // A file_count set in the description wins over the number of paths. With 3 paths and a
    // file_count of 5 the answer is 5, and Footage_GetPath then returns kErrBadArgument for frames
    // 3 and 4.
    const FootageRec* rec = call.Footage(footage);
    call.Need(count != nullptr, "null out count");
    // The third argument is always null from this module; anything else is
    // noted, and the count is given all the same.
    call.Note(other == nullptr, "third argument not null");
    if (const ErrorCode stop = call.Stop()) return stop;
    *count = rec->desc.file_count ? *rec->desc.file_count : static_cast<std::int32_t>(rec->desc.paths.size());
    return 0;
}

namespace {

// Whether the module may find no file at this path, and so key nothing for
// its frame: anything but a regular file.
bool MayBeAGap(const std::u16string& path) {
    // With an error code passed in, is_regular_file returns false for a file that is not there and
    // does not throw. The catch is there mainly for building the path, since turning UTF-16 into
    // the system's own encoding can fail.
    try {
        const std::filesystem::path file(path);
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) return true;
            // One the module may not read does not open either.
#if defined(_WIN32)
        return _waccess(file.c_str(), 4) != 0;
#else
        return ::access(file.c_str(), R_OK) != 0;
#endif
    } catch (const std::exception&) {
        return true;  // no path this system can name
    }
}

// Within a call into the module, paths come in frame order, each once, and at
// most kPathWindow frames ahead of the frame in hand. Frames in hand that the
// module cannot open are passed over, as the module passes them.
void CheckLookAhead(const Entered& e, const FootageRec& rec, std::int32_t index) {
    Host::Impl& h = *e.h;
    // Requests made outside a module call are not judged, and they leave last_path and
    // frame_in_hand untouched.
    if (!h.in_module_call.load(std::memory_order_relaxed)) return;
    const std::int32_t last = h.last_path;
    // Stored before the order is judged, so the sequence carries on from whatever was asked last.
    // After frame 4, a request for 7 is reported once, and 8 is then in order.
    h.last_path = index;
    // Only the direct successor passes. A request that fails here returns at once, so the window
    // below is not judged for it and frame_in_hand does not move.
    if (!RequireThat(e, index == last + 1, [&] {
            return index <= last
                       ? "the path of frame " + to_string(index) + " asked again, after frame " + to_string(last) + "'s"
                       : "the path of frame " + to_string(index) + " asked out of order, after frame " +
                             to_string(last) + "'s";
        }))
        return;
    // The order of the tests matters: the distance comes first, so the disk is asked only when the
    // request is too far ahead, and the bound comes before the indexing. If the window were 4,
    // with frame 5 in hand and 10 asked, the distance of 5 makes it look at frame 5; if that is a
    // gap, frame 6 is in hand, the distance is 4 and the loop ends.
    while (index - h.frame_in_hand > kPathWindow &&
           h.frame_in_hand < static_cast<std::int64_t>(rec.desc.paths.size()) &&
           MayBeAGap(rec.desc.paths[static_cast<std::size_t>(h.frame_in_hand)]))
        ++h.frame_in_hand;
    // Judged after the gaps are passed over, so what is still too far ahead is held up by a frame
    // whose file can be opened, or by the end of the paths.
    RequireThat(e, index - h.frame_in_hand <= kPathWindow, [&] {
        return "the path of frame " + to_string(index) + " asked while frame " + to_string(h.frame_in_hand) +
               " is not keyed, more than " + to_string(kPathWindow) + " frames ahead";
    });
}

ErrorCode GetPath(hx::FootageH footage, std::int32_t index, std::int32_t which, hx::MemH* path) {
    Checks call(Op::FootageGetPath,
                [&](const Host::Impl& h) { return Join(h.Name(footage), to_string(index), to_string(which)); });
    const FootageRec* rec = call.Footage(footage);
    call.Need(path != nullptr, "null out memory handle");
    // The value is only noted. It has no part in choosing the path, which depends on index alone.
    call.NoteThat(which == hx::kFootagePathMain, [&] { return "third argument " + to_string(which) + ", not 0"; });
    // CheckLookAhead dereferences rec, so a refused call has to leave before it. Stop follows once
    // the look-ahead has been judged.
    if (const ErrorCode refused = call.Refused()) return refused;
    // Runs before the range test, so an index outside the paths also becomes last_path. That is
    // harmless to the lookup in there, which indexes the paths by frame_in_hand and not by index.
    CheckLookAhead(call.entered(), *rec, index);
    if (const ErrorCode stop = call.Stop()) return stop;
    // A file count set above the number of paths reaches here: no such file.
    if (index < 0 || static_cast<std::size_t>(index) >= rec->desc.paths.size()) return kErrBadArgument;
    Host::Impl& h = call.host();
    *path = h.NewPathHandle(footage, index, rec->desc.paths[static_cast<std::size_t>(index)]);
    // Moves only forward, and only once the handle exists, so a refused or failed request does not
    // count. The keyframe calls report this frame when a key lies outside the path window.
    if (index > h.furthest_path) h.furthest_path = index;
    // Called last, when the out handle and furthest_path are already up to date.
    if (h.path_observer != nullptr) h.path_observer(h.path_observer_context, index);
    return 0;
}

}  // namespace

ErrorCode Footage_GetPath(hx::FootageH footage, std::int32_t index, std::int32_t which, hx::MemH* path) {
    return Recorded<&GetPath>::Call(footage, index, which, path);
}

ErrorCode Footage_GetSignature(hx::FootageH footage, std::uint32_t* signature) {
    Checks call(Op::FootageGetSignature, [&](const Host::Impl& h) { return h.Name(footage); });
    const FootageRec* rec = call.Footage(footage);
    call.Need(signature != nullptr, "null out signature");
    if (const ErrorCode stop = call.Stop()) return stop;
    *signature = rec->desc.signature;
    return 0;
}

// ---- Comp ----

ErrorCode Comp_FromItem(hx::ItemH item, hx::CompH* comp) {
    Checks call(Op::CompFromItem, [&](const Host::Impl& h) { return h.Name(item); });
    // As with footage, an item without a composition gives a null handle and code 0. Comp_ToItem
    // goes the other way, through the item pointer kept in the composition's record.
    const ItemRec* rec = call.Item(item);
    call.Need(comp != nullptr, "null out composition");
    if (const ErrorCode stop = call.Stop()) return stop;
    *comp = reinterpret_cast<hx::CompH>(rec->comp.get());
    return 0;
}

ErrorCode Comp_ToItem(hx::CompH comp, hx::ItemH* item) {
    Checks call(Op::CompToItem, [&](const Host::Impl& h) { return h.Name(comp); });
    const CompRec* rec = call.Comp(comp);
    call.Need(item != nullptr, "null out item");
    if (const ErrorCode stop = call.Stop()) return stop;
    *item = reinterpret_cast<hx::ItemH>(rec->item);
    return 0;
}

namespace {

// The full version, with a description and a reason for each refusal. Kept out of line so that its
// bulk does not end up in the short path of Comp_GetFrameRate.
[[gnu::noinline]] ErrorCode GetFrameRateChecked(hx::CompH comp, double* fps) {
    Checks call(Op::CompGetFrameRate, [&](const Host::Impl& h) { return h.Name(comp); });
    const CompRec* rec = call.Comp(comp);
    call.Need(fps != nullptr, "null out frame rate");
    if (const ErrorCode stop = call.Stop()) return stop;
    *fps = rec->desc.frame_rate;
    return 0;
}

}  // namespace

ErrorCode Comp_GetFrameRate(hx::CompH comp, double* fps) {
    if (Host::Impl* h = PlainHost(Op::CompGetFrameRate)) {
        // A null from the cache is not yet an error. The call then falls through to the checked
        // version, which looks the handle up itself and decides.
        const CompRec* rec = h->CachedComp(comp);
        if (rec != nullptr && fps != nullptr) {
            // Counted only when the short path is certain to finish, so a call that falls through
            // is not counted here first.
            CountPlain(*h, Op::CompGetFrameRate);
            *fps = rec->desc.frame_rate;
            return 0;
        }
    }
    return Recorded<&GetFrameRateChecked>::Call(comp, fps);
}

ErrorCode Comp_CreateCamera(const char* name, hx::FloatPoint center, hx::CompH comp, hx::LayerH* layer) {
    Checks call(Op::CompCreateCamera,
                [&](const Host::Impl& h) { return Join(Quote(name), PointText(center), h.Name(comp)); });
    // Not const, unlike the lookups in the getters, because NewLayer takes the composition's
    // record to make the layer in.
    CompRec* rec = call.Comp(comp);
    call.Need(name != nullptr, "null name");
    call.Need(layer != nullptr, "null out layer");
    if (const ErrorCode stop = call.Stop()) return stop;
    LayerRec* made = call.host().NewLayer(rec, hx::kObjectTypeCamera, nullptr, name);
    // NewLayer is given the object type and the name; the camera mark and the center are filled in
    // here, before the handle goes out.
    made->layer.is_camera = true;
    made->layer.center = center;
    *layer = reinterpret_cast<hx::LayerH>(made);
    return 0;
}

// ---- Camera ----

ErrorCode Camera_SetFilmSize(hx::LayerH layer, std::int32_t units, const double* film_size) {
    // This lambda is set up before the null check below, so it has to cope with a null film_size
    // itself and writes the word null for it.
    Checks call(Op::CameraSetFilmSize, [&](const Host::Impl& h) {
        return Join(h.Name(layer), to_string(units), film_size != nullptr ? Num(*film_size) : "null");
    });
    LayerRec* rec = call.Camera(layer);
    call.Need(film_size != nullptr, "null film size");
    if (const ErrorCode stop = call.Stop()) return stop;
    // Size and units are stored as given, with no conversion and no range check, so the number
    // means something only together with its units.
    rec->layer.film_size = *film_size;
    rec->layer.film_size_units = units;
    return 0;
}

}  // namespace standin
