// KeyCameraFrame on the stand-in host: what each of the five streams is keyed
// with, when, in which order, how the angles are unwrapped against the frame
// before, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camera/camera_layer.h"
#include "case_name.h"
#include "host_fixture.h"
#include "camera/keyframes.h"
#include "standin/library_control.h"

namespace {

using camera_test::HostFixture;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The five keyed streams in the order of keying.
const std::vector<std::int32_t> kKeyedStreams = {2, 8, 9, 3, 1};

// Elements are stored row by row, so row r, column c lands at index r * 4 + c. The translation,
// held in row 3, therefore ends up at 12 to 14, where Translated writes it directly.
CameraMatrix ToCameraMatrix(const M_Matrix4& m) {
    CameraMatrix matrix{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) matrix.m[r * 4 + c] = m.m[r][c];
    }
    return matrix;
}

// Unit scale, no shear, rotation angles (a, b, c) about x, y, z.
CameraMatrix Rotated(double a, double b, double c, double tx = 0.0, double ty = 0.0, double tz = 0.0) {
    M_Matrix4Decomp d{};
    d.d[0] = tx;
    d.d[1] = ty;
    d.d[2] = tz;
    // The zero-initialised record has zero scale, so the three scale slots must be set to 1. The
    // shear slots, 6 to 8, keep their zeros.
    d.d[3] = d.d[4] = d.d[5] = 1.0;
    d.d[9] = a;
    d.d[10] = b;
    d.d[11] = c;
    return ToCameraMatrix(standin::library::ComposeMatrix(d));
}

// Writes an identity matrix with the translation in the last row. No trigonometry is involved, so
// tests built on this can compare with EXPECT_EQ instead of a tolerance.
CameraMatrix Translated(double x, double y, double z) {
    CameraMatrix m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Reverses the ToCameraMatrix layout and runs the library's own Decompose, which lets a test check
// which angles a matrix really yields before it relies on them.
M_Matrix4Decomp Decomposed(const CameraMatrix& matrix) {
    M_Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = matrix.m[r * 4 + c];
    }
    M_Matrix4Decomp d{};
    m.Decompose(d);
    return d;
}

// Twelve distinct non-zero values from 0.125 to 1.5, each exact in binary. The scale slot d[3]
// holds 0.5, which no unit-scale frame produces, so a record that was replaced can be told from
// one that was kept.
M_Matrix4Decomp Sentinel() {
    M_Matrix4Decomp d{};
    for (int k = 0; k < 12; ++k) d.d[k] = 0.125 * (k + 1);
    return d;
}

