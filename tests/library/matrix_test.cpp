// M_Matrix4::Decompose. Matrices are composed here from the documented
// factors, independently of the library: upper 3x3 = S·H·R on row vectors with
//   S = diag(sx, sy, sz), H = [[1,0,0],[hxy,1,0],[hxz,hyz,1]], R = Z(c)·Y(b)·X(a),
//   X(a) = [[1,0,0],[0,ca,sa],[0,-sa,ca]], Y(b) = [[cb,0,-sb],[0,1,0],[sb,0,cb]],
//   Z(c) = [[cc,sc,0],[-sc,cc,0],[0,0,1]], translation in row 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;

namespace {

// Builds affine matrices from known translation, scale, shear and angles, has the library
// decompose them and compares the result with what went in. Params holds the factors, Compose
// multiplies them into a matrix, and FromDecomp turns the library's twelve values back into Params
// so they can be composed again. RoundTrip ties these together, and most tests go through it,
// adding their own checks on the returned values. Degenerate and non-finite matrices call
// Decompose directly, because recomposing them need not give the input back.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

using M3 = std::array<std::array<double, 3>, 3>;

// Points are row vectors, so in a product the left factor acts first. The result must start at
// zero because the loop accumulates into it.
M3 Mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// These are the row-vector forms, the transposes of the usual column-vector matrices. RotX(pi/2)
// sends the row (0,1,0) to (0,0,1), its own middle row. Changing a sign here reverses the sense of
// an angle in all composed matrices.
M3 RotX(double a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
M3 RotY(double b) { return {{{std::cos(b), 0, -std::sin(b)}, {0, 1, 0}, {std::sin(b), 0, std::cos(b)}}}; }
M3 RotZ(double c) { return {{{std::cos(c), std::sin(c), 0}, {-std::sin(c), std::cos(c), 0}, {0, 0, 1}}}; }

// The defaults are the neutral values, so Params{} composes to the identity and a test sets only
// the factors it cares about.
struct Params {
    double t[3] = {0, 0, 0};
    double s[3] = {1, 1, 1};
    double h[3] = {0, 0, 0};      // hxy, hxz, hyz
    double angle[3] = {0, 0, 0};  // a, b, c
};

// An affine matrix with this upper 3x3 and no translation.
M_Matrix4 FromUpper(const M3& upper) {
    // Zeroing the whole matrix leaves the translation row and the last column at 0, so the corner
    // is the one further entry to set.
    M_Matrix4 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = upper[i][j];
    m.m[3][3] = 1.0;
    return m;
}

// Scale stands leftmost, so it multiplies whole rows, shear included. With sy = 3, hxy = 0.5 and
// no rotation the second row is (1.5, 3, 0), not (0.5, 3, 0).
M_Matrix4 Compose(const Params& p) {
    const M3 scale = {{{p.s[0], 0, 0}, {0, p.s[1], 0}, {0, 0, p.s[2]}}};
    const M3 shear = {{{1, 0, 0}, {p.h[0], 1, 0}, {p.h[1], p.h[2], 1}}};
    const M3 rot = Mul(RotZ(p.angle[2]), Mul(RotY(p.angle[1]), RotX(p.angle[0])));
    M_Matrix4 m = FromUpper(Mul(scale, Mul(shear, rot)));
    for (int j = 0; j < 3; ++j) m.m[3][j] = p.t[j];
    return m;
}

// The twelve values lie in groups of three: translation at 0, scale at 3, shear at 6 and angles at
// 9. The tests that index d.d directly use the same offsets.
Params FromDecomp(const M_Matrix4Decomp& d) {
    Params p;
    for (int i = 0; i < 3; ++i) {
        p.t[i] = d.d[i];
        p.s[i] = d.d[3 + i];
        p.h[i] = d.d[6 + i];
        p.angle[i] = d.d[9 + i];
    }
    return p;
}

M_Matrix4Decomp Decompose(const M_Matrix4& m) {
    M_Matrix4Decomp d{};
    m.Decompose(d);
    return d;
}

// Largest entry difference, relative to the matrix's largest entry (at least 1).
double CompositionError(const M_Matrix4& want, const M_Matrix4& got) {
    // Starting size at 1 makes the measure absolute for small matrices and avoids dividing by zero
    // for the zero matrix. Larger matrices are judged relatively: with a translation of 1000, a
    // tolerance of 1e-12 allows entries to differ by 1e-9.
    double error = 0.0, size = 1.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            error = std::max(error, std::fabs(want.m[i][j] - got.m[i][j]));
            size = std::max(size, std::fabs(want.m[i][j]));
        }
    return error / size;
}

// Difference of two angles, taken into (-pi, pi].
double AngleGap(double x, double y) { return std::remainder(x - y, kTwoPi); }

class Decomposition : public ::testing::Test {
protected:
    // Runs once after the last test of the suite, when worst_ holds the largest error seen by the
    // RoundTrip calls.
    static void TearDownTestSuite() { std::printf("[ decomposition ] largest composition error: %.3g\n", worst_); }
    // Decomposes, composes again from the twelve values and checks M comes back.
    static M_Matrix4Decomp RoundTrip(const M_Matrix4& m, double tolerance = 1e-12) {
        const M_Matrix4Decomp d = Decompose(m);
        const double error = CompositionError(m, Compose(FromDecomp(d)));
        // Recorded before the check, so a failing error shows up in the final figure too.
        worst_ = std::max(worst_, error);
        EXPECT_LE(error, tolerance);
        // The library's own composer agrees with the one here.
        EXPECT_LE(CompositionError(m, lib::ComposeMatrix(d)), tolerance);
        return d;
    }
    // Static because GoogleTest makes a new fixture object for each test; an ordinary member would
    // lose the maximum between tests.
    static inline double worst_ = 0.0;
    // The seed is fixed and the generator belongs to the fixture object, so a test draws the same
    // values whichever tests ran before it.
    std::mt19937_64 rng_{0xCA31F7u};
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    // b_margin keeps the Y angle that far from ±pi/2, where X and Z turn about the same line and
    // cannot be told apart. Pass 0 only when the caller replaces angle[1] itself.
    Params RandomParams(double b_margin) {
        Params p;
        for (double& t : p.t) t = Uniform(-1000, 1000);
        // Drawn evenly in the logarithm, so scales from 0.1 to 1 are as likely as those from 1 to
        // 10. The exponential also keeps them positive, which the uniqueness of the factors
        // depends on.
        for (double& s : p.s) s = std::exp(Uniform(std::log(0.1), std::log(10.0)));
        for (double& h : p.h) h = Uniform(-1, 1);
        p.angle[0] = Uniform(-kPi, kPi);
        p.angle[1] = Uniform(-kHalfPi + b_margin, kHalfPi - b_margin);
        p.angle[2] = Uniform(-kPi, kPi);
        return p;
    }
};

TEST_F(Decomposition, IdentityIsUnscaledUnrotated) {
    const M_Matrix4Decomp d = RoundTrip(Compose(Params{}));
    const double want[12] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    // Exact equality is intended here. It still accepts a negative zero, since -0.0 compares equal
    // to 0.0.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.d[i], want[i]) << i;
}

TEST_F(Decomposition, SingleAxisRotationsComeBackOnTheirAxis) {
    // Literal matrices, so the sense of each angle is pinned, not just consistency.
    const double a = 0.3, ca = std::cos(a), sa = std::sin(a);
    struct Case {
        const char* name;
        M3 upper;
        std::array<double, 3> angles;
    } const cases[] = {
        {"x", {{{1, 0, 0}, {0, ca, sa}, {0, -sa, ca}}}, {a, 0, 0}},
        {"y", {{{ca, 0, -sa}, {0, 1, 0}, {sa, 0, ca}}}, {0, a, 0}},
        {"z", {{{ca, sa, 0}, {-sa, ca, 0}, {0, 0, 1}}}, {0, 0, a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const M_Matrix4 m = FromUpper(c.upper);
        const M_Matrix4Decomp d = RoundTrip(m);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.d[9 + k], c.angles[k], 1e-15) << k;
    }
}

TEST_F(Decomposition, RandomTransformsComeBackExactly) {
    // S·H·R with positive scales is unique away from the pole, so every value
    // returns as given.
    for (int n = 0; n < 2000; ++n) {
        const Params p = RandomParams(0.01);
        SCOPED_TRACE(n);
        const Params got = FromDecomp(RoundTrip(Compose(p)));
        for (int i = 0; i < 3; ++i) {
            // Translation sits in its own row and takes no part in the factoring, so it must
            // return bit for bit.
            EXPECT_EQ(got.t[i], p.t[i]);
            EXPECT_NEAR(got.s[i], p.s[i], 1e-12 * p.s[i]);
            // Looser than the composition check: with a margin of 0.01 the cosine of the Y angle
            // can fall to about 0.01, which magnifies rounding in the angles.
            EXPECT_NEAR(got.h[i], p.h[i], 1e-11);
            EXPECT_NEAR(got.angle[i], p.angle[i], 1e-11);
        }
    }
}

TEST_F(Decomposition, PureRotationsGiveTheirAnglesInPrincipalRanges) {
    for (int n = 0; n < 2000; ++n) {
        Params p;
        p.angle[0] = Uniform(-kPi, kPi);
        p.angle[1] = Uniform(-kHalfPi + 1e-3, kHalfPi - 1e-3);
        p.angle[2] = Uniform(-kPi, kPi);
        SCOPED_TRACE(n);
        const M_Matrix4Decomp d = RoundTrip(Compose(p));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(d.d[3 + i], 1.0, 1e-15);
            EXPECT_NEAR(d.d[6 + i], 0.0, 1e-15);
            EXPECT_NEAR(d.d[9 + i], p.angle[i], 1e-12);
        }
    }
}

TEST_F(Decomposition, WholeTurnsDescribeTheSameRotation) {
    for (int n = 0; n < 300; ++n) {
        const Params p = RandomParams(0.01);
        const M_Matrix4Decomp base = Decompose(Compose(p));
        for (int axis = 0; axis < 3; ++axis) {
            for (double turns : {-2.0, -1.0, 1.0, 3.0}) {
                SCOPED_TRACE(::testing::Message() << n << " axis " << axis << " turns " << turns);
                Params turned = p;
                // Adding multiples of kTwoPi rounds, so the sines and cosines shift slightly; the
                // composition check below confirms that both angle sets still describe one matrix
                // within tolerance.
                turned.angle[axis] += turns * kTwoPi;
                const M_Matrix4Decomp d = RoundTrip(Compose(turned));
                EXPECT_LE(CompositionError(Compose(p), Compose(turned)), 1e-12);
                // The gap is wrapped because an angle close to pi may come back close to -pi:
                // 3.1415 and -3.1415 differ by 6.283 as numbers but by about 0.0002 as directions.
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(AngleGap(d.d[9 + k], base.d[9 + k]), 0, 1e-10);
            }
        }
    }
}

TEST_F(Decomposition, MirroredTransformsPutTheMirrorInSx) {
    for (int n = 0; n < 1000; ++n) {
        Params p = RandomParams(0.01);
        const int mirrored_axis = n % 3;
        // Shear and rotation have determinant 1, so the matrix has determinant sx·sy·sz, and one
        // flipped factor makes it negative. With sy and sz returned positive, sx has to carry the
        // sign. A mirror given in sy or sz therefore comes back with a different rotation but the
        // same scale magnitudes.
        p.s[mirrored_axis] = -p.s[mirrored_axis];
        SCOPED_TRACE(::testing::Message() << n << " mirrored " << mirrored_axis);
        const Params got = FromDecomp(RoundTrip(Compose(p)));
        EXPECT_LT(got.s[0], 0.0);
        EXPECT_GT(got.s[1], 0.0);
        EXPECT_GT(got.s[2], 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(got.s[i]), std::fabs(p.s[i]), 1e-12 * std::fabs(p.s[i]));
        if (mirrored_axis == 0) {  // already in canonical form: everything comes back
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(got.h[i], p.h[i], 1e-11);
                EXPECT_NEAR(got.angle[i], p.angle[i], 1e-11);
            }
        }
    }
}

