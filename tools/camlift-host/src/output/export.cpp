#include "output/export.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <thread>

#include "output/export_chan.h"
#include "output/export_fbx.h"
#include "output/export_gltf.h"
#include "output/export_usd.h"
#include "common/cli.h"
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

// The unit quaternion of a rotation matrix (row-major, column vectors).
Quat QuaternionOf(const Mat3& m) {
    const double trace = m[0] + m[4] + m[8];
    Quat q{};
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {(m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s, s / 4.0};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
        q = {s / 4.0, (m[1] + m[3]) / s, (m[2] + m[6]) / s, (m[7] - m[5]) / s};
    } else if (m[4] > m[8]) {
        const double s = 2.0 * std::sqrt(1.0 + m[4] - m[0] - m[8]);
        q = {(m[1] + m[3]) / s, s / 4.0, (m[5] + m[7]) / s, (m[2] - m[6]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[8] - m[0] - m[4]);
        q = {(m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4.0, (m[3] - m[1]) / s};
    }
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    return q;
}

// The export camera's rotation for a renderer camera-to-world rotation: the
// export world is the renderer's (x, z, -y), the two cameras' own axes agree.
Quat ExportRotationOfRenderer(const Mat3& r) {
    return QuaternionOf({r[0], r[1], r[2], r[6], r[7], r[8], -r[3], -r[4], -r[5]});
}

// `angle` plus whole turns, nearest to `previous`.
double NearestTurn(double angle, double previous) { return angle + 360.0 * std::round((previous - angle) / 360.0); }

// The plate, the rate and the lens of the export camera, with no keys yet.
// Throws ExportRefused for a vertical field of view no export can hold.
ExportCamera CameraOfPlate(const std::string& name, const Composition& comp, double yfov) {
    ExportCamera camera;
    camera.name = name;
    camera.aspect_ratio = comp.width * PixelAspect(comp) / comp.height;
    camera.width = comp.width;
    camera.height = comp.height;
    camera.pixel_aspect = PixelAspect(comp);
    camera.rate_num = comp.rate_num;
    camera.rate_den = comp.rate_den;
    if (!(std::isfinite(yfov) && yfov > 0.0 && yfov < kPi))
        throw ExportRefused("the lens gives a vertical field of view of " + ShortestDouble(yfov * 180.0 / kPi) +
                            " degrees, which no export can hold");
    camera.yfov = yfov;
    return camera;
}

void RequireFiniteKeys(const FrameRow& row) {
    for (double v : *row.position) RequireFinite(v, row, "position");
    RequireFinite(*row.x_rotation, row, "X rotation");
    RequireFinite(*row.y_rotation, row, "Y rotation");
    RequireFinite(*row.z_rotation, row, "Z rotation");
}

// The rotations of keys made by CameraForExport, and their Z-X-Y angles. A
// key whose rotation is still zero holds the module's X, Y and Z angles in
// `angles_zxy`, its rotation still to be made from them. The keys do not
// depend on each other, and a long camera's trigonometry takes longer than
// writing it: they are shared among a few threads.
void TurnKeys(std::deque<ExportKey>& keys) {
    const auto turn = [&keys](std::size_t begin, std::size_t end) {
        for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(begin),
                  last = keys.begin() + static_cast<std::ptrdiff_t>(end);
             key != last; ++key) {
            const Quat& q = key->rotation;
            if (q[0] == 0.0 && q[1] == 0.0 && q[2] == 0.0 && q[3] == 0.0)
                key->rotation = ExportRotation(key->angles_zxy[0], key->angles_zxy[1], key->angles_zxy[2]);
            key->angles_zxy = AnglesZxy(RotationMatrix(key->rotation));
        }
    };
    // A part is worth a thread from a thousand keys or so (150 ns a key).
    constexpr std::size_t kKeysAThread = 1024, kThreads = 6;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(
                                                           {kThreads, cores, keys.size() / kKeysAThread}));
    const std::size_t step = (keys.size() + parts - 1) / parts;
    // Where no thread can be started, a part is turned when it is waited for.
    std::vector<std::future<void>> others;
    others.reserve(parts - 1);
    for (std::size_t p = 1; p < parts; ++p)
        others.push_back(std::async(std::launch::async | std::launch::deferred, turn, p * step,
                                    std::min(keys.size(), (p + 1) * step)));
    turn(0, std::min(keys.size(), step));
    for (std::future<void>& other : others) other.get();
}

// `key` made to follow `before`: its quaternion on the same hemisphere, and
// each angle within half a turn of the one before.
void FollowOn(const ExportKey& before, ExportKey& key) {
    double dot = 0.0;
    for (std::size_t k = 0; k < 4; ++k) dot += before.rotation[k] * key.rotation[k];
    if (dot < 0.0)
        for (double& c : key.rotation) c = -c;
    for (std::size_t k = 0; k < 3; ++k) key.angles_zxy[k] = NearestTurn(key.angles_zxy[k], before.angles_zxy[k]);
}

