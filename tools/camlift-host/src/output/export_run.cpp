#include "output/export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "output/export.h"
#include "common/cli.h"
#include "output/output_plan.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kRadians = 3.141592653589793 / 180.0;
// Below this, two fields of view are the same lens.
constexpr double kLensTolerance = 0.01;

double ModuleHfov(const Outcome& o) {
    return FieldOfView(*o.camera->zoom, o.composition.width, PixelAspect(o.composition));
}

bool Changes(const RenderLens& lens) { return lens.max_hfov - lens.min_hfov > kLensTolerance; }

std::string Range(const RenderLens& lens) {
    return FixedDouble(lens.min_hfov, 3) + " to " + FixedDouble(lens.max_hfov, 3) + " degrees";
}

double MatchingZoom(double hfov_degrees, const Composition& comp) {
    return comp.width * PixelAspect(comp) / 2.0 / std::tan(hfov_degrees * kRadians / 2.0);
}

// What the rate sets in the formats among `files`, for the assumed-rate notice.
std::string TimedFormats(const std::vector<std::string>& files) {
    bool gltf = false, fbx = false, usd = false;
    for (const std::string& f : files) {
        const ExportFormat format = *ExportFormatFor(f);
        gltf |= format == ExportFormat::Gltf || format == ExportFormat::Glb;
        fbx |= format == ExportFormat::Fbx;
        usd |= format == ExportFormat::Usda || format == ExportFormat::Usdz;
    }
    const std::string seconds = gltf && fbx ? "glTF and FBX" : gltf ? "glTF" : fbx ? "FBX" : "";
    if (seconds.empty()) return "USD's time codes per second are the rate";
    return seconds + " keys are in seconds" + (usd ? ", USD's time codes per second are the rate" : "");
}

}  // namespace

std::optional<LensSummary> SummaryOf(const RenderLens& lens, const Composition& comp) {
    if (lens.frames == 0) return std::nullopt;
    LensSummary s;
    s.horizontal_fov_degrees = lens.first_hfov;
    s.min_degrees = lens.min_hfov;
    s.max_degrees = lens.max_hfov;
    s.matching_zoom = MatchingZoom(lens.first_hfov, comp);
    s.frames = lens.frames;
    return s;
}

std::optional<std::string> LensNotice(const Outcome& o, const RenderLens& lens) {
    if (lens.frames == 0 || !o.camera || !o.camera->zoom) return std::nullopt;
    const double module = ModuleHfov(o);
    if (!(std::fabs(lens.min_hfov - module) > kLensTolerance || std::fabs(lens.max_hfov - module) > kLensTolerance))
        return std::nullopt;
    std::string text = "the render's lens differs from the module's: horizontal field of view ";
    if (Changes(lens))
        text += Range(lens) + " along the sequence (frame " + std::to_string(lens.first_frame) + ": " +
                FixedDouble(lens.first_hfov, 3) + ")";
    else text += FixedDouble(lens.first_hfov, 3) + " degrees";
    text += " in the frames, " + FixedDouble(module, 3) + " degrees in the host camera; a zoom of " +
            FixedDouble(MatchingZoom(lens.first_hfov, o.composition), 3) + " pixels would match";
    return text;
}