// Compares bytes rather than values, so 0.0 and -0.0 count as different, while a NaN with
// unchanged bits counts as equal.
bool SameBits(const M_Matrix4Decomp& a, const M_Matrix4Decomp& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Gives each test a camera layer that exists but has not been keyed by the test yet. SetUp here
// does not touch gPreviousDecomp, so a test whose result depends on the previous record has to
// plant one or key a first frame.
class KeyframesTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        CreateCameraLayer(*cache, comp, layer);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null layer.
        ASSERT_NE(layer, nullptr);
        // A fresh cache, so that keying acquires every suite it uses itself.
        cache = std::make_unique<SuiteCache>(host.basic());
        // Drops the calls logged while the layer was created, so HostOps and OpenedStreams see
        // only what keying does.
        host.ClearCalls();
        // Creating the layer has already opened streams. Tests subtract this baseline to count
        // only those opened by keying.
        opened_before = host.totals().streams_opened;
    }

    // With `first` left at false and an index above zero, the frame is unwrapped against whatever
    // gPreviousDecomp holds at that moment, so the order of Key calls within a test matters.
    void Key(std::int32_t index, const CameraMatrix& matrix, bool first = false) {
        KeyCameraFrame(*cache, comp, layer, index, matrix, first);
    }

    // at() throws when the stream is absent, so this suits only streams known to exist. Keys is
    // the tolerant way to look one up.
    const standin::Stream& StreamOf(std::int32_t number) const { return host.layer(layer).streams.at(number); }
    // The keyframes of one stream (none when the stream was never keyed).
    std::vector<standin::Keyframe> Keys(std::int32_t number) const {
        const auto& streams = host.layer(layer).streams;
        // Uses find because a stream that was never keyed is a legitimate result here: the failure
        // tests expect exactly that for the streams after the failing one.
        const auto it = streams.find(number);
        return it == streams.end() ? std::vector<standin::Keyframe>{} : it->second.keyframes;
    }
    // The value of the keyframe at `value` (the frame's time value).
    std::vector<double> KeyedAt(std::int32_t number, std::int32_t time_value) const {
        // Only the time value is compared, not the scale, and the first match wins. Tests that
        // care about the scale read the keyframes through Keys.
        for (const standin::Keyframe& key : Keys(number)) {
            if (key.time.value == time_value) return std::vector<double>(key.value.begin(), key.value.end());
        }
        // The failure is recorded without ending the test. The three NaNs returned keep later
        // indexing in range, and they also fail any EXPECT_EQ or EXPECT_NEAR made on them.
        ADD_FAILURE() << "stream " << number << " has no keyframe at " << time_value;
        return {kNaN, kNaN, kNaN};
    }
    // at(0) throws for a keyframe that was inserted but never given a value, instead of reading
    // past the end of an empty vector.
    double Keyed1D(std::int32_t number, std::int32_t time_value) const { return KeyedAt(number, time_value).at(0); }

    hx::LayerH layer = nullptr;
    long opened_before = 0;
};

// ---- Values -------------------------------------------------------------------

struct TranslationCase {
    const char* name;
    double t[3];
    // The expected keyed position is x, then z negated, then y: a translation of (1, 2, 3) is
    // keyed as (1, -3, 2).
    double position[3];
};

class KeyedValuesTest : public KeyframesTest, public ::testing::WithParamInterface<TranslationCase> {};

// Every comparison here is exact. The matrix holds the inputs unchanged, and as the first frame it
// is not unwrapped.
TEST_P(KeyedValuesTest, UnrotatedFrame) {
    const TranslationCase& c = GetParam();
    Key(0, Translated(c.t[0], c.t[1], c.t[2]), true);

    EXPECT_EQ(KeyedAt(2, 0), (std::vector<double>{100.0, 100.0, 100.0}));
    // A zero X angle less the quarter turn gives exactly -90.
    EXPECT_EQ(Keyed1D(8, 0), -90.0);
    const double y_rotation = Keyed1D(9, 0);
    const double z_rotation = Keyed1D(3, 0);
    EXPECT_EQ(y_rotation, 0.0);
    // The Y and Z angles are negated, and negating 0.0 gives -0.0. EXPECT_EQ treats both zeros as
    // equal, so the sign bit needs a check of its own.
    EXPECT_TRUE(std::signbit(y_rotation)) << "Y rotation is not negative zero";
    EXPECT_EQ(z_rotation, 0.0);
    EXPECT_TRUE(std::signbit(z_rotation)) << "Z rotation is not negative zero";
    const std::vector<double> position = KeyedAt(1, 0);
    // Must be fatal, because the loop below indexes three elements.
    ASSERT_GE(position.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(position[k], c.position[k]) << k;
        EXPECT_EQ(std::signbit(position[k]), std::signbit(c.position[k])) << k;
    }
    // Translation, unit scale, no shear, no rotation.
    const M_Matrix4Decomp expected = {{c.t[0], c.t[1], c.t[2], 1, 1, 1, 0, 0, 0, 0, 0, 0}};
    // A first frame is stored as decomposed. This comparison ignores the sign of zeros.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(gPreviousDecomp.d[k], expected.d[k]) << k;
    // The position set when the layer was made is left alone.
    EXPECT_EQ(StreamOf(1).value, (std::vector<double>{0.0, 0.0, 0.0}));
}

