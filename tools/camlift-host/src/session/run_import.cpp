#include "session/run_import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "analysis/frame_check.h"
#include "session/copy_keys.h"
#include "session/progress.h"
#include "analysis/matrix_check.h"
#include "standin/host.h"
#include "standin/library_control.h"
#include "common/text.h"

namespace camlift_host {

namespace {

// The keys of one stream, in time order. The host's own copy is let go as it
// is taken, so the two are not held whole at once.
std::vector<Key> TakeKeysOf(standin::Layer& layer, std::int32_t stream) {
    std::vector<Key> keys;
    const auto it = layer.streams.find(stream);
    if (it == layer.streams.end()) return keys;
    const std::size_t dims = static_cast<std::size_t>(standin::StreamDimensions(stream));
    const std::vector<standin::Keyframe>& from = it->second.keyframes;
    keys.assign(from.size(), Key{});
    const bool sorted = CopyKeys(from.data(), from.size(), dims, keys.data());
    decltype(it->second.keyframes)().swap(it->second.keyframes);
    const auto earlier = [](const Key& a, const Key& b) { return a.seconds < b.seconds; };
    if (!sorted) std::stable_sort(keys.begin(), keys.end(), earlier);
    return keys;
}

std::optional<std::vector<double>> StreamValueOf(const standin::Layer& layer, std::int32_t stream) {
    const auto it = layer.streams.find(stream);
    if (it == layer.streams.end() || !it->second.value_set) return std::nullopt;
    std::vector<double> value = it->second.value;
    value.resize(std::min(value.size(), static_cast<std::size_t>(standin::StreamDimensions(stream))));
    return value;
}

CameraResult TakeCameraOf(standin::Layer& layer) {
    CameraResult cam;
    cam.name = layer.name;
    cam.film_size = layer.film_size;
    if (auto zoom = StreamValueOf(layer, 11); zoom && !zoom->empty()) cam.zoom = (*zoom)[0];
    for (const auto& [flag, on] : layer.flags)
        if (!on) cam.flags_cleared.push_back(flag);
    if (auto position = StreamValueOf(layer, 1)) cam.position_value = *position;
    cam.position = TakeKeysOf(layer, 1);
    cam.scale = TakeKeysOf(layer, 2);
    cam.x_rotation = TakeKeysOf(layer, 8);
    cam.y_rotation = TakeKeysOf(layer, 9);
    cam.z_rotation = TakeKeysOf(layer, 3);
    return cam;
}

// Checks each matrix M_Matrix4::Decompose is given while it stands, and
// keeps the odd ones with their place in the order of the calls.
class DecomposeWatch {
public:
    DecomposeWatch() { standin::library::ObserveDecompose(&Note, this); }
    ~DecomposeWatch() { standin::library::ObserveDecompose(nullptr, nullptr); }
    DecomposeWatch(const DecomposeWatch&) = delete;
    DecomposeWatch& operator=(const DecomposeWatch&) = delete;

