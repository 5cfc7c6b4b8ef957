#include "camera/keyed_values.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPercent = 100.0;

}  // namespace

M_Matrix4 ToMatrix4(const CameraMatrix& matrix) {
    M_Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = matrix.m[r * 4 + c];
    }
    return m;
}

KeyedValues KeyedValuesOf(const M_Matrix4Decomp& d) {
    KeyedValues v;
    v.scale[0] = d.d[3] * kPercent;
    v.scale[1] = d.d[4] * kPercent;
    v.scale[2] = d.d[5] * kPercent;
    // The host camera at rest looks along another axis than the renderer's.
    v.x_rotation = (d.d[9] - kHalfPi) * kDegreesPerRadian;
    v.y_rotation = -kDegreesPerRadian * d.d[10];
    v.z_rotation = -kDegreesPerRadian * d.d[11];
    // The renderer's world is Z up; the host's Y runs down.
    v.position[0] = d.d[0];
    v.position[1] = -d.d[2];
    v.position[2] = d.d[1];
    return v;
}
