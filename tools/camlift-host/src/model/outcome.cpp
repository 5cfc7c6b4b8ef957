/*
 * Turns the camera's five separate key streams into rows, one per key time, and derives the
 * figures that reports show from them. When the streams share their times, rows are built directly
 * by index; otherwise they are merged through a map and sorted by seconds. The list, the visitor
 * and the span all make that same choice, so they agree on the rows and their order. The rest is
 * arithmetic on the composition and the camera: rate text, pixel aspect, viewing direction and
 * field of view.
 */
#include "model/outcome.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace camlift_host {

namespace {

constexpr double kPi = 3.141592653589793;

// Components the key lacks stay 0: a key holding only 5 gives {5, 0, 0}.
std::array<double, 3> Three(const KeyValue& v) {
    std::array<double, 3> out{0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < 3 && k < v.size(); ++k) out[k] = v[k];
    return out;
}

std::optional<double> One(const KeyValue& v) {
    if (v.empty()) return std::nullopt;
    return v[0];
}

// True when the five streams hold keys at the same times, in strictly
// increasing order: then the rows are the streams' keys side by side.
bool SharedTimes(const CameraResult& cam) {
    // Position is the reference the other four are compared with. The four-iterator std::equal
    // also fails on unequal lengths, which is what lets SharedRow use one index for all five.
    const std::vector<Key>* streams[] = {&cam.scale, &cam.x_rotation, &cam.y_rotation, &cam.z_rotation};
    for (const std::vector<Key>* keys : streams) {
        if (!std::equal(cam.position.begin(), cam.position.end(), keys->begin(), keys->end(),
                        [](const Key& a, const Key& b) {
                            return a.time_value == b.time_value && a.time_scale == b.time_scale;
                        }))
            return false;
    }
    // Written as a negated "less than" so that a NaN time fails as well as a repeated or falling
    // one.
    for (std::size_t k = 1; k < cam.position.size(); ++k)
        if (!(cam.position[k - 1].seconds < cam.position[k].seconds)) return false;
    return true;
}

// The module keys footage index i at time value i x 1000 on every stream,
// whatever the rate; the index comes from there, never from seconds x fps,
// whose rounding drifts on rates such as 8.03.
void SetFrames(FrameRow& row, const Outcome& outcome) {
    // Time value 7000 is footage index 7. A negative value or one between multiples, such as 1500,
    // goes by seconds instead.
    if (row.time_value >= 0 && row.time_value % 1000 == 0) {
        row.frame = row.time_value / 1000;
    } else {
        const double f = row.seconds * outcome.composition.frame_rate;
        // std::lround has no meaningful result for an infinity or NaN, so those become frame 0.
        row.frame = std::isfinite(f) ? std::lround(f) : 0;
    }
    row.render_frame = RenderFrameOf(outcome, row.frame);
}

// Valid only after SharedTimes returned true and for k below the number of position keys; the
// other streams are indexed unchecked.
FrameRow SharedRow(const CameraResult& cam, std::size_t k, const Outcome& outcome) {
    FrameRow row;
    const Key& key = cam.position[k];
    row.time_value = key.time_value;
    row.time_scale = key.time_scale;
    row.seconds = key.seconds;
    row.position = Three(key.value);
    row.scale = Three(cam.scale[k].value);
    row.x_rotation = One(cam.x_rotation[k].value);
    row.y_rotation = One(cam.y_rotation[k].value);
    row.z_rotation = One(cam.z_rotation[k].value);
    SetFrames(row, outcome);
    return row;
}

}  // namespace

// The sign is tested before the cast, since a negative index would turn into a huge unsigned one.
long RenderFrameOf(const Outcome& outcome, long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= outcome.render_frames.size()) return index;
    const std::optional<std::int64_t>& number = outcome.render_frames[static_cast<std::size_t>(index)];
    return number ? static_cast<long>(*number) : index;
}

// Both sides are converted first: as integers, 10 / 11 would give 0.
double PixelAspect(const Composition& comp) {
    return static_cast<double>(comp.aspect_num) / static_cast<double>(comp.aspect_den);
}

// 803/100 gives "8.03", since the denominator is a power of ten; 24000/1001 is not such a rate and
// stays a fraction.
std::string RateText(const Composition& comp) {
    if (comp.rate_den == 1) return std::to_string(comp.rate_num);
    // A decimal rate reads back as the decimal it was given.
    std::int64_t ten = 1;
    int places = 0;
    // Eighteen places is the limit because 10^18 still fits in 64 signed bits and 10^19 does not.
    while (ten < comp.rate_den && places < 18) {
        ten *= 10;
        ++places;
    }
    if (ten == comp.rate_den) {
        std::string digits = std::to_string(comp.rate_num);
        // Pads so that a digit is left before the point: 5/100 becomes "005", then "0.05".
        if (digits.size() <= static_cast<std::size_t>(places))
            digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
        return digits;
    }
    return std::to_string(comp.rate_num) + "/" + std::to_string(comp.rate_den);
}

