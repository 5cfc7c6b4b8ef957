// What one import run produced: the command's results and the camera layer
// that the module built, copied out of the stand-in host's project.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace camlift_host {

// A key's value: as many doubles as its stream has, at most three, held in
// place (a long import holds half a million keys; a heap block each would be
// most of its memory).
class KeyValue {
public:
    KeyValue() = default;
    KeyValue(std::initializer_list<double> values) { assign(values.begin(), values.end()); }
    // Keeps the first three of [first, last).
    template <typename It>
    void assign(It first, It last) {
        size_ = 0;
        for (; first != last && size_ < values_.size(); ++first) values_[size_++] = *first;
    }
    // The first `count` (at most three) of the three doubles at `three`.
    void AssignFirstOfThree(const double* three, std::size_t count) {
        size_ = std::min<std::size_t>(count, 3);
        values_ = {size_ > 0 ? three[0] : 0.0, size_ > 1 ? three[1] : 0.0, size_ > 2 ? three[2] : 0.0};
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    double operator[](std::size_t k) const { return values_[k]; }
    double& operator[](std::size_t k) { return values_[k]; }
    const double* begin() const { return values_.data(); }
    const double* end() const { return values_.data() + size_; }
    friend bool operator==(const KeyValue& a, const KeyValue& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::array<double, 3> values_{};
    std::size_t size_ = 0;
};

struct Key {
    std::int32_t time_value = 0;
    std::uint32_t time_scale = 0;
    double seconds = 0.0;
    KeyValue value;
};

struct CameraResult {
    std::string name;
    std::optional<double> film_size;
    std::optional<double> zoom;  // stream 11 value
    std::vector<std::uint32_t> flags_cleared;
    std::vector<double> position_value;  // stream 1 value
    std::vector<Key> position, scale, x_rotation, y_rotation, z_rotation;
};

struct Composition {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t aspect_num = 1;
    std::uint32_t aspect_den = 1;
    // The rate exactly, N/D; frame_rate is what the host is handed, N / D as a double.
    std::int64_t rate_num = 24;
    std::int64_t rate_den = 1;
    double frame_rate = 24.0;
    // Where the size and the rate came from, in the report's words.
    std::string size_from = "--width, --height";
    std::string pixel_aspect_from = "--pixel-aspect";
    std::string rate_from = "--fps";
};

// The render's own lens, from the frames' camera blocks (perspective ones only).
struct LensSummary {
    double horizontal_fov_degrees = 0.0;  // the first such frame's
    double min_degrees = 0.0, max_degrees = 0.0;
    double matching_zoom = 0.0;  // the zoom that gives the host camera that field of view
    int frames = 0;
};

// A frame whose camera matrix is no rotation: its rows, their lengths taken
// out, are this far from orthogonal (1 for a singular one), or it is mirrored.
struct OddMatrix {
    long frame = 0;  // footage index
    double deviation = 0.0;
    bool singular = false, mirrored = false;
    // The rotation nearest to the matrix, renderer world, column vectors, row-major.
    std::array<double, 9> nearest{};
};

struct Outcome {
    std::int32_t result = 0;
    bool handled = false;
    bool enabled = false;
    std::vector<std::string> alerts;
    std::vector<std::string> hints;  // what camlift-host can tell about the alerts, in the user's words
    Composition composition;
    std::optional<CameraResult> camera;
    // The footage, in file-index order, in UTF-16 as the host held them: only
    // the JSON report shows them, and converts them then.
    std::vector<std::u16string> paths;
    // Each index's render frame number (none: a name without one); when the
    // names give none, the footage indices, and render_frames_from_names says so.
    std::vector<std::optional<std::int64_t>> render_frames;
    bool render_frames_from_names = true;
    std::vector<int> missing;         // indices of files that got no keyframes because they do not open
    std::vector<int> unkeyed;         // indices of files not keyed on all five streams (missing ones included)
    std::vector<std::string> unread;  // the first few of the missing, "PATH: why"
    std::optional<LensSummary> render_lens;
    std::vector<OddMatrix> odd_matrices;  // in frame order
};

// One keyed frame: the keys of the five streams that share a time.
struct FrameRow {
    long frame = 0;         // footage index
    long render_frame = 0;  // the render's frame number; the footage index when none is known
    std::int32_t time_value = 0;
    std::uint32_t time_scale = 0;
    double seconds = 0.0;
    std::optional<std::array<double, 3>> position, scale;
    std::optional<double> x_rotation, y_rotation, z_rotation;
};

// The render frame number of footage index `index` (the index when none is known).
long RenderFrameOf(const Outcome& outcome, long index);

// Keyed frames in time order; a stream with no key at a time leaves its field empty.
std::vector<FrameRow> FrameRows(const Outcome& outcome);

// FrameRows one row at a time; when the five streams share their times (the
// usual end) no row is held beyond the one handed over.
void ForEachFrameRow(const Outcome& outcome, const std::function<void(const FrameRow&)>& visit);

// How many rows FrameRows gives, and its first and last, without building
// the rows in between when the five streams share their times.
struct FrameSpan {
    std::size_t rows = 0;
    FrameRow first, last;  // valid when rows > 0
};
FrameSpan FrameSpanOf(const Outcome& outcome);

double PixelAspect(const Composition& comp);

// The rate as people write it: "24", "24000/1001".
std::string RateText(const Composition& comp);

// The host's camera: camera-to-world rotation Rx(X)·Ry(Y)·Rz(Z) on column
// vectors, keyed degrees; it looks along +Z with up -Y at zero rotation.
struct Orientation {
    std::array<double, 3> view;
    std::array<double, 3> up;
};
Orientation HostOrientation(double x_deg, double y_deg, double z_deg);

// Field of view, in degrees, that a zoom (image-plane distance in pixels) gives
// across `pixels` pixels of width `pixel_width`.
double FieldOfView(double zoom, double pixels, double pixel_width = 1.0);

}  // namespace camlift_host
