#include "sample/motion.h"

#include <cmath>

namespace camlift_host {

namespace {

constexpr double kPi = 3.141592653589793;

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec Normalized(const Vec& a) {
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Rows: camera right, camera up, camera back (-view), position.
Matrix4 LookAlong(const Vec& eye, const Vec& view, double roll) {
    const Vec f = Normalized(view);
    const Vec r = Normalized(Cross(f, Vec{0.0, 0.0, 1.0}));
    const Vec u = Cross(r, f);
    const double c = std::cos(roll), s = std::sin(roll);
    const Vec r2{r[0] * c + u[0] * s, r[1] * c + u[1] * s, r[2] * c + u[2] * s};
    const Vec u2{u[0] * c - r[0] * s, u[1] * c - r[1] * s, u[2] * c - r[2] * s};
    return {r2[0], r2[1], r2[2], 0.0, u2[0], u2[1], u2[2], 0.0, -f[0], -f[1], -f[2], 0.0, eye[0], eye[1], eye[2], 1.0};
}

double Fraction(int index, int count) { return count > 0 ? static_cast<double>(index) / count : 0.0; }

}  // namespace

const char* MotionName(Motion motion) {
    switch (motion) {
        case Motion::Orbit:
            return "orbit";
        case Motion::Pan:
            return "pan";
        case Motion::Roll:
            return "roll";
        case Motion::Still:
            return "still";
        case Motion::Spin:
            return "spin";
        case Motion::Nadir:
            return "nadir";
        case Motion::Whip:
            return "whip";
    }
    return "?";
}

Matrix4 CameraToWorld(Motion motion, int index, int count) {
    switch (motion) {
        case Motion::Orbit: {
            // Starts in front of the origin (at -Y) and turns counter-clockwise seen from above.
            const double a = -kPi / 2 + 2 * kPi * Fraction(index, count);
            const Vec eye{10.0 * std::cos(a), 10.0 * std::sin(a), 4.0};
            return LookAlong(eye, Sub(Vec{0.0, 0.0, 1.0}, eye), 0.0);
        }
        case Motion::Pan: {
            const double t = count > 1 ? static_cast<double>(index) / (count - 1) : 0.5;
            const double yaw = (-40.0 + 80.0 * t) * kPi / 180.0;
            const double tilt = -8.0 * kPi / 180.0;
            return LookAlong(Vec{0.0, -10.0, 2.0},
                             Vec{std::sin(yaw) * std::cos(tilt), std::cos(yaw) * std::cos(tilt), std::sin(tilt)}, 0.0);
        }
        case Motion::Roll:
            return LookAlong(Vec{0.0, -10.0, 2.0}, Vec{0.0, 10.0, -1.0}, 2 * kPi * Fraction(index, count));
        case Motion::Still:
            return LookAlong(Vec{6.0, -8.0, 3.0}, Vec{-6.0, 8.0, -2.0}, 0.0);
        case Motion::Spin: {
            const double t = count > 1 ? static_cast<double>(index) / (count - 1) : 0.0;
            const double yaw = 3 * 2 * kPi * t;
            const double tilt = -8.0 * kPi / 180.0;
            return LookAlong(Vec{0.0, -10.0, 2.0},
                             Vec{std::sin(yaw) * std::cos(tilt), std::cos(yaw) * std::cos(tilt), std::sin(tilt)}, 0.0);
        }
        case Motion::Nadir: {
            // A hundredth of a degree off straight down, turning a quarter turn while it crosses.
            const double t = count > 1 ? static_cast<double>(index) / (count - 1) : 0.0;
            const double yaw = 0.5 * kPi * t;
            const double tilt = -89.99 * kPi / 180.0;
            return LookAlong(Vec{-5.0 + 10.0 * t, 0.0, 20.0},
                             Vec{std::sin(yaw) * std::cos(tilt), std::cos(yaw) * std::cos(tilt), std::sin(tilt)}, 0.0);
        }
        case Motion::Whip: {
            // Turns of more than 120 degrees between keys, where the short
            // way and the long way of an interpolation part.
            // A level camera: its keyed X angle then sits at the seam, and
            // the quaternions of neighbouring keys land on opposite sides.
            const double yaw = 150.0 * index * kPi / 180.0;
            return LookAlong(Vec{0.0, -10.0, 2.0}, Vec{std::sin(yaw), std::cos(yaw), 0.0}, 0.0);
        }
    }
    return {};
}

}  // namespace camlift_host