TEST_F(Decomposition, ExactPolesPutTheTurnInXAndZeroInZ) {
    for (double sign : {1.0, -1.0}) {
        for (int n = 0; n < 500; ++n) {
            Params p = RandomParams(0.0);
            // kHalfPi is the nearest double, not pi/2 itself, so its cosine is about 6e-17 rather
            // than 0. The library has to recognise the pole despite that remainder.
            p.angle[1] = sign * kHalfPi;
            SCOPED_TRACE(::testing::Message() << n << " sign " << sign);
            const M_Matrix4Decomp d = RoundTrip(Compose(p));
            EXPECT_NEAR(d.d[10], sign * kHalfPi, 1e-7);
            // The library must choose one of infinitely many X and Z pairs, and the choice is
            // pinned exactly: Z is zero and X takes the whole turn.
            EXPECT_EQ(d.d[11], 0.0);
            // At the pole only a + c (b = pi/2) or a - c (b = -pi/2) is defined.
            const double combined = sign > 0 ? p.angle[0] + p.angle[2] : p.angle[0] - p.angle[2];
            // For b = pi/2, a = 0.5 and c = 0.2 the expected X angle is 0.7. The sum can reach
            // almost 2 pi, outside the returned range, hence the wrapped comparison.
            EXPECT_NEAR(AngleGap(d.d[9], combined), 0.0, 1e-10);
        }
    }
}

