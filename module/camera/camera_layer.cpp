/*
 * Adds a camera to a composition and gives it a fixed start: collapse flag off, position at the
 * origin, a set film size, and a zoom worked out from the composition's width and pixel aspect.
 * The size queries are unchecked, so a failure there does not stop the command. The other host
 * calls go through Check, and streams opened before a throw are still disposed by scope.
 */
#include "camera/camera_layer.h"

#include "plugin/globals.h"
#include "strings/string_table.h"

namespace {

// Disposes the stream it holds on every path out; the result is ignored.
class OpenStream {
public:
    explicit OpenStream(const hx::StreamSuite8& suite) : suite_(suite) {}
    ~OpenStream() {
        if (handle != nullptr) suite_.Dispose(handle);
    }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
    // Stays null until an open call fills it in, so a failed open that leaves it null disposes
    // nothing.
    hx::StreamH handle = nullptr;

private:
    const hx::StreamSuite8& suite_;
};

}  // namespace

void CreateCameraLayer(SuiteCache& cache, hx::CompH comp, hx::LayerH& layer) {
    layer = nullptr;
    Check(cache.CompSuite9().CreateCamera(LookupString(StrCameraLayerName),
                                          hx::FloatPoint{0.0, 0.0}, comp, &layer));

    // Starting values that give a zoom of 0 when the host cannot tell.
    hx::ItemH item = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // With 1/1 and a width of 0 the zoom is 0; a 0/0 ratio would make it NaN.
    hx::Ratio ratio{1, 1};
    cache.CompSuite9().ToItem(comp, &item);
    if (item != nullptr) {
        cache.ItemSuite7().GetDimensions(item, &width, &height);
        cache.ItemSuite7().GetPixelAspect(item, &ratio);
    }

    Check(cache.LayerSuite10().SetFlag(layer, hx::kLayerFlagCollapse, 0));

    hx::StreamValue value{};
    {
        OpenStream position(cache.StreamSuite8());
        Check(cache.StreamSuite8().OpenLayerStream(gPluginId, layer, hx::kStreamPosition,
                                                   &position.handle));
        value.stream = position.handle;
        value.val.three_d[0] = 0.0;
        value.val.three_d[1] = 0.0;
        value.val.three_d[2] = 0.0;
        Check(cache.StreamSuite8().SetValue(gPluginId, position.handle, &value));
    }

    Check(cache.CameraSuite2().SetFilmSize(layer, hx::kFilmSizeUnitsHorizontal, &kCameraFilmSize));

    OpenStream zoom(cache.StreamSuite8());
    Check(cache.StreamSuite8().OpenLayerStream(gPluginId, layer, hx::kStreamZoom, &zoom.handle));
    const double aspect = static_cast<double>(ratio.num) / static_cast<double>(ratio.den);
    const double scaled_width = static_cast<double>(width) * kZoomFactor;
    // The position handle set earlier is already disposed, so the reused value must name the zoom
    // stream.
    value.stream = zoom.handle;
    // Width 1920 with square pixels gives 1920 * 99.21 / 102.05, about 1866.6.
    value.val.one_d = aspect * scaled_width / kCameraFilmSize;
    Check(cache.StreamSuite8().SetValue(gPluginId, zoom.handle, &value));
}
