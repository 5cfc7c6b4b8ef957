// Frame times and angle unwrapping: the two pieces of arithmetic behind every
// keyframe, checked without a host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "case_name.h"
#include "camera/keyframes.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// ---- FrameKeyTime -----------------------------------------------------------

struct TimeCase {
    const char* name;
    std::int32_t index;
    double fps;
    std::int32_t value;
    std::uint32_t scale;
};

class FrameKeyTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FrameKeyTimeTest, ValueAndScale) {
    const TimeCase& c = GetParam();
    const hx::KeyTime time = FrameKeyTime(c.index, c.fps);
    EXPECT_EQ(time.value, c.value);
    EXPECT_EQ(time.scale, c.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameKeyTimeTest,
    ::testing::Values(
        TimeCase{"pal_first", 0, 25.0, 0, 25000}, TimeCase{"pal_third", 3, 25.0, 3000, 25000},
        // The digits after the third decimal are dropped: 29970.02997... -> 29970.
        TimeCase{"ntsc_first", 0, 30000.0 / 1001.0, 0, 29970}, TimeCase{"ntsc_third", 3, 30000.0 / 1001.0, 3000, 29970},
        TimeCase{"film_ntsc", 10, 24000.0 / 1001.0, 10000, 23976}, TimeCase{"fractional_rate", 1, 12.5, 1000, 12500},
        // The value is formed in 32 bits and wraps around.
        TimeCase{"last_index_without_wrap", 2147483, 25.0, 2147483000, 25000},
        TimeCase{"first_index_that_wraps", 2147484, 25.0, -2147483296, 25000},
        TimeCase{"largest_index", std::numeric_limits<std::int32_t>::max(), 25.0, -1000, 25000},
        TimeCase{"smallest_index", std::numeric_limits<std::int32_t>::min(), 25.0, 0, 25000},
        TimeCase{"negative_index", -1, 25.0, -1000, 25000},
        // Only the low 32 bits of the truncated scale are kept.
        TimeCase{"scale_past_32_bits", 1, 5.0e6, 1000, 705032704},
        TimeCase{"negative_rate", 1, -25.0, 1000, 4294942296u}, TimeCase{"rate_below_a_thousandth", 1, 0.0009, 1000, 0},
        // Out of range or not a number: no undefined conversion, scale 0.
        TimeCase{"huge_rate", 1, 1.0e300, 1000, 0}, TimeCase{"infinite_rate", 1, kInf, 1000, 0},
        TimeCase{"negative_infinite_rate", 1, -kInf, 1000, 0}, TimeCase{"nan_rate", 1, kNaN, 1000, 0}),
    camera_test::CaseName());

// ---- UnwrapAngle --------------------------------------------------------------

// Angles worked out apart from the keyer (hex where the last bit matters):
// the window (-pi, pi] around the previous angle, its edges to the last bit,
// and turns added one at a time with the rounding of each step.
struct UnwrapCase {
    const char* name;
    double angle;
    double previous;
    double expected;
};

class UnwrapAngleCases : public ::testing::TestWithParam<UnwrapCase> {};

TEST_P(UnwrapAngleCases, GivesTheAngleToTheLastBit) {
    const UnwrapCase& c = GetParam();
    const double got = UnwrapAngle(c.angle, c.previous);
    EXPECT_EQ(Bits(got), Bits(c.expected)) << std::hexfloat << "got " << got << ", expected " << c.expected;
}

// 0x1.921fb54442d18p+1 is pi as a double, 0x1.921fb54442d17p+1 the double below it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwrapAngleCases,
    ::testing::Values(UnwrapCase{"inside_the_window", 0.5, 0.25, 0.5},
                      UnwrapCase{"negative_zero_is_kept", -0.0, 0.0, -0.0},
                      // +pi is taken down by the first loop and back up by the second.
                      UnwrapCase{"plus_pi_stays_plus_pi", kPi, 0.0, kPi},
                      UnwrapCase{"minus_pi_becomes_plus_pi", -kPi, 0.0, kPi},
                      // Exactly pi above -3: down and back up again, rounded on the way at
                      // the larger magnitude, so it does not come back to the same double.
                      UnwrapCase{"plus_pi_round_trip_rounds", 0x1.21fb54442d178p-3, -3.0, 0x1.21fb54442d180p-3},
                      UnwrapCase{"just_below_plus_pi", 0x1.921fb54442d17p+1, 0.0, 0x1.921fb54442d17p+1},
                      UnwrapCase{"just_above_plus_pi", 0x1.921fb54442d19p+1, 0.0, -0x1.921fb54442d17p+1},
                      UnwrapCase{"just_above_minus_pi", -0x1.921fb54442d17p+1, 0.0, -0x1.921fb54442d17p+1},
                      UnwrapCase{"just_below_minus_pi", -0x1.921fb54442d19p+1, 0.0, 0x1.921fb54442d17p+1},
                      // Across the seam the angle keeps turning the same way: -3 + 2 pi.
                      UnwrapCase{"across_the_seam", -3.0, 3.0, 0x1.a43f6a8885a30p+1},
                      UnwrapCase{"back_across_the_seam", 3.0, -3.0, -0x1.a43f6a8885a30p+1},
                      // 0.5 + 2 pi + 2 pi.
                      UnwrapCase{"two_whole_turns", 0.5, 10.0, 0x1.a21fb54442d18p+3},
                      // 1000 + pi rounds to a difference just below pi: no turn.
                      UnwrapCase{"half_turn_off_a_large_previous", 0x1.f5921fb54442dp+9, 1000.0, 0x1.f5921fb54442dp+9},
                      // Sixteen turns off one at a time: not quite zero.
                      UnwrapCase{"sixteen_whole_turns", 0x1.921fb54442d18p+6, 0.0, -0x1.4p-45},
                      // -100 + 16 turns, each added on its own.
                      UnwrapCase{"almost_sixteen_turns_up", -100.0, 0.0, 0x1.0fdaa22168d40p-1}),
    camera_test::CaseName());

