// SetKeyframe1D when a standard exception reaches it and reporting that
// exception throws too: the opened stream is still disposed.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "camera_layer.h"
#include "host_fixture.h"
#include "keyframes.h"
#include "standin/library_control.h"

namespace {

// The stand-in host's suites, except that Keyframe.Insert throws a standard
// exception, which no host operation of the stand-in does.
hx::KeyframeSuite4 gThrowingKeyframes{};

// Throws before anything is written through the index pointer, so the caller gets neither an error
// code nor a keyframe index.
hx::ErrorCode ThrowingInsert(hx::StreamH, std::int32_t, const hx::KeyTime*, std::int32_t*) {
    throw std::runtime_error("insert failed");
}

hx::ErrorCode Acquire(const char* name, std::int32_t version, const void** table) {
    const hx::ErrorCode result = standin::Host::current()->basic()->AcquireSuite(name, version, table);
    // The table is replaced only after a successful acquire with a non-null result, so a failed
    // acquire passes through unchanged.
    if (result == 0 && *table != nullptr && std::strcmp(name, "HXGP Keyframe Suite") == 0) {
        // Copying first keeps the remaining keyframe operations working and leaves the host's
        // table as it was.
        std::memcpy(&gThrowingKeyframes, *table, sizeof gThrowingKeyframes);
        gThrowingKeyframes.Insert = ThrowingInsert;
        *table = &gThrowingKeyframes;
    }
    return result;
}

hx::ErrorCode Release(const char* name, std::int32_t version) {
    return standin::Host::current()->basic()->ReleaseSuite(name, version);
}

const hx::BasicSuite kThrowingBasic{Acquire, Release};

class SetKeyframeTest : public camera_test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The layer is made through the fixture's normal cache. The throwing suites come in only
        // inside the tests.
        CreateCameraLayer(*cache, comp, layer);
        ASSERT_NE(layer, nullptr);
    }
    void TearDown() override {
        // Switches the reporting fault off before the base class tears down, so it cannot reach
        // the next test.
        standin::library::ThrowFromReportOnCall(0);
        HostFixture::TearDown();
    }
    hx::LayerH layer = nullptr;
};

TEST_F(SetKeyframeTest, DisposesItsStreamWhenReportingTheExceptionThrows) {
    const long opened = host.totals().streams_opened;
    // Makes the first report throw, which is the one triggered by the failing Insert.
    standin::library::ThrowFromReportOnCall(1);
    {
        // The inner scope destroys this cache before the stream totals are read.
        SuiteCache throwing(&kThrowingBasic);
        EXPECT_THROW(SetKeyframe1D(throwing, layer, 8, hx::KeyTime{0, 25000}, 1.0), std::bad_alloc);
    }
    EXPECT_EQ(host.totals().streams_opened, opened + 1);
    EXPECT_EQ(host.totals().streams_disposed, host.totals().streams_opened);
}

TEST_F(SetKeyframeTest, DisposesItsStreamAndThrowsTheReportedCode) {
    const long opened = host.totals().streams_opened;
    {
        SuiteCache throwing(&kThrowingBasic);
        EXPECT_THROW(
            try { SetKeyframe1D(throwing, layer, 8, hx::KeyTime{0, 25000}, 1.0); } catch (ErrorCode code) {
                EXPECT_EQ(code, standin::library::kErrStdException);
                // Passes the code on after checking it, because EXPECT_THROW needs to catch an
                // ErrorCode itself.
                throw;
            },
            ErrorCode);
    }
    EXPECT_EQ(host.totals().streams_opened, opened + 1);
    // Compares the host's totals, so the streams opened while creating the layer have to be
    // disposed as well.
    EXPECT_EQ(host.totals().streams_disposed, host.totals().streams_opened);
    // With reporting intact, the exception's text reaches the user in exactly one alert.
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"Unexpected error: insert failed"});
}

}  // namespace