INSTANTIATE_TEST_SUITE_P(Translations, KeyedValuesTest,
                         ::testing::Values(TranslationCase{"one_two_three", {1, 2, 3}, {1, -3, 2}},
                                           // The middle value is z with its sign flipped, also for zero.
                                           TranslationCase{"zero_z", {4, 5, 0}, {4, -0.0, 5}},
                                           TranslationCase{"negative", {-7.5, -0.25, -1e6}, {-7.5, 1e6, -0.25}}),
                         camera_test::CaseName());

TEST_F(KeyframesTest, ScaleIsKeyedInPercent) {
    CameraMatrix m = Translated(0, 0, 0);
    m.m[0] = 2.0;
    m.m[5] = 0.5;
    m.m[10] = 1.25;
    Key(0, m, true);
    EXPECT_EQ(KeyedAt(2, 0), (std::vector<double>{200.0, 50.0, 125.0}));
}

// ---- Order and time -----------------------------------------------------------

// The stream number of each Stream.OpenLayerStream in the log (its third argument).
std::vector<std::int32_t> OpenedStreams(const standin::TestHost& host) {
    std::vector<std::int32_t> numbers;
    for (const standin::Call& call : host.calls()) {
        if (call.op != "Stream.OpenLayerStream") continue;
        std::size_t start = 0;
        // Two passes move `start` just past the second comma, to the third argument. With a comma
        // missing, find returns npos and adding 1 wraps to 0, so the search would restart at the
        // beginning of the text.
        for (int field = 0; field < 2; ++field) start = call.args.find(',', start) + 1;
        // stoi skips leading blanks and stops at the first character that is not part of the
        // number, so the rest of the argument list needs no trimming.
        numbers.push_back(std::stoi(call.args.substr(start)));
    }
    return numbers;
}

TEST_F(KeyframesTest, KeysFiveStreamsInOrderWithOneTime) {
    // The previous record is not set up here, although this frame is unwrapped against it, because
    // the test looks only at order and time and never at the keyed angles.
    Key(3, Rotated(0.4, -0.3, 1.2, 5, 6, 7));

    // The frame rate is read once, ahead of the first stream, so all five keyframes share one
    // time.
    std::vector<std::string> expected_ops = {"Comp.GetFrameRate"};
    for (int k = 0; k < 5; ++k) {
        // Each stream is disposed before the next one is opened, so keying holds at most one open
        // stream at a time.
        expected_ops.insert(expected_ops.end(),
                            {"Stream.OpenLayerStream", "Keyframe.Insert", "Keyframe.SetValue", "Stream.Dispose"});
    }
    EXPECT_EQ(HostOps(), expected_ops);
    EXPECT_EQ(OpenedStreams(host), kKeyedStreams);
    for (const std::int32_t number : kKeyedStreams) {
        const std::vector<standin::Keyframe> keys = Keys(number);
        ASSERT_EQ(keys.size(), 1u) << "stream " << number;
        // Frame 3 at 25 frames per second is 3 * 1000 over a scale of 25 * 1000, which is 0.12
        // seconds.
        EXPECT_EQ(keys[0].time.value, 3000) << "stream " << number;
        EXPECT_EQ(keys[0].time.scale, 25000u) << "stream " << number;
    }
    EXPECT_EQ(host.totals().streams_opened - opened_before, 5);
}

struct TimeCase {
    const char* name;
    double fps;
    std::int32_t index;
    // The value is index * 1000 and the scale is the frame rate times 1000 as a whole number:
    // 30000 / 1001 frames per second gives 29970.03, kept as 29970.
    std::int32_t value;
    std::uint32_t scale;
};