std::vector<FrameRow> FrameRows(const Outcome& outcome) {
    std::vector<FrameRow> rows;
    if (!outcome.camera) return rows;
    const CameraResult& cam = *outcome.camera;
    if (SharedTimes(cam)) {
        rows.reserve(cam.position.size());
        for (std::size_t k = 0; k < cam.position.size(); ++k) rows.push_back(SharedRow(cam, k, outcome));
        return rows;
    }
    // Keyed by the exact time record; seconds give the order.
    std::map<std::pair<std::int32_t, std::uint32_t>, FrameRow> by_time;
    // Finds or creates the row of a key's time, so streams with gaps still meet in one row. Times
    // match on value and scale together: 1000/1000 and 2000/2000 are the same second but make two
    // rows.
    auto row_for = [&](const Key& k) -> FrameRow& {
        FrameRow& row = by_time[{k.time_value, k.time_scale}];
        row.time_value = k.time_value;
        row.time_scale = k.time_scale;
        row.seconds = k.seconds;
        return row;
    };
    // If a stream has two keys at one time, the later one overwrites the earlier.
    for (const Key& k : cam.position) row_for(k).position = Three(k.value);
    for (const Key& k : cam.scale) row_for(k).scale = Three(k.value);
    for (const Key& k : cam.x_rotation) row_for(k).x_rotation = One(k.value);
    for (const Key& k : cam.y_rotation) row_for(k).y_rotation = One(k.value);
    for (const Key& k : cam.z_rotation) row_for(k).z_rotation = One(k.value);
    for (auto& entry : by_time) {
        FrameRow& row = entry.second;
        // Has to wait until the row's time fields are set, as both frame numbers are derived from
        // them.
        SetFrames(row, outcome);
        rows.push_back(row);
    }
    // The map is ordered by time value before scale, which is not time order when scales differ:
    // 2000/2000 sorts after 1500/1000 though it is earlier. Equal seconds keep the map's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FrameRow& a, const FrameRow& b) { return a.seconds < b.seconds; });
    return rows;
}

void ForEachFrameRow(const Outcome& outcome, const std::function<void(const FrameRow&)>& visit) {
    if (!outcome.camera) return;
    const CameraResult& cam = *outcome.camera;
    if (SharedTimes(cam)) {
        for (std::size_t k = 0; k < cam.position.size(); ++k) visit(SharedRow(cam, k, outcome));
        return;
    }
    // Without shared times the whole list has to be built, since any stream may add a row
    // anywhere.
    for (const FrameRow& row : FrameRows(outcome)) visit(row);
}

FrameSpan FrameSpanOf(const Outcome& outcome) {
    FrameSpan span;
    if (!outcome.camera) return span;
    const CameraResult& cam = *outcome.camera;
    if (SharedTimes(cam)) {
        span.rows = cam.position.size();
        if (span.rows > 0) {
            span.first = SharedRow(cam, 0, outcome);
            span.last = SharedRow(cam, span.rows - 1, outcome);
        }
        return span;
    }
    const std::vector<FrameRow> rows = FrameRows(outcome);
    span.rows = rows.size();
    if (!rows.empty()) {
        span.first = rows.front();
        span.last = rows.back();
    }
    return span;
}

// With Y at 90 and the others 0, the view is (1, 0, 0) and up stays (0, -1, 0), to within
// rounding.
Orientation HostOrientation(double x_deg, double y_deg, double z_deg) {
    const double a = x_deg * kPi / 180.0, b = y_deg * kPi / 180.0, c = z_deg * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    // R = Rx(a)·Ry(b)·Rz(c), right-handed, on column vectors.
    const double r[3][3] = {
        {cb * cc, -cb * sc, sb},
        {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
        {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb},
    };
    Orientation o{};
    for (int i = 0; i < 3; ++i) {
        o.view[i] = r[i][2];  // R·(0, 0, 1)
        o.up[i] = -r[i][1];   // R·(0, -1, 0)
    }
    return o;
}

// Half the image width over the zoom is the tangent of half the angle: zoom 960 across 1920 square
// pixels gives 90 degrees.
double FieldOfView(double zoom, double pixels, double pixel_width) {
    return 2.0 * std::atan((pixels * pixel_width / 2.0) / zoom) * 180.0 / kPi;
}

}  // namespace camlift_host
