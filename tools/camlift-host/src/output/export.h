// camlift-host import --export: the camera the module keyed, written for other
// programs (glTF 2.0 .gltf and .glb, Nuke's .chan, binary FBX, USD text),
// each file written whole or not at all.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.h"
#include "model/export_pose.h"
#include "model/outcome.h"

namespace camlift_host {

enum class ExportFormat { Gltf, Glb, Chan, Fbx, Usda, Usdz };

// The format a file name's extension asks for (any case); none for others.
std::optional<ExportFormat> ExportFormatFor(const std::string& file_name);

// Throws UsageError unless the name's extension picks an export format.
void CheckExportName(const std::string& file);

// One keyed frame as the exports carry it.
struct ExportKey {
    long frame = 0;        // the render's frame number
    double seconds = 0.0;  // KeySeconds of that frame
    Vec3 translation{};    // export world, Y up
    Quat rotation{};       // unit, on one hemisphere with the key before
    Vec3 angles_zxy{};     // degrees, each within half a turn of the key before
};

struct ExportCamera {
    std::string name;
    double yfov = 0.0;          // radians
    double aspect_ratio = 1.0;  // width x pixel aspect / height
    // The plate and the rate, for the formats that carry them.
    int width = 0, height = 0;
    double pixel_aspect = 1.0;
    std::int64_t rate_num = 24, rate_den = 1;
    // In blocks, not one block: after the command the heap holds the freed
    // blocks of the host's keys, which a long camera's keys then fill.
    std::deque<ExportKey> keys;
    double gltf_origin = 0.0;  // KeySeconds of the frame that glTF keys at 0 s
};

// An export that cannot be made from this camera; the message says why.
struct ExportRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The keys of every frame that has position and rotation keys, with the
// vertical field of view `yfov` (radians). Scale keys are not carried; one
// warning when they are not 100 %. Throws ExportRefused for a value that is
// not finite or a camera with no keyed frame.
ExportCamera CameraForExport(const Outcome& outcome, double yfov, Diagnostics& diag);

// A key's time at the composition's exact rate, frame x D / N seconds: the
// module's own time scale drops the digits of a rate past the third decimal.
double KeySeconds(long frame, const Composition& comp);

// The vertical field of view (radians) of a horizontal one over the composition.
double VerticalFov(double hfov_radians, const Composition& comp);

// The file's bytes in its format; throws ExportRefused when the format cannot
// hold this camera.
std::string ExportBytes(const ExportCamera& camera, ExportFormat format);

// Takes an export's bytes a piece at a time.
using PutBytes = std::function<void(std::string_view piece)>;

// ExportBytes handed to `put` in pieces: the .chan and the .gltf as they are
// made, with no whole copy of the file; the other formats whole. Throws
// ExportRefused before any byte when the format cannot hold this camera.
void StreamExport(const ExportCamera& camera, ExportFormat format, const PutBytes& put);

}  // namespace camlift_host