ExportRun RunExports(const ExportRequest& request, const Outcome& o, const RenderLens& lens, Diagnostics& diag) {
    ExportRun run;
    if (request.files.empty()) return run;
    auto refused = [&](const std::string& why) {
        std::string names;
        for (const std::string& f : request.files) names += (names.empty() ? "" : ", ") + f;
        diag.Fail("no export written (" + names + "): " + why);
        run.staged = false;
        return run;
    };
    if (!o.camera) return refused("no camera layer was built");

    LensChoice choice = request.lens;
    std::string auto_why;  // why --lens auto took the module's lens
    if (choice == LensChoice::Auto) {
        if (lens.other_projection_frame >= 0) {
            choice = LensChoice::Module;
            auto_why = "frame " + std::to_string(lens.other_projection_frame) + " has projection type " +
                       std::to_string(lens.other_projection_type) + ", which is not perspective";
        } else if (lens.frames == 0) {
            choice = LensChoice::Module;
            auto_why = "no frame holds a render lens (a perspective camera block)";
        } else {
            choice = LensChoice::Render;
        }
    }
    double hfov = 0.0;
    if (choice == LensChoice::Module) {
        if (!o.camera->zoom) return refused("the camera layer has no zoom");
        hfov = ModuleHfov(o);
    } else {
        if (lens.other_projection_frame >= 0)
            return refused("--lens render: frame " + std::to_string(lens.other_projection_frame) +
                           " has projection type " + std::to_string(lens.other_projection_type) +
                           ", which is not perspective and has no field of view (--lens module takes the zoom)");
        if (lens.frames == 0)
            return refused("--lens render: no frame holds a render lens (a perspective projection whose kx is at "
                           "least one pixel); --lens module takes the zoom");
        if (Changes(lens))
            diag.Hold(Level::Warning, "the render's lens changes along the sequence (horizontal field of view " +
                                          Range(lens) + "); the exports keep frame " +
                                          std::to_string(lens.first_frame) + "'s, " + FixedDouble(lens.first_hfov, 3) +
                                          " degrees");
        hfov = lens.first_hfov;
    }

    ExportCamera camera;
    try {
        camera = CameraForExport(o, VerticalFov(hfov * kRadians, o.composition), diag);
    } catch (const ExportRefused& e) {
        return refused(e.what());
    }

    if (request.lens == LensChoice::Auto) {
        std::string text;
        if (choice == LensChoice::Render) {
            text = "the exports carry the render's lens, " + FixedDouble(hfov, 3) +
                   " degrees across, from the frames' camera blocks";
            if (o.camera->zoom) {
                const double module = ModuleHfov(o);
                text += std::fabs(module - hfov) > kLensTolerance
                            ? "; the host camera's zoom gives " + FixedDouble(module, 3) +
                                  " degrees (--lens module exports that)"
                            : ", which the host camera's zoom gives too";
            }
        } else {
            text = "the exports carry the module's lens, " + FixedDouble(hfov, 3) +
                   " degrees across the composition: " + auto_why;
        }
        diag.Say(Level::Notice, text);
    }
    const bool timed = std::any_of(request.files.begin(), request.files.end(),
                                   [](const std::string& f) { return *ExportFormatFor(f) != ExportFormat::Chan; });
    if (timed && o.composition.rate_from.rfind("--fps", 0) != 0)
        diag.Say(Level::Notice, TimedFormats(request.files) +
                                    ": 24 fps was assumed, as RPF frames store no rate (--fps sets the render's rate)");

    camera.gltf_origin = KeySeconds(request.gltf_origin, o.composition);
    const std::string shift_words = request.gltf_origin == 0
                                        ? ""
                                        : ", frame " + std::to_string(request.gltf_origin) + " at 0 s (every key " +
                                              (request.gltf_origin < 0 ? "later by " : "earlier by ") +
                                              std::to_string(std::labs(request.gltf_origin)) + " frames)";
    const std::string lens_words = std::string(choice == LensChoice::Render ? "render lens " : "module lens ") +
                                   FixedDouble(hfov, 3) + "\u00b0 across";
    const std::size_t keys = camera.keys.size();
    const std::string key_words = std::to_string(keys) + (keys == 1 ? " key" : " keys");
    std::size_t failed = 0;
    for (const std::string& file : request.files) {
        const ExportFormat format = *ExportFormatFor(file);
        try {
            request.plan->Stage(file, [&camera, format](const std::function<void(std::string_view)>& put) {
                StreamExport(camera, format, put);
            });
        } catch (const ExportRefused& e) {
            diag.Fail("no export written (" + file + "): " + e.what());
            ++failed;
            continue;
        } catch (const std::exception& e) {
            diag.Fail(e.what());
            ++failed;
            continue;
        }
        std::string what;
        if (format == ExportFormat::Chan)
            what = "Nuke .chan, " + key_words + " on frames " + std::to_string(camera.keys.front().frame) + " to " +
                   std::to_string(camera.keys.back().frame);
        else if (format == ExportFormat::Fbx)
            what = "FBX 7.4 binary, " + key_words + " on frames " + std::to_string(camera.keys.front().frame) + " to " +
                   std::to_string(camera.keys.back().frame) + " at " + RateText(o.composition) + " fps";
        else if (format == ExportFormat::Usda || format == ExportFormat::Usdz)
            what = std::string(format == ExportFormat::Usdz ? "USD package (text), " : "USD text, ") + key_words +
                   " on time codes " + std::to_string(camera.keys.front().frame) + " to " +
                   std::to_string(camera.keys.back().frame) + " at " + RateText(o.composition) + " fps";
        else
            what = std::string(format == ExportFormat::Glb ? "glTF 2.0 binary, " : "glTF 2.0, ") + key_words + " at " +
                   RateText(o.composition) + " fps" + shift_words;
        run.wrote.push_back("wrote " + file + ": " + what + ", " + lens_words);
    }
    run.staged = failed == 0;
    if (o.result != 0 && failed < request.files.size())
        diag.Hold(Level::Warning, "the exports hold only the frames keyed before the import failed");
    return run;
}

}  // namespace camlift_host