class KeyTimeTest : public KeyframesTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(KeyTimeTest, EveryStreamIsKeyedAtTheFrameTime) {
    const TimeCase& c = GetParam();
    // Has to come before Key, which asks the composition for its rate while keying.
    host.comp_desc(comp_item).frame_rate = c.fps;
    Key(c.index, Rotated(0.1, 0.2, 0.3));
    for (const std::int32_t number : kKeyedStreams) {
        const std::vector<standin::Keyframe> keys = Keys(number);
        ASSERT_EQ(keys.size(), 1u) << "stream " << number;
        EXPECT_EQ(keys[0].time.value, c.value) << "stream " << number;
        EXPECT_EQ(keys[0].time.scale, c.scale) << "stream " << number;
    }
}

// In wraps_around, (2^31 - 1) * 1000 equals 500 * 2^32 - 1000. Reduced to 32 bits that leaves
// -1000, so the value wraps instead of being clamped or rejected.
INSTANTIATE_TEST_SUITE_P(
    Rates, KeyTimeTest,
    ::testing::Values(TimeCase{"pal_0", 25.0, 0, 0, 25000}, TimeCase{"pal_3", 25.0, 3, 3000, 25000},
                      TimeCase{"ntsc_0", 30000.0 / 1001.0, 0, 0, 29970},
                      TimeCase{"ntsc_3", 30000.0 / 1001.0, 3, 3000, 29970},
                      TimeCase{"wraps_around", 25.0, std::numeric_limits<std::int32_t>::max(), -1000, 25000}),
    camera_test::CaseName());

// ---- Unwrapping -----------------------------------------------------------------

struct UnwrapCase {
    const char* name;
    double previous[3];  // angles 9..11 of the record of the frame before
    double angles[3];    // angles the frame's matrix decomposes into
    std::int32_t index;
    // Unwrapping takes both a positive index and `first` being false. Either a set flag or an
    // index of zero or below keys the angles as they come.
    bool first;
    double expected[3];  // angles stored, in radians
    double degrees[3];   // keyed on streams 8, 9 and 3: X less a quarter turn, Y and Z negated
};

// Plants a previous record, keys one frame and then checks both outputs: the radians kept in
// gPreviousDecomp for the next frame, and the degrees keyed on the streams.
class UnwrapThroughKeyingTest : public KeyframesTest, public ::testing::WithParamInterface<UnwrapCase> {};

TEST_P(UnwrapThroughKeyingTest, KeysAndStoresTheUnwrappedAngles) {
    const UnwrapCase& c = GetParam();
    gPreviousDecomp = Sentinel();
    // Only the angle slots are replaced. The other slots keep their sentinel values, which the
    // scale check at the end depends on.
    for (int k = 0; k < 3; ++k) gPreviousDecomp.d[9 + k] = c.previous[k];

    Key(c.index, Rotated(c.angles[0], c.angles[1], c.angles[2]), c.first);

    // At 25 frames per second frame i is keyed at i * 1000 / 25000.
    const std::int32_t t = c.index * 1000;
    // The angles have been through composing and decomposing a matrix, so they match only to
    // rounding error.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(gPreviousDecomp.d[9 + k], c.expected[k], 1e-12) << k;
    EXPECT_NEAR(Keyed1D(8, t), c.degrees[0], 1e-9);
    EXPECT_NEAR(Keyed1D(9, t), c.degrees[1], 1e-9);
    EXPECT_NEAR(Keyed1D(3, t), c.degrees[2], 1e-9);
    // The record keyed and stored is the one this frame decomposed into.
    EXPECT_NEAR(gPreviousDecomp.d[3], 1.0, 1e-15);
}

