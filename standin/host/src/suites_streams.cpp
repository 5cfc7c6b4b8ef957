// Streams and keyframes.
#include <algorithm>
#include <cstring>
#include <string>

#include "operation.h"
#include "suites.h"

namespace standin {

using std::to_string;

namespace {

// Exact order of two times: value/scale compared as value_a * scale_b against
// value_b * scale_a, which fits in 64 bits for 32-bit values and scales.
bool Earlier(const hx::KeyTime& a, const hx::KeyTime& b) {
    return static_cast<std::int64_t>(a.value) * static_cast<std::int64_t>(b.scale) <
           static_cast<std::int64_t>(b.value) * static_cast<std::int64_t>(a.scale);
}

// The stream number behind a handle, for the log (0 when unknown).
std::int32_t NumberOf(const Host::Impl& h, hx::StreamH stream) {
    const OpenStream* open = h.FindStream(stream);
    return open == nullptr ? 0 : open->number;
}

// The value must name the stream it is given to.
bool NeedOwnValue(Checks& call, const hx::StreamValue* value, hx::StreamH stream) {
    return call.Need(value != nullptr, "null value") && call.NeedThat(value->stream == stream, [&] {
        return "value names " + call.host().Name(value->stream) + ", not " + call.host().Name(stream);
    });
}

// Keeps the first three doubles of the value area, reusing the storage.
void Store(std::vector<double>& out, const hx::StreamValue& value) {
    out.resize(3);
    std::memcpy(out.data(), value.val.raw, sizeof(double) * 3);
}

// A key's value from the first three doubles of the value area, as they stand.
void SetKey(Keyframe& key, const hx::StreamValue& value) {
    double three[3];
    std::memcpy(three, value.val.raw, sizeof three);
    key.value.Set(three);
}

}  // namespace

// ---- Stream ----

namespace {

// The open stream that an open which passed its checks makes.
OpenStream NewOpenStream(Host::Impl& h, LayerRec* rec, std::int32_t stream, Stream& target) {
    const long sid = ++h.next_stream_id;
    ++h.totals.streams_opened;
    return OpenStream{Host::Impl::NewStreamHandle(sid), sid, rec, stream, &target, kNoPlace};
}

[[gnu::noinline]] ErrorCode OpenLayerStreamChecked(hx::PluginId id, hx::LayerH layer, std::int32_t stream,
                                                   hx::StreamH* out) {
    Checks call(Op::StreamOpenLayerStream,
                [&](const Host::Impl& h) { return Join(to_string(id), h.Name(layer), to_string(stream)); });
    LayerRec* rec = call.Layer(layer);
    call.Need(out != nullptr, "null out stream");
    if (const ErrorCode stop = call.Stop()) return stop;
    Stream& target = rec->layer.streams[stream];  // a layer's streams exist from their first use on
    *out = call.host().AddStream(NewOpenStream(call.host(), rec, stream, target));
    return 0;
}

// What a dispose that passed its checks does, on either path.
void DisposeOn(Host::Impl& h, OpenStream* open) {
    h.RemoveStream(open);
    ++h.totals.streams_disposed;
}

[[gnu::noinline]] ErrorCode DisposeChecked(hx::StreamH stream) {
    Checks call(Op::StreamDispose, [&](const Host::Impl& h) { return h.Name(stream); });
    OpenStream* open = call.Stream(stream);
    if (const ErrorCode stop = call.Stop()) return stop;
    DisposeOn(call.host(), open);
    return 0;
}

}  // namespace

ErrorCode Stream_OpenLayerStream(hx::PluginId id, hx::LayerH layer, std::int32_t stream, hx::StreamH* out) {
    if (Host::Impl* h = PlainHost(Op::StreamOpenLayerStream)) {
        LayerRec* rec = h->CachedLayer(layer);
        // A stream used before, and a free place for it.
        if (rec != nullptr && out != nullptr && h->free_stream != kNoPlace) {
            const auto known = rec->layer.streams.find(stream);
            if (known != rec->layer.streams.end()) {
                CountPlain(*h, Op::StreamOpenLayerStream);
                *out = h->PlaceStream(NewOpenStream(*h, rec, stream, known->second));
                return 0;
            }
        }
    }
    return Recorded<&OpenLayerStreamChecked>::Call(id, layer, stream, out);
}

ErrorCode Stream_Dispose(hx::StreamH stream) {
    if (Host::Impl* h = PlainHost(Op::StreamDispose)) {
        if (OpenStream* open = h->FindStream(stream)) {
            CountPlain(*h, Op::StreamDispose);
            DisposeOn(*h, open);
            return 0;
        }
    }
    return Recorded<&DisposeChecked>::Call(stream);
}

ErrorCode Stream_SetValue(hx::PluginId id, hx::StreamH stream, hx::StreamValue* value) {
    Checks call(Op::StreamSetValue, [&](const Host::Impl& h) {
        return Join(to_string(id), h.Name(stream), ValueText(value, NumberOf(h, stream)));
    });
    const OpenStream* open = call.Stream(stream);
    NeedOwnValue(call, value, stream);
    if (const ErrorCode stop = call.Stop()) return stop;
    Store(open->target->value, *value);
    open->target->value_set = true;
    return 0;
}

// ---- Keyframe ----

namespace {

// An insert that passed its checks, out of time order: the index of the key
// at that time, made if there is none.
[[gnu::noinline]] std::int32_t InsertKeyBefore(std::vector<Keyframe>& keys, const hx::KeyTime& time) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), time,
                                     [](const Keyframe& k, const hx::KeyTime& t) { return Earlier(k.time, t); });
    const auto index = std::distance(keys.begin(), at);
    if (at == keys.end() || Earlier(time, at->time)) keys.insert(at, Keyframe{time, {}});
    return static_cast<std::int32_t>(index);
}

