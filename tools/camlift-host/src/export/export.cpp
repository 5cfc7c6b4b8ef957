/*
 * Turns an import's outcome into one format-neutral camera and passes that to the writer of the
 * chosen format. CameraForExport walks the frame rows in order and fits a key's rotation to the
 * key before it, so that playback between keys does not swing the long way round. Values no format
 * can hold stop the export with ExportRefused, while things merely left out, such as scale, become
 * warnings.
 */
#include "export/export.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "export/export_chan.h"
#include "export/export_gltf.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kPi = 3.141592653589793;

// Keyed scale within this many percent of 100 counts as unscaled (single-precision matrices).
constexpr double kScaleTolerance = 1e-3;

void RequireFinite(double value, const FrameRow& row, const char* what) {
    if (!std::isfinite(value))
        throw ExportRefused("frame " + std::to_string(row.frame) + " has a " + what + " of " + ShortestDouble(value) +
                            ", which no export can hold");
}

// `angle` plus whole turns, nearest to `previous`.
double NearestTurn(double angle, double previous) { return angle + 360.0 * std::round((previous - angle) / 360.0); }

}  // namespace

std::optional<ExportFormat> ExportFormatFor(const std::string& file_name) {
    // Only the last extension counts: "shot.v2.GLB" is a Glb, while a file named just ".glb" has
    // no extension and gives nothing.
    std::string ext = PathToUtf8(PathFromUtf8(file_name).extension());
    // Lowers ASCII letters alone, independent of the locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (ext == ".gltf") return ExportFormat::Gltf;
    if (ext == ".glb") return ExportFormat::Glb;
    if (ext == ".chan") return ExportFormat::Chan;
    return std::nullopt;
}

// The rate is rate_num / rate_den frames a second: at 24000/1001, frame 24 falls at 1.001 s.
// Working in double avoids integer overflow and truncation.
double KeySeconds(long frame, const Composition& comp) {
    return static_cast<double>(frame) * static_cast<double>(comp.rate_den) / static_cast<double>(comp.rate_num);
}

// Takes and returns radians. For 1920x1080 square pixels, 90 degrees across gives 2 * atan(1 /
// 1.778), about 58.7 degrees.
double VerticalFov(double hfov_radians, const Composition& comp) {
    const double aspect = comp.width * PixelAspect(comp) / comp.height;
    return 2.0 * std::atan(std::tan(hfov_radians / 2.0) / aspect);
}

ExportCamera CameraForExport(const Outcome& outcome, double yfov, std::vector<std::string>& warnings) {
    if (!outcome.camera) throw ExportRefused("no camera layer was built");
    ExportCamera camera;
    camera.name = outcome.camera->name;
    const Composition& comp = outcome.composition;
    camera.aspect_ratio = comp.width * PixelAspect(comp) / comp.height;
    // Phrased as a negation so that NaN is refused along with angles outside 0 to pi.
    if (!(std::isfinite(yfov) && yfov > 0.0 && yfov < kPi))
        throw ExportRefused("the lens gives a vertical field of view of " + ShortestDouble(yfov * 180.0 / kPi) +
                            " degrees, which no export can hold");
    camera.yfov = yfov;

    // Hold the first case of each kind, so a long sequence gives one warning a kind rather than
    // one a frame.
    std::string scaled, partial;
    for (const FrameRow& row : FrameRows(outcome)) {
        // A key needs a position and all three rotations; a row lacking any of them is skipped
        // before its values are checked.
        if (!row.position || !row.x_rotation || !row.y_rotation || !row.z_rotation) {
            if (partial.empty()) partial = std::to_string(row.frame);
            continue;
        }
        for (double v : *row.position) RequireFinite(v, row, "position");
        RequireFinite(*row.x_rotation, row, "X rotation");
        RequireFinite(*row.y_rotation, row, "Y rotation");
        RequireFinite(*row.z_rotation, row, "Z rotation");
        if (row.scale && scaled.empty()) {
            for (double s : *row.scale) {
                // The negated comparison also counts a NaN scale as scaled.
                if (!(std::fabs(s - 100.0) <= kScaleTolerance)) {
                    scaled = "frame " + std::to_string(row.frame) + " is keyed at " + ShortestDouble((*row.scale)[0]) +
                             ", " + ShortestDouble((*row.scale)[1]) + ", " + ShortestDouble((*row.scale)[2]) + " %";
                    break;
                }
            }
        }
        ExportKey key;
        // Key time follows render_frame, while the messages name row.frame.
        key.frame = row.render_frame;
        key.seconds = KeySeconds(row.render_frame, comp);
        key.translation = ExportTranslation(*row.position);
        key.rotation = ExportRotation(*row.x_rotation, *row.y_rotation, *row.z_rotation);
        key.angles_zxy = AnglesZxy(RotationMatrix(key.rotation));
        // A quaternion and its negative are the same rotation. A negative dot product with the
        // previous key means interpolation would take the longer arc, so the sign is flipped.
        if (!camera.keys.empty()) {
            const ExportKey& before = camera.keys.back();
            double dot = 0.0;
            for (std::size_t k = 0; k < 4; ++k) dot += before.rotation[k] * key.rotation[k];
            if (dot < 0.0)
                for (double& c : key.rotation) c = -c;
            // Angles stay continuous: after 179, an angle of -179 becomes 181, a step of 2 degrees
            // instead of -358.
            for (std::size_t k = 0; k < 3; ++k)
                key.angles_zxy[k] = NearestTurn(key.angles_zxy[k], before.angles_zxy[k]);
        }
        camera.keys.push_back(key);
    }
    if (!scaled.empty())
        warnings.push_back("scale keys other than 100 % are not exported (" + scaled +
                           "); the exports carry position and rotation only");
    if (!partial.empty())
        warnings.push_back("frames keyed on only some streams are not exported (the first is frame " + partial + ")");
    // Checked after the warnings are added, so a camera with only partly keyed frames still tells
    // why nothing was left.
    if (camera.keys.empty()) throw ExportRefused("the camera layer has no keyed frame");
    return camera;
}

std::string ExportBytes(const ExportCamera& camera, ExportFormat format) {
    switch (format) {
        case ExportFormat::Gltf:
            return GltfText(camera);
        case ExportFormat::Glb:
            return GlbBytes(camera);
        case ExportFormat::Chan:
            return ChanText(camera);
    }
    // Reached only by a value outside the enum.
    return {};
}

}  // namespace camlift_host
