// 4x4 matrix decomposition, on row vectors (p' = p·M, translation in row 3).
//
// M = S·H·R·T, where for the upper 3x3 A = S·H·R:
//   S = diag(sx, sy, sz)                          d[3], d[4], d[5]
//   H = [[1, 0, 0], [hxy, 1, 0], [hxz, hyz, 1]]   hxy = d[6], hxz = d[7], hyz = d[8]
//   R = Z(c)·Y(b)·X(a), rows u0, u1, u2, orthonormal with det(R) = +1
//     X(a) = [[1,0,0], [0,ca,sa], [0,-sa,ca]]
//     Y(b) = [[cb,0,-sb], [0,1,0], [sb,0,cb]]
//     Z(c) = [[cc,sc,0], [-sc,cc,0], [0,0,1]]     a = d[9], b = d[10], c = d[11]
//   T: translation (d[0], d[1], d[2]) = row 3 of M.
// Row by row, with A's rows r0, r1, r2:
//   r0 = sx·u0,  r1 = sy·(hxy·u0 + u1),  r2 = sz·(hxz·u0 + hyz·u1 + u2),
// which is Gram–Schmidt from r0. When u0, u1, u2 come out left-handed, sx, u0,
// hxy and hxz change sign, so u1 and u2 (view and up of a camera) stay as
// they are and the mirror sits in sx.
//
// Angles: b in [-pi/2, pi/2]; a and c in [-pi, pi]. At the pole (cos b below
// 1e-12) a and c turn about the same axis; all of it goes into a and c is 0.
//
// Degenerate input: a row whose part left after removing the earlier rows is
// zero, or no more than 1e-12 of the row's length (a zero row, or a row
// parallel to earlier ones), gets scale 0 and the shears that divide by that
// scale are 0; its basis vector is completed to a right-handed orthonormal
// basis (the x axis for u0, the world axis least along u0 for u1, u0 x u1 for
// u2). Such a rank-deficient matrix cannot be written as S·H·R and is not
// reproduced by composing. Non-finite input propagates as NaN (never as an
// infinite angle). Nothing is reported.
#include <atomic>
#include <cmath>

#include "counters.h"
#include "library/maker_library.h"
#include "standin/library_control.h"

namespace {

std::atomic<bool> gLeaveShearUnwritten{false};
std::atomic<standin::library::DecomposeObserver> gDecomposeObserver{nullptr};
std::atomic<void*> gDecomposeContext{nullptr};

struct Vec3 {
    double x, y, z;
};

Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double k, Vec3 v) { return {k * v.x, k * v.y, k * v.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec3 v) { return std::hypot(v.x, v.y, v.z); }

constexpr double kDegenerate = 1e-12;
constexpr double kPole = 1e-12;

// True when `rest`, what is left of `row` after removing earlier directions,
// carries no direction of its own. A non-finite row is not degenerate, so NaN
// propagates.
bool IsDegenerate(double rest_length, double row_length) {
    return std::isfinite(row_length) && rest_length <= kDegenerate * row_length;
}

// The unit world axis least along u, made orthogonal to u.
Vec3 AxisAwayFrom(Vec3 u) {
    const double ax = std::fabs(u.x), ay = std::fabs(u.y), az = std::fabs(u.z);
    Vec3 axis{0.0, 0.0, 1.0};
    if (ax <= ay && ax <= az) {
        axis = {1.0, 0.0, 0.0};
    } else if (ay <= az) {
        axis = {0.0, 1.0, 0.0};
    }
    const Vec3 rest = axis - Dot(axis, u) * u;
    return (1.0 / Length(rest)) * rest;
}

Vec3 Row(const double (&m)[4][4], int i) { return {m[i][0], m[i][1], m[i][2]}; }

}  // namespace

