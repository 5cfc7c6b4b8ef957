// The exports' camera math, linked in: the keyed host camera as the export
// camera, angles back out of a rotation, one quaternion hemisphere and
// unwrapped angles along the keys, and key times from render frame numbers.
// Expected values come from the host's and the exports' conventions, built
// here from single-axis rotations, not from the code's composed formulas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "common/diagnostics.h"
#include "model/export_pose.h"
#include "model/outcome.h"
#include "output/export.h"

namespace tools_test {
namespace {

using camlift_host::Mat3;
using camlift_host::Quat;
using camlift_host::Vec3;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

Mat3 Mul(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

Vec3 Apply(const Mat3& m, const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Right-handed turns on column vectors.
Mat3 Rx(double deg) {
    const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}
Mat3 Ry(double deg) {
    const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}
Mat3 Rz(double deg) {
    const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

void ExpectNear(const Vec3& got, const Vec3& want, double tolerance = 1e-12) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

const std::array<double, 3> kAngles[] = {{0, 0, 0},        {90, 0, 0},      {0, 90, 0},    {0, 0, 90},
                                         {-8, 0, -180},    {30, -45, 60},   {-170, 10, 5}, {45, 179, -179},
                                         {12.5, -89.9, 3}, {200, 300, -400}};

// The host camera (camera-to-world Rx(X)·Ry(Y)·Rz(Z)) looks along its +Z with
// up -Y; the export camera looks along its -Z with up +Y, in a world that is
// the host's with Y and Z negated.
TEST(ExportPose, TheExportCameraLooksWhereTheHostCameraLooks) {
    for (const auto& [x, y, z] : kAngles) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y << ", " << z);
        const Mat3 host = Mul(Mul(Rx(x), Ry(y)), Rz(z));
        const Vec3 host_view = Apply(host, {0, 0, 1}), host_up = Apply(host, {0, -1, 0});
        const Mat3 exported = camlift_host::RotationMatrix(camlift_host::ExportRotation(x, y, z));
        ExpectNear(Apply(exported, {0, 0, -1}), {host_view[0], -host_view[1], -host_view[2]});
        ExpectNear(Apply(exported, {0, 1, 0}), {host_up[0], -host_up[1], -host_up[2]});
        const Quat q = camlift_host::ExportRotation(x, y, z);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-15);
    }
    ExpectNear(camlift_host::ExportTranslation({1.5, 2.0, -3.0}), {1.5, -2.0, 3.0}, 0.0);
}

TEST(ExportPose, AnglesZxyGiveBackTheRotation) {
    for (const auto& [a, b, c] : kAngles) {
        if (std::fabs(a) >= 90) continue;  // rx is reported within [-90, 90]
        SCOPED_TRACE(::testing::Message() << a << ", " << b << ", " << c);
        const Vec3 got = camlift_host::AnglesZxy(Mul(Mul(Ry(b), Rx(a)), Rz(c)));
        const Mat3 back = Mul(Mul(Ry(got[1]), Rx(got[0])), Rz(got[2]));
        const Mat3 want = Mul(Mul(Ry(b), Rx(a)), Rz(c));
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], want[k], 1e-9) << k;
        EXPECT_NEAR(got[0], a, 1e-9);
    }
    // Straight down: rz is 0 and ry takes the whole turn about the vertical.
    const Vec3 down = camlift_host::AnglesZxy(Mul(Mul(Ry(30), Rx(90)), Rz(20)));
    EXPECT_NEAR(down[0], 90.0, 1e-9);
    EXPECT_EQ(down[2], 0.0);
    const Mat3 back = Mul(Ry(down[1]), Rx(90));
    const Mat3 want = Mul(Mul(Ry(30), Rx(90)), Rz(20));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back[k], want[k], 1e-9) << k;
}

// A camera layer keyed at footage indices 0..n-1 (time value 1000 i), with
// the given Z rotations and render frame numbers from `first`.
camlift_host::Outcome Turning(const std::vector<double>& z_degrees, long first, std::int64_t rate_num,
                              std::int64_t rate_den) {
    camlift_host::Outcome o;
    o.handled = o.enabled = true;
    o.composition.rate_num = rate_num;
    o.composition.rate_den = rate_den;
    o.composition.frame_rate = static_cast<double>(rate_num) / static_cast<double>(rate_den);
    camlift_host::CameraResult cam;
    cam.name = "RPF Camera";
    cam.zoom = 1000.0;
    for (std::size_t i = 0; i < z_degrees.size(); ++i) {
        const auto key = [&](camlift_host::KeyValue v) {
            return camlift_host::Key{static_cast<std::int32_t>(i * 1000), 24000, static_cast<double>(i) / 24.0, v};
        };
        cam.position.push_back(key({0.0, 0.0, -10.0}));
        cam.scale.push_back(key({100.0, 100.0, 100.0}));
        cam.x_rotation.push_back(key({20.0}));
        cam.y_rotation.push_back(key({0.0}));
        cam.z_rotation.push_back(key({z_degrees[i]}));
        o.render_frames.push_back(first + static_cast<long>(i));
    }
    o.camera = cam;
    return o;
}