// What the exports leave out of the keyed rows, said in one warning each.
class LeftOut {
public:
    // Keyed on only some streams: not exported.
    void Partial(const FrameRow& row) {
        if (partial_.empty()) partial_ = std::to_string(row.frame);
    }
    // Scale keys are not carried; the first that is not 100 % is named.
    void Scale(const FrameRow& row) {
        if (!row.scale || !scaled_.empty()) return;
        for (double s : *row.scale) {
            if (!(std::fabs(s - 100.0) <= kScaleTolerance)) {
                scaled_ = "frame " + std::to_string(row.frame) + " is keyed at " + ShortestDouble((*row.scale)[0]) +
                          ", " + ShortestDouble((*row.scale)[1]) + ", " + ShortestDouble((*row.scale)[2]) + " %";
                return;
            }
        }
    }
    // A matrix that is no rotation: the nearest rotation is carried.
    void Nearest(const FrameRow& row) {
        if (nearest_count_++ < 8) nearest_ += (nearest_.empty() ? "" : ", ") + std::to_string(row.frame);
    }

    void HoldIn(Diagnostics& diag) const {
        if (!scaled_.empty())
            diag.Hold(Level::Warning, "scale keys other than 100 % are not exported (" + scaled_ +
                                          "); the exports carry position and rotation only");
        if (nearest_count_ > 0)
            diag.Hold(Level::Warning,
                      "the exports carry only the rotation nearest to the camera matrix for frame" +
                          std::string(nearest_count_ == 1 ? " " : "s ") + nearest_ +
                          (nearest_count_ > 8 ? " and " + std::to_string(nearest_count_ - 8) + " more" : "") +
                          ", whose matrix is no rotation");
        if (!partial_.empty())
            diag.Hold(Level::Warning,
                      "frames keyed on only some streams are not exported (the first is frame " + partial_ + ")");
    }

private:
    std::string scaled_, partial_, nearest_;
    std::size_t nearest_count_ = 0;
};

}  // namespace

std::optional<ExportFormat> ExportFormatFor(const std::string& file_name) {
    std::string ext = PathToUtf8(PathFromUtf8(file_name).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (ext == ".gltf") return ExportFormat::Gltf;
    if (ext == ".glb") return ExportFormat::Glb;
    if (ext == ".chan") return ExportFormat::Chan;
    if (ext == ".fbx") return ExportFormat::Fbx;
    if (ext == ".usda") return ExportFormat::Usda;
    if (ext == ".usdz") return ExportFormat::Usdz;
    return std::nullopt;
}

void CheckExportName(const std::string& file) {
    if (!ExportFormatFor(file))
        throw UsageError("cannot tell the export format of " + file +
                         ": name it .gltf, .glb, .chan, .fbx, .usda or .usdz");
}

double KeySeconds(long frame, const Composition& comp) {
    return static_cast<double>(frame) * static_cast<double>(comp.rate_den) / static_cast<double>(comp.rate_num);
}

double VerticalFov(double hfov_radians, const Composition& comp) {
    const double aspect = comp.width * PixelAspect(comp) / comp.height;
    return 2.0 * std::atan(std::tan(hfov_radians / 2.0) / aspect);
}

ExportCamera CameraForExport(const Outcome& outcome, double yfov, Diagnostics& diag) {
    if (!outcome.camera) throw ExportRefused("no camera layer was built");
    ExportCamera camera = CameraOfPlate(outcome.camera->name, outcome.composition, yfov);
    LeftOut left_out;
    auto odd = outcome.odd_matrices.begin();
    ForEachFrameRow(outcome, [&](const FrameRow& row) {
        if (!row.position || !row.x_rotation || !row.y_rotation || !row.z_rotation) return left_out.Partial(row);
        RequireFiniteKeys(row);
        left_out.Scale(row);
        ExportKey key;
        key.frame = row.render_frame;
        key.seconds = KeySeconds(row.render_frame, outcome.composition);
        key.translation = ExportTranslation(*row.position);
        // A sheared or singular matrix: the module's decomposition is not the
        // frame's view; the rotation nearest to the matrix is. A mirrored one
        // keeps the module's, whose view and up are the frame's.
        while (odd != outcome.odd_matrices.end() && odd->frame < row.frame) ++odd;
        if (odd != outcome.odd_matrices.end() && odd->frame == row.frame && !odd->mirrored) {
            key.rotation = ExportRotationOfRenderer(odd->nearest);
            left_out.Nearest(row);
        } else {
            key.angles_zxy = {*row.x_rotation, *row.y_rotation, *row.z_rotation};
        }
        camera.keys.push_back(key);
    });
    left_out.HoldIn(diag);
    if (camera.keys.empty()) throw ExportRefused("the camera layer has no keyed frame");
    TurnKeys(camera.keys);
    for (std::size_t k = 1; k < camera.keys.size(); ++k) FollowOn(camera.keys[k - 1], camera.keys[k]);
    return camera;
}

void StreamExport(const ExportCamera& camera, ExportFormat format, const PutBytes& put) {
    switch (format) {
        case ExportFormat::Chan:
            StreamChan(camera, put);
            return;
        case ExportFormat::Gltf:
            StreamGltf(camera, put);
            return;
        default:
            put(ExportBytes(camera, format));
            return;
    }
}

std::string ExportBytes(const ExportCamera& camera, ExportFormat format) {
    switch (format) {
        case ExportFormat::Gltf:
            return GltfText(camera);
        case ExportFormat::Glb:
            return GlbBytes(camera);
        case ExportFormat::Chan:
            return ChanText(camera);
        case ExportFormat::Fbx:
            return FbxBytes(camera);
        case ExportFormat::Usda:
            return UsdaText(camera);
        case ExportFormat::Usdz:
            return UsdzBytes(camera);
    }
    return {};
}

}  // namespace camlift_host
