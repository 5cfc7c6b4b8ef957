#include "run_import.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include "standin/host.h"
#include "text.h"

namespace camlift_host {

namespace {

// A stream the layer does not hold gives an empty list, the same as a stream without keyframes.
std::vector<Key> KeysOf(const standin::Layer& layer, std::int32_t stream) {
    std::vector<Key> keys;
    const auto it = layer.streams.find(stream);
    if (it == layer.streams.end()) return keys;
    const std::size_t dims = static_cast<std::size_t>(standin::StreamDimensions(stream));
    for (const standin::Keyframe& k : it->second.keyframes) {
        Key key;
        key.time_value = k.time.value;
        key.time_scale = k.time.scale;
        // Both sides are made double first, since whole-number division would cut a key at 1/24 s
        // down to 0.
        key.seconds = static_cast<double>(k.time.value) / static_cast<double>(k.time.scale);
        // Components past the stream's dimensions are dropped; the min keeps a shorter value from
        // being read past its end.
        key.value.assign(k.value.begin(), k.value.begin() + static_cast<std::ptrdiff_t>(std::min(dims, k.value.size())));
        keys.push_back(std::move(key));
    }
    // Sorting goes by seconds because time values with different scales do not compare: 12/24 and
    // 1/2 are the same moment. Keys that tie keep their stored order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.seconds < b.seconds; });
    return keys;
}

// An empty optional means the stream is absent or its value was never set, so callers can leave
// their own default in place.
std::optional<std::vector<double>> StreamValueOf(const standin::Layer& layer, std::int32_t stream) {
    const auto it = layer.streams.find(stream);
    if (it == layer.streams.end() || !it->second.value_set) return std::nullopt;
    std::vector<double> value = it->second.value;
    value.resize(std::min(value.size(), static_cast<std::size_t>(standin::StreamDimensions(stream))));
    return value;
}

CameraResult CameraOf(const standin::Layer& layer) {
    CameraResult cam;
    cam.name = layer.name;
    cam.film_size = layer.film_size;
    if (auto zoom = StreamValueOf(layer, 11); zoom && !zoom->empty()) cam.zoom = (*zoom)[0];
    // Only flags present in the layer's map and turned off are listed; a flag with no entry is not
    // reported.
    for (const auto& [flag, on] : layer.flags)
        if (!on) cam.flags_cleared.push_back(flag);
    if (auto position = StreamValueOf(layer, 1)) cam.position_value = *position;
    cam.position = KeysOf(layer, 1);
    cam.scale = KeysOf(layer, 2);
    cam.x_rotation = KeysOf(layer, 8);
    cam.y_rotation = KeysOf(layer, 9);
    cam.z_rotation = KeysOf(layer, 3);
    return cam;
}

// On false, `why` holds the reason for the caller's warning; on true it is left untouched.
bool Readable(const std::filesystem::path& path, std::string& why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        why = "no such file";
        return false;
    }
    // Tested before opening, because on some platforms a directory opens as a stream without
    // error.
    if (std::filesystem::is_directory(status)) {
        why = "is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    return true;
}

}  // namespace

// Looks at `dir` itself, not its subfolders, and throws filesystem_error when it cannot be listed.
std::vector<std::filesystem::path> RpfFilesIn(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::filesystem::path>> named;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string ext = PathToUtf8(entry.path().extension());
        // Folds ASCII capitals only, so ".RPF" matches (R is 82, 82 + 32 = 114 is r) whatever the
        // locale.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        std::error_code ec;
        if (ext != ".rpf" || entry.is_directory(ec)) continue;
        named.emplace_back(PathToUtf8(entry.path().filename()), entry.path());
    }
    // Directory iteration has no set order, so the names decide the frame order.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    std::vector<std::filesystem::path> out;
    for (auto& n : named) out.push_back(std::move(n.second));
    return out;
}

Outcome RunImport(const ImportRequest& request, std::vector<std::string>& warnings) {
    Outcome outcome;
    outcome.composition = request.composition;
    std::vector<std::u16string> footage;
    for (std::size_t i = 0; i < request.frames.size(); ++i) {
        const std::filesystem::path& frame = request.frames[i];
        outcome.paths.push_back(PathToUtf8(frame));
        footage.push_back(PathToUtf16(frame));
        std::string why;
        if (!Readable(frame, why)) {
            // The frame stays in `footage` all the same, so index i means the same frame in the
            // request, the paths and this list.
            outcome.missing.push_back(static_cast<int>(i));
            warnings.push_back("frame " + std::to_string(i) + ": " + why + ": " + PathToUtf8(frame) +
                               " (the module skips it; that frame gets no keyframes)");
        }
    }

    const std::string module_path = request.module_path.empty() ? standin::DefaultModulePath() : request.module_path;
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(PathFromUtf8(module_path), ec))
            throw ModuleError("no such file: module " + module_path);
    }
    // The host goes before the module, so the module is unloaded while the host still stands.
    standin::Host host;
    host.SetCallLogging(false);
    // An optional lets the load sit inside the try block while the module lives on to the end of
    // the function.
    std::optional<standin::LoadedModule> module;
    try {
        module.emplace(module_path);
    } catch (const std::exception& error) {
        throw ModuleError(std::string("cannot load the module: ") + error.what());
    }

    standin::CompDesc desc;
    desc.width = request.composition.width;
    desc.height = request.composition.height;
    desc.pixel_aspect = hx::Ratio{request.composition.aspect_num, request.composition.aspect_den};
    desc.frame_rate = request.composition.frame_rate;
    const standin::Host::Selection selection = host.AddRpfSelection(footage, desc);

    const hx::ErrorCode entry = host.RunEntry(module->entry());
    if (entry != 0) {
        // The alerts go into the message because the Outcome is lost once this throws.
        std::string text = "the module's entry " + module->entry_name() + " failed with code " + std::to_string(entry);
        for (const std::string& alert : host.alerts()) text += "\n  alert: " + alert;
        throw ModuleError(text);
    }
    if (host.hooks().command == nullptr || host.hooks().update_menu == nullptr || host.menu().size() != 1)
        throw ModuleError("the module registered no command or menu hook, or not one menu command");
    const std::int32_t command = host.menu_command();

    host.RunUpdateMenu(hx::kWindowTypeComposition);
    const auto& enabled = host.enabled_commands();
    // Recorded for the caller only: the command below runs whether or not it was enabled.
    outcome.enabled = std::find(enabled.begin(), enabled.end(), command) != enabled.end();

    unsigned char handled = 0;
    outcome.result = host.RunCommand(command, &handled);
    outcome.handled = handled != 0;
    outcome.alerts = host.alerts();

    const std::vector<hx::LayerH> cameras = host.CameraLayersOf(selection.comp);
    // Read even when the command returned an error, so keys made before the failure are kept, and
    // copied before the unload hook runs.
    if (!cameras.empty()) outcome.camera = CameraOf(host.layer(cameras.front()));
    if (cameras.size() > 1)
        warnings.push_back("the module built " + std::to_string(cameras.size()) + " camera layers; reporting the first");

    if (host.hooks().unload != nullptr) host.RunUnload();
    // Asked after the unload hook, so that what the module releases there is not counted as held.
    const std::string leaks = host.LeakReport();
    if (!leaks.empty()) warnings.push_back("the module left resources held: " + leaks);
    if (host.unexpected_calls() > 0) {
        for (const std::string& line : host.unexpected()) warnings.push_back("unexpected host call: " + line);
    }
    return outcome;
}

}  // namespace camlift_host