// The two loops, unbounded: the oracle of the randomised case below.
double PlainUnwrap(double angle, double previous) {
    while (angle - previous >= kPi) angle -= kTwoPi;
    while (angle - previous <= -kPi) angle += kTwoPi;
    return angle;
}

// The loops are compared case by case up to sixteen turns apart, where they
// are cheap; the long spin below goes further.
constexpr double kPlainLimit = 16 * kTwoPi;

TEST(UnwrapAngleTest, EqualsPlainLoopsOnRandomCases) {
    std::mt19937_64 random(20240611);
    const auto uniform = [&random](double low, double high) {
        return low + (high - low) * static_cast<double>(random() >> 11) * 0x1.0p-53;
    };
    for (int i = 0; i < 200000; ++i) {
        const double previous = uniform(-100.0, 100.0);
        const double angle = previous + uniform(-kPlainLimit, kPlainLimit);
        if (std::fabs(angle - previous) > kPlainLimit) continue;  // rounded past the limit
        const double expected = PlainUnwrap(angle, previous);
        const double got = UnwrapAngle(angle, previous);
        ASSERT_EQ(Bits(got), Bits(expected))
            << "angle " << angle << " previous " << previous << ": got " << got << ", plain loops give " << expected;
    }
}

// A camera turning one way for 40 turns at 1 degree a frame: the stored angle
// grows to 40 turns while each decomposed angle stays within half a turn.
TEST(UnwrapAngleTest, LongSpinEqualsPlainLoops) {
    double plain = 0.0, got = 0.0;
    for (int frame = 1; frame <= 40 * 360; ++frame) {
        const double turned = frame * (kPi / 180.0);
        const double decomposed = std::atan2(std::sin(turned), std::cos(turned));
        plain = PlainUnwrap(decomposed, plain);
        got = UnwrapAngle(decomposed, got);
        ASSERT_EQ(Bits(got), Bits(plain)) << "frame " << frame << ": got " << got << ", plain loops give " << plain;
    }
    EXPECT_NEAR(plain, 40 * kTwoPi, 1e-9);
}

TEST(UnwrapAngleTest, NonFiniteValuesAreLeftAsTheyAre) {
    const double payload_nan = [] {
        const std::uint64_t bits = 0x7FF800000000BEEFull;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }();
    struct Case {
        double angle, previous;
    };
    const Case cases[] = {
        {kNaN, 0.0},
        {payload_nan, 1.0},
        {kInf, 0.0},
        {-kInf, 0.0},
        {2.0, kNaN},
        {2.0, kInf},
        {-2.0, -kInf},
        {kInf, kInf},
        {kNaN, kNaN},
        // Finite both, but the difference overflows.
        {1.7e308, -1.7e308},
        {-1.7e308, 1.7e308},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(UnwrapAngle(c.angle, c.previous)), Bits(c.angle))
            << "angle " << c.angle << " previous " << c.previous;
    }
}

TEST(UnwrapAngleTest, LargeDifferencesTakeWholeTurnsOffAtOnce) {
    const double previous_values[] = {0.0, 2.5, -7.0, 1000.0};
    const double differences[] = {16 * kTwoPi + 1.0, -(16 * kTwoPi + 1.0), 100.25, -1.0e3, 1.0e5, -3.0e7, 1.0e8};
    for (const double previous : previous_values) {
        for (const double difference : differences) {
            const double angle = previous + difference;
            const double got = UnwrapAngle(angle, previous);
            const double turns = (angle - got) / kTwoPi;
            EXPECT_GT(got - previous, -kPi) << angle << " against " << previous;
            EXPECT_LE(got - previous, kPi) << angle << " against " << previous;
            // Whole turns only, up to the rounding of the large angle.
            EXPECT_NEAR(turns, std::nearbyint(turns), 1e-6) << angle << " against " << previous;
        }
    }
}

TEST(UnwrapAngleTest, HugeFiniteValuesReturnFinite) {
    // Far too large to land in the window: the point is that it returns at all.
    const double cases[][2] = {{1.0e300, 0.0},
                               {-1.0e300, 0.0},
                               {0.0, 1.0e300},
                               {1.0e17, -1.0e17},
                               {std::numeric_limits<double>::max(), 0.0},
                               {std::numeric_limits<double>::denorm_min(), 1.0e20}};
    for (const auto& c : cases) {
        EXPECT_TRUE(std::isfinite(UnwrapAngle(c[0], c[1]))) << c[0] << " against " << c[1];
    }
}

}  // namespace
