// The camera the module keyed, in the exports' conventions.
//
// Worlds: renderer Z-up (x, y, z) = host (x, -z, y) = export Y-up (x, z, -y),
// so export = (hx, -hy, -hz) = F·host with F = diag(1, -1, -1). The host camera
// looks along +Z with up -Y; the export camera looks along -Z with up +Y, which
// is the same F applied to the camera's own axes. Its camera-to-world is then
// F·Rx(X)·Ry(Y)·Rz(Z)·F = Rx(X)·Ry(-Y)·Rz(-Z) with the keyed degrees.
#pragma once

#include <array>

namespace camlift_host {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;  // x, y, z, w (glTF order)
using Mat3 = std::array<double, 9>;  // row-major, column vectors

// A keyed position (host world) as an export translation.
Vec3 ExportTranslation(const Vec3& host_position);

// Unit quaternion of the export camera-to-world for keyed X, Y, Z rotations in degrees.
Quat ExportRotation(double x_deg, double y_deg, double z_deg);

// The same rotation as a matrix.
Mat3 RotationMatrix(const Quat& q);

// Angles in degrees (rx, ry, rz) with R = Ry(ry)·Rx(rx)·Rz(rz), rx in [-90, 90].
// Straight up or down (gimbal lock) rz is 0 and ry takes the whole turn.
Vec3 AnglesZxy(const Mat3& r);

// Euler angles (degrees about X, Y, Z) for two orders, as FBX and USD name them:
// Xyz turns about X first, then Y, then Z (R = Rz·Ry·Rx); Xzy about X, Z, Y
// (R = Ry·Rz·Rx). With `near`, of the two angle sets that give R (each plus
// whole turns) the one closest to `near`, so keys interpolate the short way.
enum class EulerOrder { Xyz, Xzy };
Vec3 EulerDegrees(const Mat3& r, EulerOrder order, const Vec3* near = nullptr);

}  // namespace camlift_host
