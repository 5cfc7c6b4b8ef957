// CreateCameraLayer on the stand-in host: the layer's fixed settings, the
// zoom, and what is left behind when a step fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_layer.h"
#include "case_name.h"
#include "host_fixture.h"

namespace {

using camera_test::HostFixture;

// The zoom of a 1920-wide composition of square pixels, to the last bit.
constexpr double kZoom1920 = 1866.5673689367957;

class CameraLayerTest : public HostFixture {
protected:
    const standin::Layer& Camera() const { return host.layer(layer); }

    hx::LayerH layer = nullptr;
};

struct ZoomCase {
    const char* name;
    std::int32_t width;
    hx::Ratio ratio;
    // (num / den) * (width * 99.21) / 102.05 in doubles, in that order,
    // worked out apart from the module (shortest digits of the exact double).
    double zoom;
};

class CameraLayerZoomTest : public CameraLayerTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(CameraLayerZoomTest, SetsNameFlagPositionFilmSizeAndZoom) {
    const ZoomCase& c = GetParam();
    host.comp_desc(comp_item).width = c.width;
    host.comp_desc(comp_item).height = 333;
    host.comp_desc(comp_item).pixel_aspect = c.ratio;

    CreateCameraLayer(*cache, comp, layer);

    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(host.CameraLayersOf(comp_item), std::vector<hx::LayerH>{layer});
    const standin::Layer& camera = Camera();
    EXPECT_EQ(camera.name, "RPF Camera");
    EXPECT_EQ(camera.center.x, 0.0);
    EXPECT_EQ(camera.center.y, 0.0);
    ASSERT_EQ(camera.flags.count(0x2000), 1u);
    EXPECT_FALSE(camera.flags.at(0x2000));
    EXPECT_EQ(camera.film_size, 102.05);
    EXPECT_EQ(camera.film_size_units, 1);