// An insert that passed its checks: the index of the key at that time.
// Keys mostly arrive in time order: appending is the common, constant-time case.
std::int32_t InsertKey(std::vector<Keyframe>& keys, const hx::KeyTime& time) {
    if (!keys.empty() && !Earlier(keys.back().time, time)) return InsertKeyBefore(keys, time);
    keys.push_back(Keyframe{time, {}});
    return static_cast<std::int32_t>(keys.size() - 1);
}

[[gnu::noinline]] ErrorCode InsertChecked(hx::StreamH stream, std::int32_t time_mode, const hx::KeyTime* time,
                                          std::int32_t* key_index) {
    Checks call(Op::KeyframeInsert,
                [&](const Host::Impl& h) { return Join(h.Name(stream), to_string(time_mode), TimeText(time)); });
    const OpenStream* open = call.Stream(stream);
    call.NeedThat(time_mode == hx::kTimeModeComp, [&] { return "time mode " + to_string(time_mode) + ", not 0"; });
    call.Need(time != nullptr, "null time");
    call.Need(key_index != nullptr, "null out key index");
    if (const ErrorCode stop = call.Stop()) return stop;
    if (time->scale == 0) return kErrBadArgument;  // no such time
    call.NoteThat(call.host().KeyWithinPathWindow(*open, *time), [&] {
        return "a key at frame " + std::to_string(Host::Impl::KeyFrame(open->layer->comp, *time)) +
               " after the path of frame " + to_string(call.host().furthest_path) + ", more than " +
               to_string(kPathWindow) + " frames ahead";
    });
    *key_index = InsertKey(open->target->keyframes, *time);
    call.host().NoteKey(*open, *time);
    return 0;
}

[[gnu::noinline]] ErrorCode SetKeyValueChecked(hx::StreamH stream, std::int32_t key_index,
                                               const hx::StreamValue* value) {
    Checks call(Op::KeyframeSetValue, [&](const Host::Impl& h) {
        return Join(h.Name(stream), to_string(key_index), ValueText(value, NumberOf(h, stream)));
    });
    const OpenStream* open = call.Stream(stream);
    NeedOwnValue(call, value, stream);
    if (const ErrorCode refused = call.Refused()) return refused;
    std::vector<Keyframe>& keys = open->target->keyframes;
    call.NeedThat(key_index >= 0 && static_cast<std::size_t>(key_index) < keys.size(),
                  [&] { return "no keyframe " + to_string(key_index); });
    if (const ErrorCode stop = call.Stop()) return stop;
    SetKey(keys[static_cast<std::size_t>(key_index)], *value);
    return 0;
}

}  // namespace

ErrorCode Keyframe_Insert(hx::StreamH stream, std::int32_t time_mode, const hx::KeyTime* time,
                          std::int32_t* key_index) {
    if (Host::Impl* h = PlainHost(Op::KeyframeInsert)) {
        const OpenStream* open = h->FindStream(stream);
        if (open != nullptr && time_mode == hx::kTimeModeComp && time != nullptr && key_index != nullptr &&
            time->scale != 0 && h->KeyWithinPathWindow(*open, *time)) {
            CountPlain(*h, Op::KeyframeInsert);
            *key_index = InsertKey(open->target->keyframes, *time);
            h->NoteKey(*open, *time);
            return 0;
        }
    }
    return Recorded<&InsertChecked>::Call(stream, time_mode, time, key_index);
}

ErrorCode Keyframe_SetValue(hx::StreamH stream, std::int32_t key_index, const hx::StreamValue* value) {
    if (Host::Impl* h = PlainHost(Op::KeyframeSetValue)) {
        const OpenStream* open = h->FindStream(stream);
        if (open != nullptr && value != nullptr && value->stream == stream && key_index >= 0 &&
            static_cast<std::size_t>(key_index) < open->target->keyframes.size()) {
            CountPlain(*h, Op::KeyframeSetValue);
            SetKey(open->target->keyframes[static_cast<std::size_t>(key_index)], *value);
            return 0;
        }
    }
    return Recorded<&SetKeyValueChecked>::Call(stream, key_index, value);
}

}  // namespace standin
