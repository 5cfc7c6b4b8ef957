// Keying when the library does what the stand-ins otherwise never do: a
// reporter that throws, and a decomposition that leaves indices 6 to 8 alone.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "camera/camera_layer.h"
#include "host_fixture.h"
#include "camera/keyframes.h"
#include "standin/library_control.h"

namespace {

// The stand-in host's suites, except that Keyframe.Insert throws a standard
// exception, which no host operation of the stand-in does.
hx::KeyframeSuite4 gThrowingKeyframes{};
// Supplies the byte pattern of positive zero for the memcmp at the end of the last test.
constexpr double kZero = 0.0;

hx::ErrorCode ThrowingInsert(hx::StreamH, std::int32_t, const hx::KeyTime*, std::int32_t*) {
    throw std::runtime_error("insert failed");
}

// Forwards to the current host and swaps the table for the keyframe suite alone, so every other
// suite behaves normally.
hx::ErrorCode Acquire(const char* name, std::int32_t version, const void** table) {
    const hx::ErrorCode result = standin::Host::current()->basic()->AcquireSuite(name, version, table);
    if (result == 0 && *table != nullptr && std::strcmp(name, "HXGP Keyframe Suite") == 0) {
        // The host's table is copied and only Insert is replaced in the copy. The host's own table
        // stays intact, and the copy has static lifetime, so the pointer handed out stays valid.
        std::memcpy(&gThrowingKeyframes, *table, sizeof gThrowingKeyframes);
        gThrowingKeyframes.Insert = ThrowingInsert;
        *table = &gThrowingKeyframes;
    }
    return result;
}

hx::ErrorCode Release(const char* name, std::int32_t version) {
    // Release goes by name and version, not by table pointer, so the swapped table does not upset
    // it.
    return standin::Host::current()->basic()->ReleaseSuite(name, version);
}

const hx::BasicSuite kThrowingBasic{Acquire, Release};

class KeyingGuardsTest : public camera_test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        CreateCameraLayer(*cache, comp, layer);
        ASSERT_NE(layer, nullptr);
    }
    void TearDown() override {
        standin::library::ThrowFromReportOnCall(0);
        standin::library::LeaveShearUnwritten(false);
        HostFixture::TearDown();
    }
    hx::LayerH layer = nullptr;
};

TEST_F(KeyingGuardsTest, DisposesItsStreamWhenReportingTheExceptionThrows) {
    const long opened = host.totals().streams_opened;
    standin::library::ThrowFromReportOnCall(1);
    {
        SuiteCache throwing(&kThrowingBasic);
        // Insert throws a runtime_error, and reporting that error throws bad_alloc in turn. The
        // second exception is the one that reaches the caller.
        EXPECT_THROW(SetKeyframe1D(throwing, layer, 8, hx::KeyTime{0, 25000}, 1.0), std::bad_alloc);
    }
    // One more open proves that the failure came after the stream was acquired, so the balance
    // checked next covers that stream.
    EXPECT_EQ(host.totals().streams_opened, opened + 1);
    EXPECT_EQ(host.totals().streams_disposed, host.totals().streams_opened);
}

TEST_F(KeyingGuardsTest, DisposesItsStreamAndThrowsTheReportedCode) {
    const long opened = host.totals().streams_opened;
    {
        SuiteCache throwing(&kThrowingBasic);
        EXPECT_THROW(
            try {
                SetKeyframe1D(throwing, layer, 8, hx::KeyTime{0, 25000}, 1.0);
            } catch (ErrorCode code) {
                EXPECT_EQ(code, standin::library::kErrStdException);
                // Rethrown so that the surrounding EXPECT_THROW still sees an ErrorCode after its
                // value has been checked.
                throw;
            },
            ErrorCode);
    }
    EXPECT_EQ(host.totals().streams_opened, opened + 1);
    EXPECT_EQ(host.totals().streams_disposed, host.totals().streams_opened);
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"Unexpected error: insert failed"});
}

// Leaves a pattern where the keyer's locals are about to live.
[[gnu::noinline]] void ScribbleStack() {
    // volatile keeps the writes from being optimised away, since nothing reads the array.
    volatile unsigned char junk[16384];
    for (std::size_t k = 0; k < sizeof junk; ++k) junk[k] = 0xA5;
}

TEST_F(KeyingGuardsTest, DecompositionIndicesTheLibraryLeavesAloneAreStoredAsZero) {
    standin::library::LeaveShearUnwritten(true);
    CameraMatrix matrix{};
    matrix.m[0] = matrix.m[5] = matrix.m[10] = matrix.m[15] = 1.0;
    // A previous record of 0.5 throughout also exposes a store that skips indices 6 to 8.
    for (int k = 0; k < 12; ++k) gPreviousDecomp.d[k] = 0.5;
    // Must come directly before keying, so that the stack area it has just left is what the
    // keyer's locals reuse.
    ScribbleStack();
    KeyCameraFrame(*cache, comp, layer, 0, matrix, true);
    for (int k = 6; k <= 8; ++k) {
        const double stored = gPreviousDecomp.d[k];
        // Comparing bits accepts only positive zero. Leftover stack bytes, the old 0.5 and -0.0
        // would all fail.
        EXPECT_EQ(std::memcmp(&stored, &kZero, sizeof stored), 0) << "index " << k << " holds " << stored;
    }
}

}  // namespace