    ASSERT_EQ(camera.streams.count(1), 1u);
    const standin::Stream& position = camera.streams.at(1);
    EXPECT_TRUE(position.value_set);
    EXPECT_EQ(position.value, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_TRUE(position.keyframes.empty());

    ASSERT_EQ(camera.streams.count(11), 1u);
    const standin::Stream& zoom = camera.streams.at(11);
    ASSERT_TRUE(zoom.value_set);
    ASSERT_FALSE(zoom.value.empty());
    EXPECT_EQ(zoom.value[0], c.zoom);
    EXPECT_TRUE(zoom.keyframes.empty());
    // Exactly these two streams are touched.
    EXPECT_EQ(camera.streams.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ratios, CameraLayerZoomTest,
                         // Widths and ratios for which another order of the same operations would
                         // round differently.
                         ::testing::Values(ZoomCase{"square_1920", 1920, {1, 1}, kZoom1920},
                                           ZoomCase{"ratio_9_10", 1023, {9, 10}, 895.0773836354728},
                                           ZoomCase{"ratio_10_11", 1280, {10, 11}, 1131.252950870785},
                                           ZoomCase{"ratio_59_54", 1920, {59, 54}, 2039.3976808753876},
                                           ZoomCase{"odd_width_square", 1023, {1, 1}, 994.5304262616363},
                                           ZoomCase{"zero_width", 0, {1, 1}, 0.0}),
                         camera_test::CaseName());

TEST_F(CameraLayerTest, CallsTheHostInOrder) {
    CreateCameraLayer(*cache, comp, layer);
    EXPECT_EQ(HostOps(), (std::vector<std::string>{"Comp.CreateCamera", "Comp.ToItem", "Item.GetDimensions",
                                                   "Item.GetPixelAspect", "Layer.SetFlag", "Stream.OpenLayerStream",
                                                   "Stream.SetValue", "Stream.Dispose", "Camera.SetFilmSize",
                                                   "Stream.OpenLayerStream", "Stream.SetValue", "Stream.Dispose"}));
    EXPECT_EQ(host.totals().streams_opened, 2);
    EXPECT_EQ(host.totals().streams_disposed, 2);
    EXPECT_TRUE(host.alerts().empty());
}

// A step whose result is thrown. Whatever was done before the step stays, the
// layer handle keeps the new layer, and an opened stream is still disposed.
struct ThrownCase {
    const char* name;
    const char* op;
    int nth;
    bool layer_made;
    bool flag_set;
    bool film_size_set;
    std::vector<std::int32_t> streams_set;  // streams holding a value afterwards
};

class CameraLayerFailureTest : public CameraLayerTest, public ::testing::WithParamInterface<ThrownCase> {};

TEST_P(CameraLayerFailureTest, ThrowsAndKeepsWhatWasDone) {
    const ThrownCase& c = GetParam();
    constexpr ErrorCode kCode = 0x7001;
    host.Inject({c.op, kCode, c.nth});
    layer = reinterpret_cast<hx::LayerH>(&layer);  // set to null first, whatever it held

    try {
        CreateCameraLayer(*cache, comp, layer);
        FAIL() << "no error thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, kCode);
    }

    const std::vector<hx::LayerH> cameras = host.CameraLayersOf(comp_item);
    if (!c.layer_made) {
        EXPECT_EQ(layer, nullptr);
        EXPECT_TRUE(cameras.empty());
        return;
    }
    ASSERT_EQ(cameras, std::vector<hx::LayerH>{layer});
    const standin::Layer& camera = Camera();
    EXPECT_TRUE(camera.is_camera);
    EXPECT_EQ(camera.name, "RPF Camera");
    EXPECT_EQ(camera.flags.count(0x2000), c.flag_set ? 1u : 0u);
    EXPECT_EQ(camera.film_size.has_value(), c.film_size_set);
    std::vector<std::int32_t> set;
    for (const auto& [number, stream] : camera.streams) {
        if (stream.value_set) set.push_back(number);
    }
    EXPECT_EQ(set, c.streams_set);
    EXPECT_EQ(host.totals().streams_opened, host.totals().streams_disposed);
    // The host's error reaches the caller without a message of the module's.
    EXPECT_TRUE(host.alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CameraLayerFailureTest,
    ::testing::Values(ThrownCase{"create_camera", "Comp.CreateCamera", 1, false, false, false, {}},
                      // A camera with the right name at the host's defaults.
                      ThrownCase{"set_flag", "Layer.SetFlag", 1, true, false, false, {}},
                      ThrownCase{"open_position", "Stream.OpenLayerStream", 1, true, true, false, {}},
                      ThrownCase{"set_position", "Stream.SetValue", 1, true, true, false, {}},
                      ThrownCase{"film_size", "Camera.SetFilmSize", 1, true, true, false, {1}},
                      ThrownCase{"open_zoom", "Stream.OpenLayerStream", 2, true, true, true, {1}},
                      ThrownCase{"set_zoom", "Stream.SetValue", 2, true, true, true, {1}}),
    camera_test::CaseName());

// Results the layer creation ignores: the settings are still made, with the
// zoom from the starting values where the host could not tell.
struct IgnoredCase {
    const char* name;
    const char* op;
    double zoom;  // for a 720-wide composition with pixel aspect 9/10
};

class CameraLayerIgnoredTest : public CameraLayerTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(CameraLayerIgnoredTest, CompletesWithTheStartingValues) {
    const IgnoredCase& c = GetParam();
    host.comp_desc(comp_item).width = 720;
    host.comp_desc(comp_item).pixel_aspect = {9, 10};
    host.Inject({c.op, 0x7003, 0});

    ASSERT_NO_THROW(CreateCameraLayer(*cache, comp, layer));

    const standin::Layer& camera = Camera();
    EXPECT_EQ(camera.film_size, 102.05);
    EXPECT_EQ(camera.streams.at(1).value, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(camera.streams.at(11).value[0], c.zoom);
    if (std::string(c.op) == "Comp.ToItem") {
        // No null item is handed on to the host.
        EXPECT_EQ(host.CallCount("Item.GetDimensions"), 0);
        EXPECT_EQ(host.CallCount("Item.GetPixelAspect"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Results, CameraLayerIgnoredTest,
                         ::testing::Values(IgnoredCase{"to_item", "Comp.ToItem", 0.0},
                                           IgnoredCase{"dimensions", "Item.GetDimensions", 0.0},
                                           IgnoredCase{"pixel_aspect", "Item.GetPixelAspect", 699.9627633512983}),
                         camera_test::CaseName());

TEST_F(CameraLayerTest, FailingDisposeIsIgnored) {
    host.Inject({"Stream.Dispose", 0x7004, 0});
    ASSERT_NO_THROW(CreateCameraLayer(*cache, comp, layer));
    EXPECT_EQ(host.CallCount("Stream.Dispose"), 2);
    EXPECT_EQ(Camera().streams.at(11).value[0], kZoom1920);
    // The host keeps both streams it refused to dispose, and nothing else.
    host.ClearFaults();
    standin::Outstanding left_over;
    left_over.streams = 2;
    ExpectLeftOver(left_over);
}

struct MissingSuiteCase {
    const char* name;
    const char* suite;
    bool layer_made;
};

class CameraLayerMissingSuiteTest : public CameraLayerTest, public ::testing::WithParamInterface<MissingSuiteCase> {};

TEST_P(CameraLayerMissingSuiteTest, ShowsTheMessageAndThrows13) {
    const MissingSuiteCase& c = GetParam();
    host.FailAcquire(c.suite);
    try {
        CreateCameraLayer(*cache, comp, layer);
        FAIL() << "no error thrown";
    } catch (ErrorCode code) {
        EXPECT_EQ(code, 13);
    }
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"RPF Camera Import Missing suite."});
    EXPECT_EQ(layer != nullptr, c.layer_made);
    EXPECT_EQ(host.totals().streams_opened, host.totals().streams_disposed);
}

INSTANTIATE_TEST_SUITE_P(Suites, CameraLayerMissingSuiteTest,
                         ::testing::Values(MissingSuiteCase{"comp", "HXGP Comp Suite", false},
                                           MissingSuiteCase{"item", "HXGP Item Suite", true},
                                           MissingSuiteCase{"layer", "HXGP Layer Suite", true},
                                           MissingSuiteCase{"stream", "HXGP Stream Suite", true},
                                           MissingSuiteCase{"camera", "HXGP Camera Suite", true}),
                         camera_test::CaseName());

}  // namespace