// In across_the_seam, X goes from 3.0 to -3.0, a step of -6.0. Adding one turn gives 3.2832 rad,
// or 188.11 degrees, and less 90 that is keyed as 98.11. Larger gaps take several turns: against
// 40.0, an angle of 1.0 gains six turns and becomes 38.70, which is within half a turn of 40.0.
INSTANTIATE_TEST_SUITE_P(Cases, UnwrapThroughKeyingTest,
                         ::testing::Values(UnwrapCase{"across_the_seam",
                                                      {3.0, 0.0, 0.0},
                                                      {-3.0, 0.2, 0.1},
                                                      1,
                                                      false,
                                                      {-3.0 + kTwoPi, 0.2, 0.1},
                                                      {98.1126614608, -11.4591559026, -5.7295779513}},
                                           UnwrapCase{"back_across_the_seam",
                                                      {-3.0, 0.0, -3.0},
                                                      {3.0, -0.2, 3.0},
                                                      1,
                                                      false,
                                                      {3.0 - kTwoPi, -0.2, 3.0 - kTwoPi},
                                                      {-278.1126614608, 11.4591559026, 188.1126614608}},
                                           UnwrapCase{"two_whole_turns",
                                                      {0.0, 10.0, -10.0},
                                                      {0.3, 0.5, -0.5},
                                                      2,
                                                      false,
                                                      {0.3, 0.5 + 2 * kTwoPi, -0.5 - 2 * kTwoPi},
                                                      {-72.8112661461, -748.6478897565, 748.6478897565}},
                                           UnwrapCase{"many_turns_one_way",
                                                      {40.0, 0.0, -40.0},
                                                      {1.0, 0.0, -1.0},
                                                      9,
                                                      false,
                                                      {1.0 + 6 * kTwoPi, 0.0, -1.0 - 6 * kTwoPi},
                                                      {2127.2957795131, 0.0, 2217.2957795131}},
                                           // Whatever the record holds, a first frame keys what it decomposed into.
                                           UnwrapCase{"index_zero",
                                                      {100.0, -100.0, 50.0},
                                                      {-3.0, 0.5, 2.0},
                                                      0,
                                                      false,
                                                      {-3.0, 0.5, 2.0},
                                                      {-261.8873385392, -28.6478897565, -114.5915590262}},
                                           UnwrapCase{"index_zero_first",
                                                      {100.0, -100.0, 50.0},
                                                      {-3.0, 0.5, 2.0},
                                                      0,
                                                      true,
                                                      {-3.0, 0.5, 2.0},
                                                      {-261.8873385392, -28.6478897565, -114.5915590262}},
                                           UnwrapCase{"first_of_command_later_index",
                                                      {100.0, -100.0, 50.0},
                                                      {-3.0, 0.5, 2.0},
                                                      4,
                                                      true,
                                                      {-3.0, 0.5, 2.0},
                                                      {-261.8873385392, -28.6478897565, -114.5915590262}},
                                           UnwrapCase{"negative_index",
                                                      {100.0, -100.0, 50.0},
                                                      {-3.0, 0.5, 2.0},
                                                      -1,
                                                      false,
                                                      {-3.0, 0.5, 2.0},
                                                      {-261.8873385392, -28.6478897565, -114.5915590262}}),
                         camera_test::CaseName());

// Here the previous record is the one the first Key call stored, so storing and unwrapping are
// tested together. The keyed X moves by about 16 degrees, from 81.89 to 98.11; without unwrapping
// it would jump to -261.89.
TEST_F(KeyframesTest, SeamCrossingKeysAboutNinetyEightDegrees) {
    Key(0, Rotated(3.0, 0.0, 0.0), true);
    EXPECT_NEAR(Keyed1D(8, 0), 81.89, 0.005);
    Key(1, Rotated(-3.0, 0.0, 0.0));
    EXPECT_NEAR(Keyed1D(8, 1000), 98.11, 0.005);
    EXPECT_NEAR(gPreviousDecomp.d[9], -3.0 + kTwoPi, 1e-12);
}