// The keys of a camera keyed by Turning(z): each the keyed rotation, each
// quaternion on the hemisphere of the one before, each angle within half a
// turn of the one before.
void ExpectKeysFollowTheTurns(const camlift_host::ExportCamera& camera, const std::vector<double>& z) {
    ASSERT_EQ(camera.keys.size(), z.size());
    for (std::size_t i = 0; i < z.size(); ++i) {
        SCOPED_TRACE(i);
        const camlift_host::ExportKey& key = camera.keys[i];
        const Mat3 want = camlift_host::RotationMatrix(camlift_host::ExportRotation(20.0, 0.0, z[i]));
        const Mat3 got = camlift_host::RotationMatrix(key.rotation);
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(got[k], want[k], 1e-12) << k;
        const Mat3 from_angles = Mul(Mul(Ry(key.angles_zxy[1]), Rx(key.angles_zxy[0])), Rz(key.angles_zxy[2]));
        for (int k = 0; k < 9; ++k) ASSERT_NEAR(from_angles[k], want[k], 1e-9) << k;
        if (i == 0) continue;
        const camlift_host::ExportKey& before = camera.keys[i - 1];
        double dot = 0.0;
        for (int k = 0; k < 4; ++k) dot += before.rotation[k] * key.rotation[k];
        ASSERT_GT(dot, 0.0);
        for (int k = 0; k < 3; ++k) ASSERT_LE(std::fabs(key.angles_zxy[k] - before.angles_zxy[k]), 180.0) << k;
    }
}

// Past half a turn the keyed Z wraps from 179 to -179; the export keys must
// not spin the long way.
TEST(ExportKeys, StayOnOneHemisphereAndUnwrapAcrossAWrappedKey) {
    std::ostringstream said;
    camlift_host::Diagnostics diag(said);
    const std::vector<double> z = {170, 179, -179, -170, 170, 100};
    const camlift_host::ExportCamera camera = camlift_host::CameraForExport(Turning(z, 0, 24, 1), 0.5, diag);
    ExpectKeysFollowTheTurns(camera, z);
    // The export Z is the host's negated: 170 then 179 then 181 (keyed -179).
    EXPECT_NEAR(camera.keys[2].angles_zxy[2] - camera.keys[1].angles_zxy[2], -2.0, 1e-9);
    EXPECT_NEAR(camera.keys[3].angles_zxy[2] - camera.keys[0].angles_zxy[2], -20.0, 1e-9);
    EXPECT_EQ(said.str(), "");
}

// A long camera spinning 0.72 degrees a frame, its Z wrapping every 500 keys,
// among them on keys 5,000, 10,000 and 15,000: the keys are made in parts,
// and the turns must carry on across every part.
TEST(ExportKeys, ALongSpinUnwrapsAsOneWhateverTheParts) {
    std::ostringstream said;
    camlift_host::Diagnostics diag(said);
    std::vector<double> z;
    for (int i = 0; i < 20000; ++i) z.push_back(std::remainder(0.72 * i + 180.36, 360.0));
    const camlift_host::ExportCamera camera = camlift_host::CameraForExport(Turning(z, 0, 24, 1), 0.5, diag);
    ExpectKeysFollowTheTurns(camera, z);
    EXPECT_NEAR(camera.keys.back().angles_zxy[2] - camera.keys.front().angles_zxy[2], -0.72 * 19999, 1e-6);
    EXPECT_EQ(said.str(), "");
}

TEST(ExportKeys, KeyTimesFollowTheRenderFrameNumbersAtTheExactRate) {
    std::ostringstream said;
    camlift_host::Diagnostics diag(said);
    const camlift_host::ExportCamera camera = camlift_host::CameraForExport(Turning({0, 1, 2}, 1001, 24000, 1001), 0.5,
                                                                            diag);
    ASSERT_EQ(camera.keys.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const long frame = 1001 + static_cast<long>(i);
        EXPECT_EQ(camera.keys[i].frame, frame);
        EXPECT_EQ(camera.keys[i].seconds, static_cast<double>(frame) * 1001.0 / 24000.0);
    }
    camlift_host::Composition pal;
    pal.rate_num = 25;
    pal.rate_den = 1;
    EXPECT_EQ(camlift_host::KeySeconds(-50, pal), -2.0);
    EXPECT_EQ(camlift_host::KeySeconds(0, pal), 0.0);
}

}  // namespace
}  // namespace tools_test
