// The imported camera is the rendered camera. Frames are written with known
// camera-to-world matrices, imported through the module binary in the
// stand-in host, and the host camera rebuilt from each frame's keyframes is
// compared with the renderer's camera: position, view direction, up vector
// and the pixels that world points project to.
//
// Renderer: right-handed Z-up world; row-vector camera-to-world matrix whose
// rows 0..2 are the camera's x, y, z axes and row 3 its position; the camera
// looks along its -Z with +Y up. Its world maps into the host's by
// (x, y, z) -> (x, -z, y).
// Host: X right, Y down, Z away from the viewer; at zero rotation a camera
// looks along +Z with up -Y; camera-to-world rotation on column vectors is
// Rx(X)·Ry(Y)·Rz(Z) with the keyed degrees (X = stream 8, Y = 9, Z = 3);
// position is stream 1; zoom (stream 11) is the image distance in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/frame_files.h"
#include "support/host_support.h"
#include "support/scratch_dir.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/gtest_host.h"
#include "standin/test_host.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr std::int32_t kCommand = 4216;
constexpr int kCompWidth = 1920;
constexpr int kCompHeight = 1080;

// The file holds single-precision matrices: against the camera as stored the
// host camera should agree to double rounding of the decomposition; against
// the renderer's own doubles, to float rounding of the input.
constexpr double kDirectionTolerance = 1e-6;
constexpr double kPositionTolerance = 1e-6;  // relative to max(1, distance from the origin)
constexpr double kPixelTolerance = 2e-3;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // [row][column], on column vectors
using rpfwriter::Matrix4;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(double k, const Vec3& v) { return {k * v[0], k * v[1], k * v[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }
Vec3 Normalized(const Vec3& v) { return (1.0 / Norm(v)) * v; }

Mat3 Mul(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
Vec3 Apply(const Mat3& m, const Vec3& v) { return {Dot(m[0], v), Dot(m[1], v), Dot(m[2], v)}; }
Vec3 ApplyTransposed(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2], m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
            m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

// Right-handed rotations on column vectors.
Mat3 RotX(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Mat3 RotY(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Mat3 RotZ(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

Vec3 RendererToHost(const Vec3& v) { return {v[0], -v[2], v[1]}; }

Vec3 Row(const Matrix4& m, int r) { return {m[r * 4 + 0], m[r * 4 + 1], m[r * 4 + 2]}; }

// A renderer camera from its axes (rows) and position.
Matrix4 CameraToWorld(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& position) {
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, position[0], position[1], position[2], 1};
}

// A renderer camera looking along `view` with `up_hint` roughly up, turned by
// `roll` about its view axis.
Matrix4 Looking(const Vec3& view, const Vec3& up_hint, double roll, const Vec3& position) {
    const Vec3 z = Normalized(-1.0 * view);
    const Vec3 x0 = Normalized(Cross(up_hint, z));
    const Vec3 y0 = Cross(z, x0);
    const double c = std::cos(roll), s = std::sin(roll);
    return CameraToWorld(c * x0 + s * y0, -s * x0 + c * y0, z, position);
}

// The matrix as the file stores it: the writer's twelve floats, back in doubles.
Matrix4 AsStored(const Matrix4& m) {
    rpfwriter::FrameDesc frame;
    frame.camera_to_world = m;
    const std::array<float, 12> f = rpfwriter::TransformFloats(frame);
    Matrix4 stored{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) stored[r * 4 + c] = static_cast<double>(f[r * 3 + c]);
        stored[r * 4 + 3] = r == 3 ? 1.0 : 0.0;
    }
    return stored;
}

struct Pixel {
    double u, v;  // right, down; origin at the top left
};

// ---- The two cameras ----

struct RendererCamera {
    Matrix4 to_world;
    Matrix4 to_camera;
    Vec3 position() const { return Row(to_world, 3); }
    Vec3 view() const { return Normalized(-1.0 * Row(to_world, 2)); }
    Vec3 up() const { return Normalized(Row(to_world, 1)); }
    // Perspective with focal length f pixels; screen centre in the middle.
    Pixel Project(const Vec3& world, double f) const {
        Vec3 q{};
        for (int c = 0; c < 3; ++c) {
            q[c] = world[0] * to_camera[0 * 4 + c] + world[1] * to_camera[1 * 4 + c] + world[2] * to_camera[2 * 4 + c] +
                   to_camera[3 * 4 + c];
        }
        return {kCompWidth / 2.0 + f * q[0] / -q[2], kCompHeight / 2.0 - f * q[1] / -q[2]};
    }
};

struct HostCamera {
    Vec3 position;
    Mat3 rotation;  // camera to world
    double zoom;
    Vec3 view() const { return Apply(rotation, {0, 0, 1}); }
    Vec3 up() const { return Apply(rotation, {0, -1, 0}); }
    Pixel Project(const Vec3& world) const {
        const Vec3 q = ApplyTransposed(rotation, world - position);
        return {kCompWidth / 2.0 + zoom * q[0] / q[2], kCompHeight / 2.0 + zoom * q[1] / q[2]};
    }
};

// What one frame of the import keyed.
struct FrameKeys {
    hx::KeyTime time{};
    double x_rotation = 0, y_rotation = 0, z_rotation = 0;  // degrees
    Vec3 position{}, scale{};
};

HostCamera Rebuild(const FrameKeys& keys, double zoom) {
    HostCamera camera;
    camera.position = keys.position;
    camera.rotation = Mul(RotX(keys.x_rotation * kRadiansPerDegree),
                          Mul(RotY(keys.y_rotation * kRadiansPerDegree), RotZ(keys.z_rotation * kRadiansPerDegree)));
    camera.zoom = zoom;
    return camera;
}

// ---- Running the import ----

struct Import {
    std::vector<FrameKeys> frames;
    double zoom = 0;
};

// Writes one frame file per camera, runs the command in the test's host, and
// gives back every frame's keyframes.
void RunImport(standin::TestHost& host, const std::vector<Matrix4>& cameras, const std::string& tag, Import& result) {
    const test_support::ScratchDir dir("camlift_pose_" + tag + "_");
    std::vector<std::u16string> paths;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        rpfwriter::FrameDesc frame;
        frame.width = 8;
        frame.height = 4;
        frame.frame_number = static_cast<std::int16_t>(i + 1);
        frame.camera_to_world = cameras[i];
        const fs::path path = test_support::FramePath(dir.path(), static_cast<long>(i));
        rpfwriter::WriteRpfFile(path, frame);
        paths.push_back(path.u16string());
    }

    host.SetCallLogging(false);
    ASSERT_EQ(host.RunEntry(test_support::TheModule().entry()), 0);
    standin::CompDesc comp;
    comp.width = kCompWidth;
    comp.height = kCompHeight;
    comp.pixel_aspect = {1, 1};
    comp.frame_rate = 25.0;
    const standin::Host::Selection selection = host.AddRpfSelection(paths, comp);
    unsigned char handled = 0;
    ASSERT_EQ(host.RunCommand(kCommand, &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(host.alerts().empty()) << host.alerts().front();

    const std::vector<hx::LayerH> layers = host.CameraLayersOf(selection.comp);
    ASSERT_EQ(layers.size(), 1u);
    const standin::Layer& layer = host.layer(layers[0]);
    ASSERT_EQ(layer.streams.count(11), 1u);
    result.zoom = layer.streams.at(11).value.at(0);
    for (const std::int32_t number : {1, 2, 3, 8, 9}) {
        ASSERT_EQ(layer.streams.count(number), 1u) << "stream " << number;
        ASSERT_EQ(layer.streams.at(number).keyframes.size(), cameras.size()) << "stream " << number;
    }
    result.frames.resize(cameras.size());
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        FrameKeys& keys = result.frames[i];
        const auto& position = layer.streams.at(1).keyframes[i];
        const auto& scale = layer.streams.at(2).keyframes[i];
        keys.time = position.time;
        keys.position = {position.value.at(0), position.value.at(1), position.value.at(2)};
        keys.scale = {scale.value.at(0), scale.value.at(1), scale.value.at(2)};
        keys.x_rotation = layer.streams.at(8).keyframes[i].value.at(0);
        keys.y_rotation = layer.streams.at(9).keyframes[i].value.at(0);
        keys.z_rotation = layer.streams.at(3).keyframes[i].value.at(0);
        for (const std::int32_t number : {2, 3, 8, 9}) {
            const hx::KeyTime t = layer.streams.at(number).keyframes[i].time;
            EXPECT_EQ(t.value, keys.time.value) << "stream " << number << " frame " << i;
            EXPECT_EQ(t.scale, keys.time.scale) << "stream " << number << " frame " << i;
        }
        EXPECT_EQ(keys.time.value, static_cast<std::int32_t>(i * 1000)) << "frame " << i;
        EXPECT_EQ(keys.time.scale, 25000u) << "frame " << i;
    }

    EXPECT_EQ(host.RunUnload(), 0);
}

// ---- Comparing ----

struct Errors {
    double position = 0, view = 0, up = 0, pixel = 0, position_vs_double = 0, view_vs_double = 0;
    double largest_step = 0;  // degrees between consecutive frames, any rotation stream

    void Merge(const Errors& o) {
        position = std::max(position, o.position);
        view = std::max(view, o.view);
        up = std::max(up, o.up);
        pixel = std::max(pixel, o.pixel);
        position_vs_double = std::max(position_vs_double, o.position_vs_double);
        view_vs_double = std::max(view_vs_double, o.view_vs_double);
        largest_step = std::max(largest_step, o.largest_step);
    }
    std::string Text() const {
        std::ostringstream out;
        out.precision(3);
        out << std::scientific << "against the file: position " << position << ", view " << view << ", up " << up
            << "; against the doubles: position " << position_vs_double << ", view or up " << view_vs_double
            << "; pixel " << pixel << " px; largest step " << std::fixed << largest_step << " deg";
        return out.str();
    }
};

Errors& AllErrors() {
    static Errors all;
    return all;
}

// World points in front of the renderer camera, at several depths and off
// the view axis, within the image.
std::vector<Vec3> PointsInFront(const RendererCamera& camera) {
    const Vec3 x = Normalized(Row(camera.to_world, 0));
    const Vec3 y = Normalized(Row(camera.to_world, 1));
    std::vector<Vec3> points;
    for (const double depth : {2.0, 10.0, 250.0}) {
        for (const std::array<double, 2> offset :
             {std::array<double, 2>{0.0, 0.0}, {0.4, 0.25}, {-0.3, -0.2}, {0.45, -0.25}}) {
            points.push_back(camera.position() + depth * camera.view() + (offset[0] * depth) * x +
                             (offset[1] * depth) * y);
        }
    }
    return points;
}

Errors Compare(const std::vector<Matrix4>& cameras, const Import& import) {
    Errors errors;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const FrameKeys& keys = import.frames[i];
        const HostCamera host = Rebuild(keys, import.zoom);
        const Matrix4 stored = AsStored(cameras[i]);
        RendererCamera renderer{stored, rpfwriter::InvertAffine(stored)};
        const RendererCamera exact{cameras[i], rpfwriter::InvertAffine(cameras[i])};

        const double reach = std::max(1.0, Norm(renderer.position()));
        const double position = Norm(host.position - RendererToHost(renderer.position())) / reach;
        const double view = Norm(host.view() - RendererToHost(renderer.view()));
        const double up = Norm(host.up() - RendererToHost(renderer.up()));
        EXPECT_LE(position, kPositionTolerance);
        EXPECT_LE(view, kDirectionTolerance);
        EXPECT_LE(up, kDirectionTolerance);
        errors.position = std::max(errors.position, position);
        errors.view = std::max(errors.view, view);
        errors.up = std::max(errors.up, up);
        const double position_vs_double = Norm(host.position - RendererToHost(exact.position())) / reach;
        const double view_vs_double = std::max(Norm(host.view() - RendererToHost(exact.view())),
                                               Norm(host.up() - RendererToHost(exact.up())));
        EXPECT_LE(position_vs_double, kPositionTolerance);
        EXPECT_LE(view_vs_double, kDirectionTolerance);
        errors.position_vs_double = std::max(errors.position_vs_double, position_vs_double);
        errors.view_vs_double = std::max(errors.view_vs_double, view_vs_double);

        // A rotation keyed without scale: the frames carry none.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(keys.scale[k], 100.0, 1e-4) << k;

        for (const Vec3& point : PointsInFront(renderer)) {
            const Pixel expected = renderer.Project(point, import.zoom);
            const Pixel got = host.Project(RendererToHost(point));
            const double error = std::hypot(got.u - expected.u, got.v - expected.v);
            EXPECT_LE(error, kPixelTolerance)
                << "expected (" << expected.u << ", " << expected.v << "), got (" << got.u << ", " << got.v << ")";
            errors.pixel = std::max(errors.pixel, error);
        }

        if (i > 0) {
            const FrameKeys& before = import.frames[i - 1];
            const double steps[3] = {keys.x_rotation - before.x_rotation, keys.y_rotation - before.y_rotation,
                                     keys.z_rotation - before.z_rotation};
            for (const double step : steps) {
                EXPECT_LE(std::fabs(step), 180.0 + 1e-9) << "consecutive frames more than half a turn apart";
                errors.largest_step = std::max(errors.largest_step, std::fabs(step));
            }
        }
    }
    return errors;
}

void Report(const Errors& errors) {
    AllErrors().Merge(errors);
    ::testing::Test::RecordProperty("largest_position_error", std::to_string(errors.position));
    ::testing::Test::RecordProperty("largest_view_error", std::to_string(errors.view));
    ::testing::Test::RecordProperty("largest_up_error", std::to_string(errors.up));
    ::testing::Test::RecordProperty("largest_pixel_error", std::to_string(errors.pixel));
    std::cout << "[ errors   ] " << errors.Text() << "\n[ all so far] " << AllErrors().Text() << std::endl;
}

// ---- Camera sets ----

// Reproducible doubles in [low, high) from a generator whose output the
// standard fixes.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double Uniform(double low, double high) {
        return low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    }
    // A rotation drawn evenly over all orientations, as rows of a matrix.
    Mat3 Rotation() {
        double q[4];
        double n = 0;
        do {
            n = 0;
            for (double& c : q) {
                c = Uniform(-1.0, 1.0);
                n += c * c;
            }
        } while (n > 1.0 || n < 1e-6);
        n = std::sqrt(n);
        const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
        return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                 {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                 {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
    }

private:
    std::mt19937_64 engine_;
};

// One import per test; the host's end-of-test check comes with the fixture.
class CameraPoseTest : public standin::HostTest {
protected:
    void Check(const std::vector<Matrix4>& cameras, const std::string& tag, Import* out = nullptr) {
        Import import;
        RunImport(host, cameras, tag, import);
        if (HasFatalFailure()) return;
        Report(Compare(cameras, import));
        if (out != nullptr) *out = import;
    }
};

TEST_F(CameraPoseTest, RandomOrientationsAndPositions) {
    Random random(0x5EED2024);
    std::vector<Matrix4> cameras;
    for (int i = 0; i < 150; ++i) {
        const Mat3 r = random.Rotation();
        const double reach = i % 3 == 0 ? 1.0 : 1000.0;
        const Vec3 position{random.Uniform(-reach, reach), random.Uniform(-reach, reach),
                            random.Uniform(-reach, reach)};
        cameras.push_back(CameraToWorld(r[0], r[1], r[2], position));
    }
    Check(cameras, "random");
}

TEST_F(CameraPoseTest, LookAtCameras) {
    // Cameras as a renderer's look-at builds them, over the whole sphere of views.
    Random random(77);
    std::vector<Matrix4> cameras;
    for (int i = 0; i < 60; ++i) {
        const std::array<double, 3> eye{random.Uniform(-50, 50), random.Uniform(-50, 50), random.Uniform(-50, 50)};
        const std::array<double, 3> target{random.Uniform(-5, 5), random.Uniform(-5, 5), random.Uniform(-5, 5)};
        cameras.push_back(rpfwriter::LookAt(eye, target));
    }
    Check(cameras, "lookat");
}

TEST_F(CameraPoseTest, AtAndNearThePoles) {
    // Views along the world x axis sit on the decomposition's pole, where the
    // x and z angles turn about the same axis; near it they are ill-conditioned.
    std::vector<Matrix4> cameras;
    const Vec3 position{3, -4, 5};
    for (const double sign : {1.0, -1.0}) {
        for (const double roll_degrees : {0.0, 30.0, 90.0, 180.0, -135.0}) {
            const double roll = roll_degrees * kRadiansPerDegree;
            cameras.push_back(Looking({sign, 0, 0}, {0, 0, 1}, roll, position));
            cameras.push_back(Looking({sign, 0, 0}, {0, 1, 0}, roll, position));
            for (const double tilt : {1e-2, 1e-4, 1e-6, 1e-8, -1e-7}) {
                cameras.push_back(Looking({sign * std::cos(tilt), 0, std::sin(tilt)}, {0, 0, 1}, roll, position));
                cameras.push_back(Looking({sign * std::cos(tilt), std::sin(tilt), 0}, {0, 0, 1}, roll, position));
            }
        }
    }
    Check(cameras, "poles");
}

TEST_F(CameraPoseTest, TumblingThreeWholeTurns) {
    // Head over heels about the world x axis: one angle keeps growing.
    constexpr int kFrames = 41;
    constexpr double kStepDegrees = 27.0;  // 40 steps make three whole turns
    const Matrix4 start = Looking({0, 1, 0.2}, {0, 0, 1}, 0.1, {0, -10, 2});
    std::vector<Matrix4> cameras;
    for (int i = 0; i < kFrames; ++i) {
        const Mat3 turn = RotX(i * kStepDegrees * kRadiansPerDegree);
        Vec3 axes[4];
        for (int r = 0; r < 4; ++r) axes[r] = Apply(turn, Row(start, r));
        cameras.push_back(CameraToWorld(axes[0], axes[1], axes[2], axes[3]));
    }
    Import import;
    Check(cameras, "tumble", &import);
    if (HasFatalFailure()) return;
    ASSERT_EQ(import.frames.size(), static_cast<std::size_t>(kFrames));
    for (int i = 1; i < kFrames; ++i) {
        EXPECT_NEAR(import.frames[i].x_rotation - import.frames[i - 1].x_rotation, kStepDegrees, 1e-4) << i;
    }
    EXPECT_NEAR(import.frames.back().x_rotation - import.frames.front().x_rotation, 3 * 360.0, 1e-3);
}

TEST_F(CameraPoseTest, TurntableThreeWholeTurnsTheOtherWay) {
    // Orbiting the origin, looking at it from above, clockwise seen from above.
    constexpr int kFrames = 55;
    std::vector<Matrix4> cameras;
    for (int i = 0; i < kFrames; ++i) {
        const double t = -i * 20.0 * kRadiansPerDegree;
        cameras.push_back(rpfwriter::LookAt({30 * std::cos(t), 30 * std::sin(t), 12}, {0, 0, 1}));
    }
    Check(cameras, "turntable");
}

}  // namespace