// A difference of exactly half a turn could go either way. Plus pi is kept and minus pi gains a
// whole turn, so the accepted range of differences excludes -pi and includes +pi.
TEST_F(KeyframesTest, HalfTurnEitherWayBecomesPlusPi) {
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "+pi" : "-pi");
        // Resets the record so that the second pass is also measured against zero and not against
        // the pi stored by the first.
        gPreviousDecomp = M_Matrix4Decomp{};
        // A separate index for each sign puts the two keyframes at different times, 1000 and 2000,
        // so each lookup finds its own.
        const std::int32_t index = sign > 0 ? 1 : 2;
        const CameraMatrix half_turn = Rotated(sign * kPi, 0.0, 0.0);
        // The test means something only if the angle is exactly half a turn. Rounding in compose
        // or decompose could push it to one side of the boundary, so the premise is checked first.
        ASSERT_EQ(Decomposed(half_turn).d[9], sign * kPi) << "the matrix does not decompose to exactly that";
        Key(index, half_turn);
        // Exact equality holds for both signs because kTwoPi is exactly twice kPi as a double, so
        // -kPi + kTwoPi gives kPi.
        EXPECT_EQ(gPreviousDecomp.d[9], kPi);
        EXPECT_EQ(Keyed1D(8, index * 1000), 90.0);
    }
}

TEST_F(KeyframesTest, NaNAngleIsKeyedAndStoredAndNextFrameIsNotUnwrapped) {
    gPreviousDecomp = Sentinel();
    CameraMatrix broken = Rotated(0.5, 0.1, 0.2);
    // One bad element is enough to turn all three angles into NaN. The frame is still keyed, with
    // no error raised.
    broken.m[9] = kNaN;  // row 2, the camera's z axis
    Key(1, broken);
    for (const std::int32_t number : {8, 9, 3}) EXPECT_TRUE(std::isnan(Keyed1D(number, 1000))) << number;
    for (int k = 9; k < 12; ++k) EXPECT_TRUE(std::isnan(gPreviousDecomp.d[k])) << k;

    // Against 3.0 this would be unwrapped; against NaN it is keyed as it comes.
    Key(2, Rotated(-3.0, 0.2, 0.1));
    EXPECT_NEAR(gPreviousDecomp.d[9], -3.0, 1e-12);
    EXPECT_NEAR(gPreviousDecomp.d[10], 0.2, 1e-12);
    EXPECT_NEAR(gPreviousDecomp.d[11], 0.1, 1e-12);
    // -3.0 rad is -171.89 degrees, and less 90 that is -261.89: the value without an added turn.
    EXPECT_NEAR(Keyed1D(8, 2000), -261.8873385392, 1e-9);
}

// ---- Failures -------------------------------------------------------------------

// A failure part-way: the keyframes before it stay, later ones are not set,
// the previous record is kept and every opened stream is disposed.
struct FailureCase {
    const char* name;
    const char* op;  // injected fault, or null
    // Counts matching calls from 1, starting at the injection, so calls made while the layer was
    // created do not count. Rows that fail a suite leave it at 0.
    int nth;
    const char* suite;  // suite whose acquisition fails, or null
    ErrorCode code;
    std::vector<std::int32_t> keyed;  // streams with a keyframe holding a value
    std::int32_t inserted_only;       // stream with a keyframe and no value, or 0
    // Counts only successful opens: when the third open fails the count is 2, but when the third
    // insert fails it is 3.
    long streams_opened;
};

class KeyingFailureTest : public KeyframesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(KeyingFailureTest, StopsAtTheFailingStream) {
    const FailureCase& c = GetParam();
    gPreviousDecomp = Sentinel();
    // A snapshot to compare bit by bit after the failure.
    const M_Matrix4Decomp before = gPreviousDecomp;
    if (c.op != nullptr) host.Inject({c.op, c.code, c.nth});
    // This takes effect because SetUp installed an empty cache, so keying still has to ask the
    // host for each suite.
    if (c.suite != nullptr) host.FailAcquire(c.suite);

    try {
        Key(1, Rotated(0.4, 0.3, 0.2, 1, 2, 3));
        // FAIL returns from the test, so the checks below run only after an error was really
        // thrown.
        FAIL() << "no error thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, c.code);
    }

