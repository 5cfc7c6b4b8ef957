/*
 * Settles which lens the exports carry, writes the requested files, and reports when the frames'
 * lens and the host camera's zoom disagree. RunExports picks one field of view, builds one camera
 * with it and encodes that camera for each file. A refusal before the camera exists therefore
 * covers all files in one message, while a later failure costs only its own file. Angles here are
 * in degrees and become radians only at the trigonometry and the call to VerticalFov.
 */
#include "export/export_run.h"

#include <cmath>
#include <stdexcept>

#include "export/export.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kRadians = 3.141592653589793 / 180.0;
// Below this, two fields of view are the same lens.
constexpr double kLensTolerance = 0.01;

// Needs both the camera and its zoom to be set; the callers check that first.
double ModuleHfov(const Outcome& o) {
    return FieldOfView(*o.camera->zoom, o.composition.width, PixelAspect(o.composition));
}

bool Changes(const RenderLens& lens) { return lens.max_hfov - lens.min_hfov > kLensTolerance; }

std::string Range(const RenderLens& lens) {
    return FixedDouble(lens.min_hfov, 3) + " to " + FixedDouble(lens.max_hfov, 3) + " degrees";
}

// The distance in pixels at which half the width spans half the angle: 1920 square pixels at 90
// degrees give 960 / tan(45), a zoom of 960.
double MatchingZoom(double hfov_degrees, const Composition& comp) {
    return comp.width * PixelAspect(comp) / 2.0 / std::tan(hfov_degrees * kRadians / 2.0);
}

}  // namespace

std::optional<LensSummary> SummaryOf(const RenderLens& lens, const Composition& comp) {
    if (lens.frames == 0) return std::nullopt;
    LensSummary s;
    s.horizontal_fov_degrees = lens.first_hfov;
    s.min_degrees = lens.min_hfov;
    s.max_degrees = lens.max_hfov;
    // Taken from the first frame with a lens, so with a changing lens it matches that frame and
    // not the whole range.
    s.matching_zoom = MatchingZoom(lens.first_hfov, comp);
    s.frames = lens.frames;
    return s;
}

std::optional<std::string> LensNotice(const Outcome& o, const RenderLens& lens) {
    if (lens.frames == 0 || !o.camera || !o.camera->zoom) return std::nullopt;
    const double module = ModuleHfov(o);
    // Testing both ends is enough: when the smallest and largest lie within tolerance of the
    // module's, so do all between.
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

std::vector<std::string> RunExports(const ExportRequest& request, const Outcome& o, const RenderLens& lens,
                                    std::vector<std::string>& warnings) {
    if (request.files.empty()) return {};
    // Returns a single error naming all the files, so the count of errors is not the count of
    // files here.
    auto refused = [&](const std::string& why) {
        std::string names;
        for (const std::string& f : request.files) names += (names.empty() ? "" : ", ") + f;
        return std::vector<std::string>{"no export written (" + names + "): " + why};
    };
    if (!o.camera) return refused("no camera layer was built");

    double hfov = 0.0;
    if (request.lens == LensChoice::Module) {
        if (!o.camera->zoom) return refused("the camera layer has no zoom");
        hfov = ModuleHfov(o);
    } else {
        // Tested before the empty case, so the message can name the frame and its projection. One
        // such frame refuses the export even if other frames hold a lens.
        if (lens.other_projection_frame >= 0)
            return refused("--lens render: frame " + std::to_string(lens.other_projection_frame) +
                           " has projection type " + std::to_string(lens.other_projection_type) +
                           ", which is not perspective and has no field of view (--lens module takes the zoom)");
        if (lens.frames == 0)
            return refused("--lens render: no frame holds a render lens (a perspective projection whose kx is at "
                           "least one pixel); --lens module takes the zoom");
        if (Changes(lens))
            warnings.push_back("the render's lens changes along the sequence (horizontal field of view " + Range(lens) +
                               "); the exports keep frame " + std::to_string(lens.first_frame) + "'s, " +
                               FixedDouble(lens.first_hfov, 3) + " degrees");
        hfov = lens.first_hfov;
    }

    ExportCamera camera;
    try {
        // This may add warnings before it throws, and they stay in the list after a refusal.
        camera = CameraForExport(o, VerticalFov(hfov * kRadians, o.composition), warnings);
    } catch (const ExportRefused& e) {
        return refused(e.what());
    }
    std::vector<std::string> errors;
    for (const std::string& file : request.files) {
        try {
            // The extension must have been checked by the caller, as the result is dereferenced
            // untested. The bytes are complete before the write starts, so a refusal in encoding
            // leaves the target file untouched.
            WriteFileAtomically(PathFromUtf8(file), ExportBytes(camera, *ExportFormatFor(file)));
        } catch (const ExportRefused& e) {
            // A refusal gets the file name added here; other errors are passed on with their own
            // text.
            errors.push_back("no export written (" + file + "): " + e.what());
        } catch (const std::exception& e) {
            errors.push_back(e.what());
        }
    }
    // A file adds at most one error, so fewer errors than files means at least one was written:
    // with 3 files and 2 errors, one export exists and may be incomplete.
    if (o.result != 0 && errors.size() < request.files.size())
        warnings.push_back("the exports hold only the frames keyed before the import failed");
    return errors;
}

}  // namespace camlift_host
