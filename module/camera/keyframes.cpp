#include "camera/keyframes.h"

#include <cmath>
#include <exception>

#include "plugin/globals.h"
#include "camera/keyed_values.h"

M_Matrix4Decomp gPreviousDecomp = {};

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTimeFactor = 1000.0;

// Up to this many turns apart the plain loops run, one turn a step, so every
// difference a real sequence can produce keys exactly what the loops give.
// Beyond it the whole turns are taken off at once, and no loop runs more than
// kMaxTurnSteps times, so no finite input runs long.
constexpr int kBulkUnwrapTurns = 1 << 20;
constexpr double kBulkUnwrapThreshold = kBulkUnwrapTurns * kTwoPi;
constexpr int kMaxTurnSteps = kBulkUnwrapTurns + 4;

// Disposes the stream, once opened, on every path out: also when reporting
// an exception throws. The result is ignored.
class KeyedStream {
public:
    KeyedStream() = default;
    ~KeyedStream() {
        if (handle != nullptr) suite->Dispose(handle);
    }
    KeyedStream(const KeyedStream&) = delete;
    KeyedStream& operator=(const KeyedStream&) = delete;
    const hx::StreamSuite8* suite = nullptr;
    hx::StreamH handle = nullptr;
};

void SetKeyframe(SuiteCache& cache, hx::LayerH layer, std::int32_t stream_number,
                 const hx::KeyTime& time, const double* values, int count) {
    KeyedStream keyed;
    ErrorCode error = 0;
    try {
        keyed.suite = &cache.StreamSuite8();
        Check(keyed.suite->OpenLayerStream(gPluginId, layer, stream_number, &keyed.handle));
        const hx::StreamH stream = keyed.handle;
        hx::StreamValue value{};
        value.stream = stream;
        for (int k = 0; k < count; ++k) value.val.three_d[k] = values[k];
        std::int32_t key_index = 0;
        Check(cache.KeyframeSuite4().Insert(stream, hx::kTimeModeComp, &time, &key_index));
        Check(cache.KeyframeSuite4().SetValue(stream, key_index, &value));
    } catch (ErrorCode code) {
        error = code;
    } catch (const std::exception& exception) {
        error = Y_TranslateAndReportException(exception);
    }
    if (error != 0) throw error;
}

}  // namespace

hx::KeyTime FrameKeyTime(std::int32_t index, double fps) {
    hx::KeyTime time;
    // Wraps around in 32 bits rather than overflowing.
    time.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(index) * 1000u);
    const double scale = std::trunc(fps * kTimeFactor);
    // Only the low 32 bits of the truncated scale are kept; a rate beyond any
    // integer (or not a number) gives scale 0 rather than undefined behaviour.
    time.scale = std::fabs(scale) < 9.0e18 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(
                                                 static_cast<std::int64_t>(scale)))
                                           : 0u;
    return time;
}

double UnwrapAngle(double angle, double previous) {
    if (!std::isfinite(angle) || !std::isfinite(previous)) return angle;
    const double difference = angle - previous;
    if (!std::isfinite(difference)) return angle;
    if (std::fabs(difference) > kBulkUnwrapThreshold) {
        angle -= std::nearbyint(difference / kTwoPi) * kTwoPi;
    }
    // A step too small to move so large an angle would never move it.
    for (int step = 0; angle - previous >= kPi && step < kMaxTurnSteps; ++step) {
        const double next = angle + -kTwoPi;
        if (next == angle) break;
        angle = next;
    }
    for (int step = 0; angle - previous <= -kPi && step < kMaxTurnSteps; ++step) {
        const double next = angle + kTwoPi;
        if (next == angle) break;
        angle = next;
    }
    return angle;
}

void SetKeyframe1D(SuiteCache& cache, hx::LayerH layer, std::int32_t stream,
                   const hx::KeyTime& time, double value) {
    SetKeyframe(cache, layer, stream, time, &value, 1);
}

void SetKeyframe3D(SuiteCache& cache, hx::LayerH layer, std::int32_t stream,
                   const hx::KeyTime& time, double x, double y, double z) {
    const double values[3] = {x, y, z};
    SetKeyframe(cache, layer, stream, time, values, 3);
}

void KeyCameraFrame(SuiteCache& cache, hx::CompH comp, hx::LayerH layer, std::int32_t index,
                    const CameraMatrix& matrix, bool first_of_command) {
    double fps = 0.0;
    Check(cache.CompSuite9().GetFrameRate(comp, &fps));
    const hx::KeyTime time = FrameKeyTime(index, fps);

    // Value-initialised: what the library leaves unwritten is stored as 0.
    M_Matrix4Decomp d{};
    ToMatrix4(matrix).Decompose(d);

    if (index > 0 && !first_of_command) {
        for (int k = 9; k <= 11; ++k) d.d[k] = UnwrapAngle(d.d[k], gPreviousDecomp.d[k]);
    }

    const KeyedValues keyed = KeyedValuesOf(d);
    SetKeyframe3D(cache, layer, hx::kStreamScale, time, keyed.scale[0], keyed.scale[1],
                  keyed.scale[2]);
    SetKeyframe1D(cache, layer, hx::kStreamXRotation, time, keyed.x_rotation);
    SetKeyframe1D(cache, layer, hx::kStreamYRotation, time, keyed.y_rotation);
    SetKeyframe1D(cache, layer, hx::kStreamZRotation, time, keyed.z_rotation);
    SetKeyframe3D(cache, layer, hx::kStreamPosition, time, keyed.position[0], keyed.position[1],
                  keyed.position[2]);
    gPreviousDecomp = d;
}