TEST_F(Decomposition, NearPolesStillCompose) {
    for (double sign : {1.0, -1.0}) {
        for (int n = 0; n < 1000; ++n) {
            Params p = RandomParams(0.0);
            // Drawn evenly in the logarithm so that offsets near 1e-9 are tried as often as those
            // near 1e-6.
            const double offset = std::exp(Uniform(std::log(1e-9), std::log(1e-6)));
            p.angle[1] = sign * (kHalfPi - offset);
            SCOPED_TRACE(::testing::Message() << n << " sign " << sign << " offset " << offset);
            const M_Matrix4Decomp d = RoundTrip(Compose(p));
            // Only the Y angle is compared. X and Z are nearly interchangeable this close to the
            // pole, so their joint effect is judged by RoundTrip instead.
            EXPECT_NEAR(d.d[10], p.angle[1], 1e-9);
        }
    }
}

TEST_F(Decomposition, DegenerateRowsGiveDefinedOutput) {
    struct Case {
        const char* name;
        M3 upper;
        std::array<double, 3> scale;  // magnitudes: the handedness may move a sign into sx
        bool reproduced;
    } const cases[] = {
        {"zero", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {0, 0, 0}, false},
        {"zero first row", {{{0, 0, 0}, {0, 2, 0}, {0, 0, 3}}}, {0, 2, 3}, true},
        {"zero last row", {{{2, 0, 0}, {0, 3, 0}, {0, 0, 0}}}, {2, 3, 0}, true},
        {"parallel rows", {{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}, {std::sqrt(14.0), 0, -1}, false},
        // The third row lies in the plane of the first two: S·H·R cannot hold it.
        {"coplanar rows", {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, {1, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const M_Matrix4 m = FromUpper(c.upper);
        // Decompose is used without RoundTrip, since some of these matrices cannot be composed
        // again from any factors.
        const M_Matrix4Decomp d = Decompose(m);
        for (double v : d.d) EXPECT_TRUE(std::isfinite(v));
        for (int i = 0; i < 3; ++i) {
            // A negative entry in the table means that this scale is not checked; it is not an
            // expected mirror.
            if (c.scale[i] >= 0) {
                EXPECT_NEAR(std::fabs(d.d[3 + i]), c.scale[i], 1e-15) << i;
            }
        }
        // The rotation part is still a proper rotation: composing with unit
        // scale and no shear gives an orthonormal, right-handed basis.
        Params unit = FromDecomp(d);
        for (int i = 0; i < 3; ++i) unit.s[i] = 1, unit.h[i] = 0;
        const M_Matrix4 r = Compose(unit);
        // Determinant expanded along the first row; +1 rules out a mirrored basis as well as a
        // collapsed one.
        const double det = r.m[0][0] * (r.m[1][1] * r.m[2][2] - r.m[1][2] * r.m[2][1]) -
                           r.m[0][1] * (r.m[1][0] * r.m[2][2] - r.m[1][2] * r.m[2][0]) +
                           r.m[0][2] * (r.m[1][0] * r.m[2][1] - r.m[1][1] * r.m[2][0]);
        EXPECT_NEAR(det, 1.0, 1e-15);
        // A composed row is its scale times a row of H·R, so a zero scale can only give a zero
        // row. That reproduces the zero last row, but not (2,4,6) in the parallel case or (1,1,0)
        // in the coplanar one.
        if (c.reproduced) {
            EXPECT_LE(CompositionError(m, Compose(FromDecomp(d))), 1e-15);
        }
    }
}

TEST_F(Decomposition, NonFiniteInputNeverGivesInfiniteAngles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        for (int cell = 0; cell < 9; ++cell) {
            SCOPED_TRACE(::testing::Message() << bad << " at " << cell);
            M_Matrix4 m = Compose(Params{});
            // cell counts through the upper 3x3 by rows, so cell 5 is row 1, column 2. The other
            // entries keep their identity values.
            m.m[cell / 3][cell % 3] = bad;
            const M_Matrix4Decomp d = Decompose(m);
            // Entries 9 to 11 are the angles. NaN is accepted there; an infinity is not.
            for (int k = 9; k < 12; ++k) EXPECT_FALSE(std::isinf(d.d[k])) << k;
        }
    }
}

}  // namespace
