/*
 * Turns render frame numbers into glTF key times and refuses footage whose times would lose their
 * frame. The origin is picked first, and the same one must then serve both the key times and the
 * check.
 */
#include "output/gltf_time.h"

#include <cmath>

#include "common/cli.h"
#include "common/text.h"

namespace camlift_host {

namespace {

double Seconds(std::int64_t frame, const Rate& rate) {
    return static_cast<double>(frame) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

// An entry without a frame number counts as its own index.
std::int64_t FrameOf(std::size_t index, const std::vector<std::optional<std::int64_t>>& render_frames) {
    return render_frames[index].value_or(static_cast<std::int64_t>(index));
}

}  // namespace

// Only the first entry decides: 1001 gives 0, or 1001 with `to_zero`, and -5 gives -5 either way.
std::int64_t GltfOrigin(const std::vector<std::optional<std::int64_t>>& render_frames, bool to_zero) {
    if (render_frames.empty()) return 0;
    const std::int64_t first = FrameOf(0, render_frames);
    return to_zero || first < 0 ? first : 0;
}

float GltfSeconds(std::int64_t frame, std::int64_t origin, const Rate& rate) {
    // The same sum as the export's: its keys hold frame x D / N seconds.
    return static_cast<float>(Seconds(frame, rate) - Seconds(origin, rate));
}

void CheckGltfTimes(const std::vector<std::optional<std::int64_t>>& render_frames, std::int64_t origin,
                    const Rate& rate, bool to_zero) {
    for (std::size_t i = 0; i < render_frames.size(); ++i) {
        const std::int64_t frame = FrameOf(i, render_frames);
        const float t = GltfSeconds(frame, origin, rate);
        // A float's steps widen as times grow. At 24 fps from origin 0, frame 12582913 is due at
        // 524288.0417 s but is held as 524288.0625, which reads back as 12582914 and throws.
        const double back = std::round(static_cast<double>(t) * static_cast<double>(rate.num) /
                                       static_cast<double>(rate.den));
        if (back == static_cast<double>(frame - origin)) continue;
        const std::string rate_text = rate.den == 1 ? std::to_string(rate.num)
                                                    : std::to_string(rate.num) + "/" + std::to_string(rate.den);
        // `back` counts from the origin, so adding it gives the render's own number.
        std::string text = "the glTF cannot keep frame " + std::to_string(frame) + " at " + rate_text +
                           " fps: its key time as a 32-bit float, " + ShortestDouble(t) + " s, is frame " +
                           std::to_string(static_cast<std::int64_t>(back) + origin) + "'s; ";
        if (!to_zero) text += "--shift-to-zero keys the first frame at 0 s and every other after it, or ";
        text += "export a .chan, which keys frame numbers";
        throw UsageError(text);
    }
}

}  // namespace camlift_host