void M_Matrix4::Decompose(M_Matrix4Decomp& out) const {
    standin::library::detail::CheckThread("M_Matrix4::Decompose");
    if (const auto observer = gDecomposeObserver.load(std::memory_order_acquire))
        observer(&m[0][0], gDecomposeContext.load(std::memory_order_relaxed));
    double* d = out.d;
    d[0] = m[3][0];
    d[1] = m[3][1];
    d[2] = m[3][2];

    const Vec3 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);

    double sx = Length(r0);
    Vec3 u0{1.0, 0.0, 0.0};
    if (IsDegenerate(sx, sx)) {
        sx = 0.0;
    } else {
        u0 = (1.0 / sx) * r0;
    }

    // Modified Gram–Schmidt: each projection is taken from what is left.
    const double p10 = Dot(r1, u0);
    const Vec3 t1 = r1 - p10 * u0;
    double sy = Length(t1);
    double hxy = 0.0;
    Vec3 u1;
    if (IsDegenerate(sy, Length(r1))) {
        sy = 0.0;
        u1 = AxisAwayFrom(u0);
    } else {
        u1 = (1.0 / sy) * t1;
        hxy = p10 / sy;
    }

    const double p20 = Dot(r2, u0);
    const Vec3 t2a = r2 - p20 * u0;
    const double p21 = Dot(t2a, u1);
    const Vec3 t2 = t2a - p21 * u1;
    double sz = Length(t2);
    double hxz = 0.0, hyz = 0.0;
    Vec3 u2;
    if (IsDegenerate(sz, Length(r2))) {
        sz = 0.0;
        u2 = Cross(u0, u1);
    } else {
        u2 = (1.0 / sz) * t2;
        hxz = p20 / sz;
        hyz = p21 / sz;
    }

    if (Dot(u0, Cross(u1, u2)) < 0.0) {
        sx = -sx;
        u0 = -1.0 * u0;
        hxy = -hxy;
        hxz = -hxz;
    }

    d[3] = sx;
    d[4] = sy;
    d[5] = sz;
    if (!gLeaveShearUnwritten.load(std::memory_order_relaxed)) {
        d[6] = hxy;
        d[7] = hxz;
        d[8] = hyz;
    }

    const double cos_b = std::hypot(u0.x, u1.x);
    const double b = std::atan2(u2.x, cos_b);
    double a = 0.0, c = 0.0;
    if (cos_b < kPole) {
        a = std::atan2(u1.z, u1.y);
    } else {
        a = std::atan2(-u2.y, u2.z);
        const double ca = std::cos(a), sa = std::sin(a);
        c = std::atan2(ca * u0.y + sa * u0.z, ca * u1.y + sa * u1.z);
    }
    d[9] = a;
    d[10] = b;
    d[11] = c;
}

namespace standin::library {

void LeaveShearUnwritten(bool on) { gLeaveShearUnwritten.store(on, std::memory_order_relaxed); }

void ObserveDecompose(DecomposeObserver observer, void* context) {
    gDecomposeContext.store(context, std::memory_order_relaxed);
    gDecomposeObserver.store(observer, std::memory_order_release);
}

M_Matrix4 ComposeMatrix(const M_Matrix4Decomp& decomp) {
    const double* d = decomp.d;
    const double ca = std::cos(d[9]), sa = std::sin(d[9]);
    const double cb = std::cos(d[10]), sb = std::sin(d[10]);
    const double cc = std::cos(d[11]), sc = std::sin(d[11]);
    // Rows of Z(c)·Y(b)·X(a).
    const Vec3 u0{cc * cb, cc * sb * sa + sc * ca, -cc * sb * ca + sc * sa};
    const Vec3 u1{-sc * cb, -sc * sb * sa + cc * ca, sc * sb * ca + cc * sa};
    const Vec3 u2{sb, -cb * sa, cb * ca};
    const Vec3 r0 = d[3] * u0;
    const Vec3 r1 = d[4] * Vec3{d[6] * u0.x + u1.x, d[6] * u0.y + u1.y, d[6] * u0.z + u1.z};
    const Vec3 r2 = d[5] * Vec3{d[7] * u0.x + d[8] * u1.x + u2.x, d[7] * u0.y + d[8] * u1.y + u2.y,
                                d[7] * u0.z + d[8] * u1.z + u2.z};
    M_Matrix4 m{};
    const Vec3 rows[3] = {r0, r1, r2};
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        m.m[i][3] = 0.0;
    }
    m.m[3][0] = d[0];
    m.m[3][1] = d[1];
    m.m[3][2] = d[2];
    m.m[3][3] = 1.0;
    return m;
}

}  // namespace standin::library
