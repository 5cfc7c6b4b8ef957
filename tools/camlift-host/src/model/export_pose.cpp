#include "model/export_pose.h"

#include <cmath>

namespace camlift_host {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadians = kPi / 180.0;

Quat Multiply(const Quat& a, const Quat& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Rotation by `deg` about axis `axis` (0 x, 1 y, 2 z).
Quat AxisTurn(int axis, double deg) {
    Quat q{0.0, 0.0, 0.0, std::cos(deg * kRadians / 2.0)};
    q[static_cast<std::size_t>(axis)] = std::sin(deg * kRadians / 2.0);
    return q;
}

double NearestTurn(double angle, double previous) { return angle + 360.0 * std::round((previous - angle) / 360.0); }

}  // namespace

Vec3 ExportTranslation(const Vec3& p) { return {p[0], -p[1], -p[2]}; }

Quat ExportRotation(double x_deg, double y_deg, double z_deg) {
    Quat q = Multiply(Multiply(AxisTurn(0, x_deg), AxisTurn(1, -y_deg)), AxisTurn(2, -z_deg));
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    return q;
}

Mat3 RotationMatrix(const Quat& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
            2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
            2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

Vec3 AnglesZxy(const Mat3& r) {
    // Ry(b)·Rx(a)·Rz(c): row 1 is (ca·sc, ca·cc, -sa); column 2 is (sb·ca, -sa, cb·ca).
    const double cos_a = std::hypot(r[3], r[4]);
    const double a = std::atan2(-r[5], cos_a);
    double b = 0.0, c = 0.0;
    if (cos_a > 1e-12) {
        b = std::atan2(r[2], r[8]);
        c = std::atan2(r[3], r[4]);
    } else {
        // c = 0: column 0 is (cb, 0, -sb).
        b = std::atan2(-r[6], r[0]);
    }
    return {a / kRadians, b / kRadians, c / kRadians};
}

Vec3 EulerDegrees(const Mat3& r, EulerOrder order, const Vec3* near) {
    // m(row, column); `middle` is the axis turned second, which alone stays within a quarter turn.
    auto m = [&](int row, int col) { return r[static_cast<std::size_t>(row * 3 + col)]; };
    double x = 0.0, y = 0.0, z = 0.0;
    std::size_t middle = 1;
    if (order == EulerOrder::Xyz) {
        // Rz(z)·Ry(y)·Rx(x): column 0 is (cy·cz, cy·sz, -sy), row 2 is (-sy, cy·sx, cy·cx).
        const double cos_y = std::hypot(m(0, 0), m(1, 0));
        y = std::atan2(-m(2, 0), cos_y);
        if (cos_y > 1e-12) {
            x = std::atan2(m(2, 1), m(2, 2));
            z = std::atan2(m(1, 0), m(0, 0));
        } else {
            // At the pole only x - z (y up) or x + z (y down) is fixed: x stays the key before's.
            x = near ? (*near)[0] * kRadians : 0.0;
            const double z0 = std::atan2(-m(0, 1), m(1, 1));  // z when x is 0
            z = y > 0.0 ? z0 + x : z0 - x;
        }
    } else {
        // Ry(y)·Rz(z)·Rx(x): column 0 is (cy·cz, sz, -sy·cz), row 1 is (sz, cz·cx, -cz·sx).
        middle = 2;
        const double cos_z = std::hypot(m(0, 0), m(2, 0));
        z = std::atan2(m(1, 0), cos_z);
        if (cos_z > 1e-12) {
            x = std::atan2(-m(1, 2), m(1, 1));
            y = std::atan2(-m(2, 0), m(0, 0));
        } else {
            // At the pole only x + y (z up) or y - x (z down) is fixed: x stays the key before's.
            x = near ? (*near)[0] * kRadians : 0.0;
            const double y0 = std::atan2(m(0, 2), m(2, 2));  // y when x is 0
            y = z > 0.0 ? y0 - x : y0 + x;
        }
    }
    Vec3 a{x / kRadians, y / kRadians, z / kRadians};
    if (!near) return a;
    // The same turn the other way over the middle axis: middle' = 180 - middle, the others + 180.
    Vec3 b = a;
    for (std::size_t k = 0; k < 3; ++k) b[k] = k == middle ? 180.0 - a[k] : a[k] + 180.0;
    double da = 0.0, db = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        a[k] = NearestTurn(a[k], (*near)[k]);
        b[k] = NearestTurn(b[k], (*near)[k]);
        da += (a[k] - (*near)[k]) * (a[k] - (*near)[k]);
        db += (b[k] - (*near)[k]) * (b[k] - (*near)[k]);
    }
    return db < da ? b : a;
}

}  // namespace camlift_host