    std::vector<OddMatrix> odd;  // frame: the call's place, from 0

private:
    // Rows 0 to 2 of the upper 3x3, then the translation: the frame's own
    // single-precision numbers, which the module widened exactly.
    static void Note(const double* m, void* context) {
        auto* watch = static_cast<DecomposeWatch*>(context);
        std::array<float, 12> rows{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) rows[static_cast<std::size_t>(r * 3 + c)] = static_cast<float>(m[r * 4 + c]);
        if (auto found = CheckMatrix(watch->calls, rows)) watch->odd.push_back(*found);
        ++watch->calls;
    }
    long calls = 0;
};

// The file indices that the module keyed on all five streams: the module keys
// frame i at time value i x 1000, whatever the rate.
std::vector<bool> FullyKeyed(const std::optional<CameraResult>& camera, std::size_t frames) {
    std::vector<unsigned char> streams(frames, 0);
    if (camera) {
        unsigned char bit = 1;
        for (const std::vector<Key>* keys :
             {&camera->position, &camera->scale, &camera->x_rotation, &camera->y_rotation, &camera->z_rotation}) {
            for (const Key& k : *keys) {
                const auto value = static_cast<std::uint32_t>(k.time_value);
                if (value % 1000 == 0 && value / 1000 < frames) streams[value / 1000] |= bit;
            }
            bit = static_cast<unsigned char>(bit << 1);
        }
    }
    std::vector<bool> keyed(frames);
    for (std::size_t i = 0; i < frames; ++i) keyed[i] = streams[i] == 0x1F;
    return keyed;
}

// The usual end: each of the five streams holds one key a frame, key i at
// frame i's time. FullyKeyed would then mark every frame; this says so
// without its tables.
bool EveryFrameKeyed(const std::optional<CameraResult>& camera, std::size_t frames) {
    if (!camera) return frames == 0;
    for (const std::vector<Key>* keys :
         {&camera->position, &camera->scale, &camera->x_rotation, &camera->y_rotation, &camera->z_rotation}) {
        if (keys->size() != frames) return false;
        for (std::size_t n = 0; n < frames; ++n)
            if (static_cast<std::int64_t>((*keys)[n].time_value) != static_cast<std::int64_t>(n) * 1000) return false;
    }
    return true;
}

// "frame 1003 (footage index 3)", or "frame 3" when the two agree.
std::string FrameLabel(const Outcome& outcome, std::size_t i) {
    const long index = static_cast<long>(i), render = RenderFrameOf(outcome, index);
    std::string label = "frame " + std::to_string(render);
    if (render != index) label += " (footage index " + std::to_string(index) + ")";
    return label;
}

// Says why frames got no keyframes, looking only at those: a file that does
// not open was skipped and leaves a gap; the first one that opens is where a
// failed command stopped, and the frames after it were never asked for.

void ExplainUnkeyedFrames(const std::vector<std::u16string>& frames, const std::vector<std::size_t>& absent,
                          const std::vector<SpecialFrame>& special, Outcome& outcome, Diagnostics& diag) {
    if (outcome.result == 0 && !outcome.handled) return;  // the command did not run
    if (EveryFrameKeyed(outcome.camera, frames.size())) return;
    const std::vector<bool> keyed = FullyKeyed(outcome.camera, frames.size());
    auto next_absent = absent.begin();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (keyed[i]) continue;
        while (next_absent != absent.end() && *next_absent < i) ++next_absent;
        const bool listed_absent = next_absent != absent.end() && *next_absent == i;
        outcome.unkeyed.push_back(static_cast<int>(i));
        const auto note = std::lower_bound(special.begin(), special.end(), i,
                                           [](const SpecialFrame& f, std::size_t at) { return f.index < at; });
        const bool noted = note != special.end() && note->index == i;
        const std::filesystem::path frame = noted ? note->path : PathFromUtf16(frames[i]);
        const std::string name = Utf16ToUtf8(frames[i]);
        // One read of the frame says both why it did not open and, where it did, its storage type.
        const FrameHead head = ReadFrameHead(frame);
        const auto why = WhyNotOpened(head);
        if (listed_absent && why) {
            outcome.missing.push_back(static_cast<int>(i));
            if (outcome.unread.size() < 3) outcome.unread.push_back(name + ": " + *why);
            continue;
        }
        if (why) {
            outcome.missing.push_back(static_cast<int>(i));
            if (outcome.unread.size() < 3) outcome.unread.push_back(name + ": " + *why);
            diag.Hold(Level::Warning, FrameLabel(outcome, i) + ": " + *why + ": " + name +
                                          (noted && !note->not_regular.empty()
                                               ? " (not opened; that frame is a gap)"
                                               : " (the module skips it; that frame gets no keyframes)"));
            continue;
        }
        if (outcome.result == 0) {
            diag.Hold(Level::Warning,
                      FrameLabel(outcome, i) + ": the module keyed nothing for " + name + ", which opens");
            continue;
        }
        std::string hint = "the import stopped at " + FrameLabel(outcome, i) + ": " + name;
        if (const auto storage = StorageTypeOf(head); storage && *storage != 0)
            hint += ", whose storage type is " + std::to_string(*storage) + ": " + StorageTypeHint(*storage);
        outcome.hints.push_back(std::move(hint));
        return;
    }
}

// Finishes the work beside the command on every way out, before the paths it reads are let go.
struct FinishBeside {
    const std::function<void()>& finish;
    ~FinishBeside() {
        if (finish) finish();
    }
};

// The module binary to load: the one named, or the one built beside
// camlift-host. Throws ModuleError when that is not a file.
std::string ModulePathOf(const ImportRequest& request) {
    std::string module_path = request.module_path.empty() ? standin::DefaultModulePath() : request.module_path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
        throw ModuleError("no such file: module " + module_path);
    return module_path;
}

void LoadModule(std::optional<standin::LoadedModule>& module, const std::string& module_path) {
    try {
        module.emplace(module_path);
    } catch (const std::exception& error) {
        throw ModuleError(std::string("cannot load the module: ") + error.what());
    }
}

// A composition of the request's size and rate, with the footage selected
// in it. The paths are moved in rather than copied: on long sequences they
// are much of the memory.
standin::Host::Selection SelectFootage(standin::Host& host, ImportRequest& request, Outcome& outcome) {
    standin::CompDesc desc;
    desc.width = request.composition.width;
    desc.height = request.composition.height;
    desc.pixel_aspect = hx::Ratio{request.composition.aspect_num, request.composition.aspect_den};
    desc.frame_rate = request.composition.frame_rate;
    const standin::Host::Selection selection = host.AddRpfSelection({}, desc);
    host.footage_desc(selection.footage_item).paths = std::move(request.frames);
    outcome.render_frames = std::move(request.render_frames);
    outcome.render_frames_from_names = request.render_frames_from_names;
    return selection;
}

// Runs the module's entry; returns the one menu command it registered.
// Throws ModuleError when the entry fails or registers something else.
std::int32_t EnterModule(standin::Host& host, const standin::LoadedModule& module) {
    const hx::ErrorCode entry = host.RunEntry(module.entry());
    if (entry != 0) {
        std::string text = "the module's entry " + module.entry_name() + " failed with code " + std::to_string(entry);
        for (const std::string& alert : host.alerts()) text += "\n  alert: " + alert;
        throw ModuleError(text);
    }
    if (host.hooks().command == nullptr || host.hooks().update_menu == nullptr || host.menu().size() != 1)
        throw ModuleError("the module registered no command or menu hook, or not one menu command");
    return host.menu_command();
}

void UpdateMenu(standin::Host& host, std::int32_t command, Outcome& outcome) {
    host.RunUpdateMenu(hx::kWindowTypeComposition);
    const auto& enabled = host.enabled_commands();
    outcome.enabled = std::find(enabled.begin(), enabled.end(), command) != enabled.end();
}

// The import itself, with the progress line while it runs.
void RunMenuCommand(standin::Host& host, std::int32_t command, std::size_t frame_count, bool show_progress,
                    Outcome& outcome) {
    unsigned char handled = 0;
    {
        Progress progress(frame_count, show_progress);
        host.ObservePaths(&Progress::Observe, &progress);
        outcome.result = host.RunCommand(command, &handled);
        host.ObservePaths(nullptr, nullptr);
    }
    outcome.handled = handled != 0;
    outcome.alerts = host.alerts();
}

// The first camera layer the module built, with the odd matrices placed at
// the frames they were keyed on.
void TakeCamera(standin::Host& host, const standin::Host::Selection& selection, const DecomposeWatch& watch,
                Outcome& outcome, Diagnostics& diag) {
    const std::vector<hx::LayerH> cameras = host.CameraLayersOf(selection.comp);
    if (!cameras.empty()) outcome.camera = TakeCameraOf(host.layer(cameras.front()));
    if (outcome.camera) {
        // Each decomposed frame's scale is its first key.
        const std::vector<Key>& keys = outcome.camera->scale;
        for (OddMatrix odd : watch.odd) {
            if (static_cast<std::size_t>(odd.frame) >= keys.size()) break;
            odd.frame = keys[static_cast<std::size_t>(odd.frame)].time_value / 1000;
            outcome.odd_matrices.push_back(odd);
        }
    }
    if (cameras.size() > 1)
        diag.Hold(Level::Warning,
                  "the module built " + std::to_string(cameras.size()) + " camera layers; reporting the first");
}

// The footage's paths back out of the host, each special frame shown by its
// own path, and why the frames without keys got none.
void TakePaths(standin::Host& host, const standin::Host::Selection& selection, const ImportRequest& request,
               Outcome& outcome, Diagnostics& diag) {
    outcome.paths = std::move(host.footage_desc(selection.footage_item).paths);
    for (const SpecialFrame& f : request.special) outcome.paths[f.index] = f.shown;
    ExplainUnkeyedFrames(outcome.paths, request.absent, request.special, outcome, diag);
}

// Unloads the module and says what it left held or called unexpectedly.
void CloseSession(standin::Host& host, Diagnostics& diag) {
    if (host.hooks().unload != nullptr) host.RunUnload();
    const std::string leaks = host.LeakReport();
    if (!leaks.empty()) diag.Hold(Level::Warning, "the module left resources held: " + leaks);
    if (host.unexpected_calls() > 0) {
        for (const std::string& line : host.unexpected()) diag.Hold(Level::Warning, "unexpected host call: " + line);
    }
}

}  // namespace

Outcome RunImport(ImportRequest request, Diagnostics& diag, const std::function<void()>& finish_beside) {
    const FinishBeside finish_request{finish_beside};
    Outcome outcome;
    outcome.composition = request.composition;

    const std::string module_path = ModulePathOf(request);
    // The host goes before the module, so the module is unloaded while the host still stands.
    standin::Host host;
    const FinishBeside finish_host{finish_beside};
    std::optional<standin::LoadedModule> module;
    LoadModule(module, module_path);

    const std::size_t frame_count = request.frames.size();
    const standin::Host::Selection selection = SelectFootage(host, request, outcome);
    const std::int32_t command = EnterModule(host, *module);
    UpdateMenu(host, command, outcome);
    // Every matrix the module decomposes, in the order it keys them: the odd
    // ones are found in what was keyed, without reading the frames again.
    DecomposeWatch watch;
    RunMenuCommand(host, command, frame_count, request.show_progress, outcome);
    if (finish_beside) finish_beside();

    TakeCamera(host, selection, watch, outcome, diag);
    TakePaths(host, selection, request, outcome, diag);
    CloseSession(host, diag);
    return outcome;
}

}  // namespace camlift_host
