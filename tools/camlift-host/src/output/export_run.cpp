/*
 * Decides which horizontal field of view a run's exports carry, the camera layer's zoom or the
 * lens found in the frames, and stages each requested file in the output plan. RunExports settles
 * the lens first, builds one camera from it, then stages the files side by side from that camera,
 * which stays unchanged from then on. A lens or camera that is refused stops every file, while a
 * failure in staging stops only its own. The staging tasks hand their errors back as values, so
 * diagnostics are written here by the calling thread, in the order of the request. SummaryOf and
 * LensNotice report on the frames' lens without exporting.
 */
#include "output/export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <future>
#include <stdexcept>

#include "output/export.h"
#include "common/cli.h"
#include "output/output_plan.h"
#include "common/text.h"

namespace camlift_host {

namespace {

// Fields of view are kept in degrees here; std::tan and VerticalFov are given radians.
constexpr double kRadians = 3.141592653589793 / 180.0;
// Below this, two fields of view are the same lens.
constexpr double kLensTolerance = 0.01;

// Reads the camera and its zoom unchecked, so a caller must know that both are present.
double ModuleHfov(const Outcome& o) {
    return FieldOfView(*o.camera->zoom, o.composition.width, PixelAspect(o.composition));
}

// Measures the whole spread, not first against last, so a lens that widens and comes back still
// counts as changing.
bool Changes(const RenderLens& lens) { return lens.max_hfov - lens.min_hfov > kLensTolerance; }

std::string Range(const RenderLens& lens) {
    return FixedDouble(lens.min_hfov, 3) + " to " + FixedDouble(lens.max_hfov, 3) + " degrees";
}

// The zoom, in pixels, at which the composition spans this angle: half its width in square pixels
// over the tangent of half the angle. At 1920 wide with square pixels, 90 degrees gives 960 / tan
// 45° = 960.
double MatchingZoom(double hfov_degrees, const Composition& comp) {
    return comp.width * PixelAspect(comp) / 2.0 / std::tan(hfov_degrees * kRadians / 2.0);
}

// What the rate sets in the formats among `files`, for the assumed-rate notice.
std::string TimedFormats(const std::vector<std::string>& files) {
    bool gltf = false, fbx = false, usd = false;
    for (const std::string& f : files) {
        // Dereferenced unchecked: the names must already have passed the extension check.
        const ExportFormat format = *ExportFormatFor(f);
        gltf |= format == ExportFormat::Gltf || format == ExportFormat::Glb;
        fbx |= format == ExportFormat::Fbx;
        usd |= format == ExportFormat::Usda || format == ExportFormat::Usdz;
    }
    const std::string seconds = gltf && fbx ? "glTF and FBX" : gltf ? "glTF" : fbx ? "FBX" : "";
    // Right only because SayAssumedRate calls this with at least one file that is not .chan: with
    // no glTF or FBX among them, that file is USD.
    if (seconds.empty()) return "USD's time codes per second are the rate";
    return seconds + " keys are in seconds" + (usd ? ", USD's time codes per second are the rate" : "");
}

// The lens the exports carry.
struct ExportLens {
    // Auto is only the starting request; ChooseLens returns Module or Render.
    LensChoice choice = LensChoice::Module;
    double hfov = 0.0;     // degrees across the composition
    std::string auto_why;  // why --lens auto took the module's lens
};

// --lens, or for auto the render's lens unless no frame holds a perspective
// one. Throws ExportRefused when the lens chosen is not there; a render lens
// that changes along the sequence is a held warning.
ExportLens ChooseLens(LensChoice asked, const Outcome& o, const RenderLens& lens, Diagnostics& diag) {
    ExportLens pick;
    pick.choice = asked;
    if (asked == LensChoice::Auto) {
        // Tested before the frame count, so one recorded frame of another projection settles it,
        // whatever lens.frames holds. A negative number means that none was recorded.
        if (lens.other_projection_frame >= 0) {
            pick.choice = LensChoice::Module;
            pick.auto_why = "frame " + std::to_string(lens.other_projection_frame) + " has projection type " +
                            std::to_string(lens.other_projection_type) + ", which is not perspective";
        } else if (lens.frames == 0) {
            pick.choice = LensChoice::Module;
            pick.auto_why = "no frame holds a render lens (a perspective camera block)";
        } else {
            pick.choice = LensChoice::Render;
        }
    }
    // Auto's fallback comes through here too, so a run with neither a usable render lens nor a
    // zoom is refused.
    if (pick.choice == LensChoice::Module) {
        if (!o.camera->zoom) throw ExportRefused("the camera layer has no zoom");
        pick.hfov = ModuleHfov(o);
        return pick;
    }
    // Auto has already turned away from both cases below, so these refusals answer only an
    // explicit --lens render.
    if (lens.other_projection_frame >= 0)
        throw ExportRefused("--lens render: frame " + std::to_string(lens.other_projection_frame) +
                            " has projection type " + std::to_string(lens.other_projection_type) +
                            ", which is not perspective and has no field of view (--lens module takes the zoom)");
    if (lens.frames == 0)
        throw ExportRefused("--lens render: no frame holds a render lens (a perspective projection whose kx is at "
                            "least one pixel); --lens module takes the zoom");
    // The exports have room for one field of view, hence a warning and not a refusal: a lens that
    // starts at 40 degrees and ends at 50 is exported as 40 throughout.
    if (Changes(lens))
        diag.Hold(Level::Warning, "the render's lens changes along the sequence (horizontal field of view " +
                                      Range(lens) + "); the exports keep frame " + std::to_string(lens.first_frame) +
                                      "'s, " + FixedDouble(lens.first_hfov, 3) + " degrees");
    pick.hfov = lens.first_hfov;
    return pick;
}

// --lens auto's notice: which lens it took, and why.
std::string AutoLensNotice(const ExportLens& pick, const Outcome& o) {
    if (pick.choice != LensChoice::Render)
        return "the exports carry the module's lens, " + FixedDouble(pick.hfov, 3) +
               " degrees across the composition: " + pick.auto_why;
    std::string text = "the exports carry the render's lens, " + FixedDouble(pick.hfov, 3) +
                       " degrees across, from the frames' camera blocks";
    // The render's lens can be taken without a zoom, so the comparison is made only where there is
    // one.
    if (o.camera->zoom) {
        const double module = ModuleHfov(o);
        text += std::fabs(module - pick.hfov) > kLensTolerance
                    ? "; the host camera's zoom gives " + FixedDouble(module, 3) +
                          " degrees (--lens module exports that)"
                    : ", which the host camera's zoom gives too";
    }
    return text;
}

// Once, when a file keyed in time is asked for and the rate was assumed.
void SayAssumedRate(const std::vector<std::string>& files, const Composition& comp, Diagnostics& diag) {
    // A run of .chan files alone says nothing about the rate.
    const bool timed = std::any_of(files.begin(), files.end(),
                                   [](const std::string& f) { return *ExportFormatFor(f) != ExportFormat::Chan; });
    // rfind from position 0 is a prefix test: a rate whose source begins with "--fps" was given,
    // not assumed.
    if (timed && comp.rate_from.rfind("--fps", 0) != 0)
        diag.Say(Level::Notice, TimedFormats(files) +
                                    ": 24 fps was assumed, as RPF frames store no rate (--fps sets the render's rate)");
}

// The words of the "wrote" lines that every file shares.
struct WroteWords {
    std::string keys;   // "N keys"
    std::string shift;  // the glTF's origin, when it is not frame 0
    std::string lens;   // "render lens D° across"
};

WroteWords WroteWordsOf(const ExportRequest& request, const ExportLens& pick, const ExportCamera& camera) {
    WroteWords words;
    const std::size_t keys = camera.keys.size();
    words.keys = std::to_string(keys) + (keys == 1 ? " key" : " keys");
    // glTF key times have the origin subtracted, so a positive origin moves keys earlier: 10 gives
    // "every key earlier by 10 frames", -5 gives "every key later by 5 frames".
    if (request.gltf_origin != 0)
        words.shift = ", frame " + std::to_string(request.gltf_origin) + " at 0 s (every key " +
                      (request.gltf_origin < 0 ? "later by " : "earlier by ") +
                      std::to_string(std::labs(request.gltf_origin)) + " frames)";
    words.lens = std::string(pick.choice == LensChoice::Render ? "render lens " : "module lens ") +
                 FixedDouble(pick.hfov, 3) + "\u00b0 across";
    return words;
}

// What a "wrote" line says of a file in `format`.
std::string Described(ExportFormat format, const ExportCamera& camera, const Composition& comp,
                      const WroteWords& words) {
    // Needs a camera with at least one key.
    const std::string first = std::to_string(camera.keys.front().frame);
    const std::string last = std::to_string(camera.keys.back().frame);
    switch (format) {
        case ExportFormat::Chan:
            return "Nuke .chan, " + words.keys + " on frames " + first + " to " + last;
        case ExportFormat::Fbx:
            return "FBX 7.4 binary, " + words.keys + " on frames " + first + " to " + last + " at " + RateText(comp) +
                   " fps";
        case ExportFormat::Usda:
        case ExportFormat::Usdz:
            return std::string(format == ExportFormat::Usdz ? "USD package (text), " : "USD text, ") + words.keys +
                   " on time codes " + first + " to " + last + " at " + RateText(comp) + " fps";
        // Both glTF forms leave the switch for the return below, the one description that adds the
        // shifted origin.
        case ExportFormat::Gltf:
        case ExportFormat::Glb:
            break;
    }
    return std::string(format == ExportFormat::Glb ? "glTF 2.0 binary, " : "glTF 2.0, ") + words.keys + " at " +
           RateText(comp) + " fps" + words.shift;
}

// Stages one file in the plan; what it threw, if anything.
std::exception_ptr StageExport(OutputPlan& plan, const std::string& file, ExportFormat format,
                               const ExportCamera& camera) {
    // An exception becomes the return value, so the future's get() does not throw it and
    // RunExports can go on to the next file.
    try {
        plan.Stage(file, [&camera, format](const std::function<void(std::string_view)>& put) {
            StreamExport(camera, format, put);
        });
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// False, with the error in `diag`, when the file could not be staged.
bool Staged(const std::exception_ptr& thrown, const std::string& file, Diagnostics& diag) {
    if (!thrown) return true;
    // Rethrowing is how an exception_ptr's type is recovered. A refusal's text gets the file's
    // name added; other errors are passed on in their own words.
    try {
        std::rethrow_exception(thrown);
    } catch (const ExportRefused& e) {
        diag.Fail("no export written (" + file + "): " + e.what());
    } catch (const std::exception& e) {
        diag.Fail(e.what());
    }
    return false;
}

}  // namespace

std::optional<LensSummary> SummaryOf(const RenderLens& lens, const Composition& comp) {
    if (lens.frames == 0) return std::nullopt;
    LensSummary s;
    s.horizontal_fov_degrees = lens.first_hfov;
    s.min_degrees = lens.min_hfov;
    s.max_degrees = lens.max_hfov;
    // Worked out from the first lens, the same one that the exports carry when they take the
    // render's.
    s.matching_zoom = MatchingZoom(lens.first_hfov, comp);
    s.frames = lens.frames;
    return s;
}

std::optional<std::string> LensNotice(const Outcome& o, const RenderLens& lens) {
    if (lens.frames == 0 || !o.camera || !o.camera->zoom) return std::nullopt;
    const double module = ModuleHfov(o);
    // Both ends of the range are compared, not the first frame's lens: with a zoom of 50 degrees
    // and frames running from 50 to 52, the first agrees but the widest does not, so the notice is
    // given.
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
    ExportLens pick;
    ExportCamera camera;
    // Lens and camera share one try because every file depends on both: a refusal of either gives
    // a single error naming all the files, and nothing is staged.
    try {
        if (!o.camera) throw ExportRefused("no camera layer was built");
        pick = ChooseLens(request.lens, o, lens, diag);
        camera = CameraForExport(o, VerticalFov(pick.hfov * kRadians, o.composition), diag);
    } catch (const ExportRefused& e) {
        std::string names;
        for (const std::string& f : request.files) names += (names.empty() ? "" : ", ") + f;
        diag.Fail("no export written (" + names + "): " + e.what());
        run.staged = false;
        return run;
    }
    // Said only after the camera is built, so a refused run does not announce a lens.
    if (request.lens == LensChoice::Auto) diag.Say(Level::Notice, AutoLensNotice(pick, o));
    SayAssumedRate(request.files, o.composition, diag);

    // Must be set before the tasks below start, as they read the camera by reference without a
    // lock.
    camera.gltf_origin = KeySeconds(request.gltf_origin, o.composition);
    const WroteWords words = WroteWordsOf(request, pick, camera);
    // Each file is built, written and flushed on a thread of its own: the
    // formats share nothing but the camera, and each waits on its own flush.
    // Where no thread can be started, a file is staged when it is asked for.
    std::vector<std::future<std::exception_ptr>> staging;
    staging.reserve(request.files.size());
    // Each task refers to the request's own string and to the camera above. A future from
    // std::async waits for its thread when destroyed, and `staging` is destroyed before `camera`,
    // so no task outlives what it reads. The tasks share one plan, so its Stage must allow
    // concurrent calls.
    for (const std::string& file : request.files)
        staging.push_back(std::async(std::launch::async | std::launch::deferred, [&request, &camera, &file] {
            return StageExport(*request.plan, file, *ExportFormatFor(file), camera);
        }));
    std::size_t failed = 0;
    // Collecting in request order keeps the errors and "wrote" lines in that order, whichever
    // thread ends first. get() also runs a task that was deferred.
    for (std::size_t k = 0; k < request.files.size(); ++k) {
        const std::string& file = request.files[k];
        const ExportFormat format = *ExportFormatFor(file);
        if (!Staged(staging[k].get(), file, diag)) {
            ++failed;
            continue;
        }
        run.wrote.push_back("wrote " + file + ": " + Described(format, camera, o.composition, words) + ", " +
                            words.lens);
    }
    run.staged = failed == 0;
    // A failed import can still leave a camera with some keys. The warning is dropped when every
    // file failed, since no export then holds them.
    if (o.result != 0 && failed < request.files.size())
        diag.Hold(Level::Warning, "the exports hold only the frames keyed before the import failed");
    return run;
}

}  // namespace camlift_host