    for (const std::int32_t number : kKeyedStreams) {
        const std::vector<standin::Keyframe> keys = Keys(number);
        const bool keyed = std::find(c.keyed.begin(), c.keyed.end(), number) != c.keyed.end();
        if (keyed) {
            ASSERT_EQ(keys.size(), 1u) << "stream " << number;
            EXPECT_FALSE(keys[0].value.empty()) << "stream " << number;
        } else if (number == c.inserted_only) {
            // An inserted keyframe whose value could not be set is not removed.
            ASSERT_EQ(keys.size(), 1u) << "stream " << number;
            EXPECT_TRUE(keys[0].value.empty()) << "stream " << number;
        } else {
            EXPECT_TRUE(keys.empty()) << "stream " << number;
        }
    }
    // Holds even when setting the position, the last step of the last stream, fails. The record is
    // therefore replaced only after all five streams are keyed, and a failed frame never becomes
    // the reference for the next one.
    EXPECT_TRUE(SameBits(gPreviousDecomp, before));
    EXPECT_EQ(host.totals().streams_opened - opened_before, c.streams_opened);
    EXPECT_EQ(host.totals().streams_opened, host.totals().streams_disposed);
    if (c.suite != nullptr) {
        // A missing suite is reported to the user as well as thrown. An error code returned by a
        // host operation is only thrown.
        EXPECT_EQ(host.alerts(), std::vector<std::string>{"RPF Camera Import Missing suite."});
    } else {
        EXPECT_TRUE(host.alerts().empty());
    }
}

// With the keying order 2, 8, 9, 3, 1, the third call of an operation belongs to stream 9 and the
// fifth to the position. Without the keyframe suite one stream is still opened, because that suite
// is needed only after the open.
INSTANTIATE_TEST_SUITE_P(
    Steps, KeyingFailureTest,
    ::testing::Values(FailureCase{"frame_rate", "Comp.GetFrameRate", 1, nullptr, 0x7101, {}, 0, 0},
                      FailureCase{"open_y_rotation", "Stream.OpenLayerStream", 3, nullptr, 0x7102, {2, 8}, 0, 2},
                      FailureCase{"insert_y_rotation", "Keyframe.Insert", 3, nullptr, 0x7103, {2, 8}, 0, 3},
                      FailureCase{"set_y_rotation", "Keyframe.SetValue", 3, nullptr, 0x7104, {2, 8}, 9, 3},
                      FailureCase{"set_position", "Keyframe.SetValue", 5, nullptr, 0x7105, {2, 8, 9, 3}, 1, 5},
                      FailureCase{"no_keyframe_suite", nullptr, 0, "HXGP Keyframe Suite", 13, {}, 0, 1},
                      FailureCase{"no_stream_suite", nullptr, 0, "HXGP Stream Suite", 13, {}, 0, 0},
                      FailureCase{"no_comp_suite", nullptr, 0, "HXGP Comp Suite", 13, {}, 0, 0}),
    camera_test::CaseName());

TEST_F(KeyframesTest, FailingDisposeIsIgnored) {
    // An nth of 0 makes every later disposal fail, not just one.
    host.Inject({"Stream.Dispose", 0x7106, 0});
    ASSERT_NO_THROW(Key(0, Rotated(0.1, 0.2, 0.3), true));
    for (const std::int32_t number : kKeyedStreams) EXPECT_EQ(Keys(number).size(), 1u) << number;
    // Subtracts the two disposals from creating the layer. The remaining five show that one
    // refused disposal does not stop the later streams from being keyed and disposed.
    EXPECT_EQ(host.CallCount("Stream.Dispose") - 2, 5);
    // The host keeps the five streams it refused to dispose; the layer's own
    // two were disposed before the fault.
    standin::Outstanding left_over;
    left_over.streams = 5;
    ExpectLeftOver(left_over);
}

}  // namespace
