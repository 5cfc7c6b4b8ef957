/*
 * Turns an outcome into one SVG page held in a string: two views of the camera path on top, two
 * sets of curves below. PlotSvg reads the frame rows, hands each plot a Frame whose data ranges
 * are still empty, and the plot functions fill in their own copy: ranges from the finite data
 * first, then the axes, then the data mapped through the frame's X and Y. They append to one Svg
 * stream, so the order of calls is the order of painting. Missing values, non-finite values and
 * jumps in the frame number break a line instead of being bridged.
 */
#include "output/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kWidth = 1200.0;
constexpr double kHeight = 980.0;
const char* const kAxisColors[3] = {"#d62728", "#2ca02c", "#1f77b4"};
const char* const kPathColor = "#333333";
const char* const kViewColor = "#ff7f0e";

std::string Num(double v) { return FixedDouble(v, 2); }

// Works one character at a time, so the ampersand of a replacement is not escaped again. Single
// quotes pass through unchanged, which suits text content and double-quoted attributes but not
// single-quoted ones. Bytes outside ASCII pass through too, in keeping with the UTF-8 header.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Starts inverted, from plus to minus infinity, so the first value added sets both ends and Empty
// can tell that none was. Span means nothing until then.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void Add(double v) {
        // One NaN or infinity let in here would spoil the scale of the whole plot.
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool Empty() const { return !(lo <= hi); }
    // A usable, non-degenerate range with a little air around the data.
    Range Padded() const {
        Range r = *this;
        // With no data the range is -1 to 1, which the margin below turns into -1.12 to 1.12, so
        // axes can still be drawn.
        if (r.Empty()) r.lo = -1.0, r.hi = 1.0;
        double span = r.hi - r.lo;
        // A constant curve has no span to divide by, so it is widened first, by a tenth of its
        // value or at least 1. With lo = hi = 50 the pad is 5, giving 45 to 55, and the six
        // percent margin then makes it 44.4 to 55.6. The test is relative because a tiny
        // difference between large values is only rounding.
        if (span <= 1e-9 * std::max(1.0, std::fabs(r.lo))) {
            const double pad = std::max(1.0, std::fabs(r.lo) * 0.1);
            r.lo -= pad, r.hi += pad;
            span = r.hi - r.lo;
        }
        r.lo -= span * 0.06;
        r.hi += span * 0.06;
        return r;
    }
    double Span() const { return hi - lo; }
};

// Round tick spacing: 1, 2 or 5 times a power of ten, about `count` ticks.
double TickStep(double span, int count) {
    // The span must be above zero, as log10 of zero gives no usable power; Padded and the margins
    // in PathView see to that. A span of 10 with count 6 gives raw 1.67, power 1 and f 1.67, so
    // the step is 2. A span of 2.24 gives raw 0.373, power 0.1 and f 3.73, so the step is 0.5.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    return (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * power;
}

std::string TickLabel(double v, double step) {
    // Finds the fewest decimals that show the step exactly, up to six, so the labels of one axis
    // share a format. A step of 0.05 is whole only after two shifts (0.05, 0.5, 5) and gets two
    // decimals; a step of 20 gets none.
    int decimals = 0;
    while (decimals < 6 &&
           std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    return FixedDouble(v, decimals);
}

// A plot area on the page with data ranges on its two axes.
struct Frame {
    // Page position and size in SVG units. X and Y may be called only once both ranges are set,
    // since they divide by the spans. Y is flipped because SVG counts downwards: y.lo lands on the
    // bottom edge and y.hi on the top one.
    double left, top, width, height;
    Range x, y;
    double X(double v) const { return left + (v - x.lo) / x.Span() * width; }
    double Y(double v) const { return top + height - (v - y.lo) / y.Span() * height; }
};

class Svg {
public:
    std::ostringstream out;

    // Only the text itself is escaped; anchor, weight and color go into the attributes as they
    // are, so they must be plain constants.
    void Text(double x, double y, const std::string& text, const char* anchor = "start", int size = 12,
              const char* weight = "normal", const char* color = "#222") {
        out << "<text x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" font-size=\"" << size << "\" text-anchor=\""
            << anchor << "\" font-weight=\"" << weight << "\" fill=\"" << color << "\">" << Escape(text) << "</text>\n";
    }
    // `extra` is written raw as further attributes, which is how the view arrows get their marker.
    void Line(double x0, double y0, double x1, double y1, const char* color, double w = 1.0, const char* extra = "") {
        out << "<line x1=\"" << Num(x0) << "\" y1=\"" << Num(y0) << "\" x2=\"" << Num(x1) << "\" y2=\"" << Num(y1)
            << "\" stroke=\"" << color << "\" stroke-width=\"" << Num(w) << "\" " << extra << "/>\n";
    }
    void Polyline(const std::vector<std::pair<double, double>>& pts, const char* color, double w) {
        // Callers may hand over a run without checking it first: an empty one draws nothing.
        if (pts.empty()) return;
        // A polyline of one point has no segment to stroke, so a lone frame between two gaps is
        // shown as a dot.
        if (pts.size() == 1) {
            out << "<circle cx=\"" << Num(pts[0].first) << "\" cy=\"" << Num(pts[0].second) << "\" r=\"2\" fill=\""
                << color << "\"/>\n";
            return;
        }
        out << "<polyline fill=\"none\" stroke=\"" << color << "\" stroke-width=\"" << Num(w)
            << "\" stroke-linejoin=\"round\" points=\"";
        for (const auto& p : pts) out << Num(p.first) << ',' << Num(p.second) << ' ';
        out << "\"/>\n";
    }
};

// Axes, grid and tick labels of a plot area.
void DrawAxes(Svg& svg, const Frame& f, const std::string& title, const std::string& x_label,
              const std::string& y_label) {
    svg.out << "<rect x=\"" << Num(f.left) << "\" y=\"" << Num(f.top) << "\" width=\"" << Num(f.width) << "\" height=\""
            << Num(f.height) << "\" fill=\"#fcfcfc\" stroke=\"#999\"/>\n";
    const double xs = TickStep(f.x.Span(), 6), ys = TickStep(f.y.Span(), 6);
    // Starts at the first multiple of the step inside the range: from -1.12 with step 0.5 that is
    // -1. The small allowance at the end keeps a tick that falls on the upper limit, which the
    // rounding of repeated additions could otherwise push past it.
    for (double v = std::ceil(f.x.lo / xs) * xs; v <= f.x.hi + xs * 1e-9; v += xs) {
        const double px = f.X(v);
        svg.Line(px, f.top, px, f.top + f.height, "#e4e4e4");
        // Adding steps up from a negative start can miss zero by a hair, so a value that close is
        // labelled as exactly 0, not as a negative zero.
        svg.Text(px, f.top + f.height + 15, TickLabel(std::fabs(v) < xs * 1e-9 ? 0.0 : v, xs), "middle", 11);
    }
    for (double v = std::ceil(f.y.lo / ys) * ys; v <= f.y.hi + ys * 1e-9; v += ys) {
        const double py = f.Y(v);
        svg.Line(f.left, py, f.left + f.width, py, "#e4e4e4");
        svg.Text(f.left - 6, py + 4, TickLabel(std::fabs(v) < ys * 1e-9 ? 0.0 : v, ys), "end", 11);
    }
    svg.Text(f.left, f.top - 10, title, "start", 14, "bold");
    svg.Text(f.left + f.width / 2, f.top + f.height + 34, x_label, "middle", 12);
    // Written by hand because Text has no transform. The rotation is about the label's own anchor
    // point, so it turns in place 48 units left of the plot; a frame needs that much room on its
    // left.
    svg.out << "<text x=\"" << Num(f.left - 48) << "\" y=\"" << Num(f.top + f.height / 2)
            << "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 " << Num(f.left - 48) << ' '
            << Num(f.top + f.height / 2) << ")\">" << Escape(y_label) << "</text>\n";
}

// Makes both axes use the same scale, so a path is not distorted.
void EqualScale(Frame& f) {
    // Data units per page unit on each axis. The coarser scale wins and the other axis is widened
    // evenly on both sides, so no data is pushed out. With a 500 by 360 area and spans of 10 and
    // 3.6 the scales are 0.02 and 0.01; y then needs 7.2 and gains 1.8 at each end.
    const double sx = f.x.Span() / f.width, sy = f.y.Span() / f.height;
    if (sx > sy) {
        const double extra = (sx * f.height - f.y.Span()) / 2;
        f.y.lo -= extra, f.y.hi += extra;
    } else {
        const double extra = (sy * f.width - f.x.Span()) / 2;
        f.x.lo -= extra, f.x.hi += extra;
    }
}

struct Sample {
    long frame;
    double seconds;
    std::array<double, 3> position;
    bool has_position;
    Orientation orientation;
    bool has_orientation;
};

void PathView(Svg& svg, Frame f, const std::vector<Sample>& samples, int a, int b, bool negate_b,
              const std::string& title, const std::string& x_label, const std::string& y_label) {
    // `a` and `b` pick the world axes (0 to 2) drawn across and upwards. The same mapping serves
    // positions and view vectors, so a negated axis turns the arrows along with the path.
    auto px = [&](const std::array<double, 3>& v) { return v[static_cast<std::size_t>(a)]; };
    auto py = [&](const std::array<double, 3>& v) {
        const double value = v[static_cast<std::size_t>(b)];
        return negate_b ? -value : value;
    };
    Range rx, ry;
    double far = 0.0;
    for (const Sample& s : samples) {
        if (!s.has_position) continue;
        rx.Add(px(s.position)), ry.Add(py(s.position));
        if (std::isfinite(px(s.position)) && std::isfinite(py(s.position)))
            far = std::max({far, std::fabs(px(s.position)), std::fabs(py(s.position))});
    }
    if (rx.Empty() || ry.Empty()) rx = ry = Range{-1.0, 1.0};
    // A camera that hardly moves still gets arrows one can read: the scale
    // follows its distance from the origin when the path itself is small.
    const double extent = std::max({rx.Span(), ry.Span(), 0.5 * far, 1.0});
    // A still camera at Z = -1000 has no span, but far = 1000 makes the extent 500, the arrows 75
    // and the margin 100. The margin exceeds the reach, so the arrow of a unit view vector stays
    // inside even at the edge of the path.
    const double reach = 0.15 * extent;
    const double margin = reach + 0.05 * extent;
    f.x = Range{rx.lo - margin, rx.hi + margin};
    f.y = Range{ry.lo - margin, ry.hi + margin};
    // Has to come before the axes and any mapped point, as both use the final ranges.
    EqualScale(f);
    DrawAxes(svg, f, title, x_label, y_label);
    // The id is built from the two axis numbers, because ids are shared by the whole page: two
    // views of the same pair of axes would clash.
    svg.out << "<clipPath id=\"clip" << a << b << "\"><rect x=\"" << Num(f.left) << "\" y=\"" << Num(f.top)
            << "\" width=\"" << Num(f.width) << "\" height=\"" << Num(f.height) << "\"/></clipPath>\n";
    svg.out << "<g clip-path=\"url(#clip" << a << b << ")\">\n";
    // World origin.
    if (f.x.lo < 0 && f.x.hi > 0 && f.y.lo < 0 && f.y.hi > 0) {
        svg.Line(f.X(0) - 6, f.Y(0), f.X(0) + 6, f.Y(0), "#888");
        svg.Line(f.X(0), f.Y(0) - 6, f.X(0), f.Y(0) + 6, "#888");
    }
    // View directions every few frames, drawn under the path.
    std::size_t positioned = 0;
    for (const Sample& s : samples) positioned += s.has_position && s.has_orientation;
    // Thins the arrows to roughly two dozen: 100 usable samples give every 4th, so 25 arrows.
    // Below 48 samples the division yields 1 or 0 and each one is taken.
    const std::size_t every = std::max<std::size_t>(1, positioned / 24);
    std::size_t n = 0;
    for (const Sample& s : samples) {
        if (!s.has_position || !s.has_orientation) continue;
        if (n++ % every != 0) continue;
        const double x0 = px(s.position), y0 = py(s.position);
        const double dx = px(s.orientation.view), dy = py(s.orientation.view);
        // One NaN or infinity among the four makes the sum non-finite, so a single test covers
        // them.
        if (!std::isfinite(x0 + y0 + dx + dy)) continue;
        const double len = std::hypot(dx, dy);
        // The camera looks almost straight along the axis this view leaves out, so there is no
        // direction to draw; a small ring stands in for the arrow.
        if (len < 1e-3) {
            svg.out << "<circle cx=\"" << Num(f.X(x0)) << "\" cy=\"" << Num(f.Y(y0))
                    << "\" r=\"3\" fill=\"none\" stroke=\"" << kViewColor << "\"/>\n";
            continue;
        }
        // Foreshortened as seen from this side: the length shows how much of the view lies in the plane.
        const double x1 = x0 + dx * reach, y1 = y0 + dy * reach;
        svg.Line(f.X(x0), f.Y(y0), f.X(x1), f.Y(y1), kViewColor, 1.5, "marker-end=\"url(#arrow)\"");
    }
    std::vector<std::pair<double, double>> pts;
    long last = 0;
    auto flush = [&]() {
        svg.Polyline(pts, kPathColor, 2.0);
        pts.clear();
    };
    for (const Sample& s : samples) {
        if (!s.has_position || !std::isfinite(px(s.position)) || !std::isfinite(py(s.position))) {
            flush();
            continue;
        }
        // Frames 1, 2, 3, 7, 8 give two lines, 1 to 3 and 7 to 8. `last` is read only while a run
        // is open, so its initial 0 does not matter.
        if (!pts.empty() && s.frame != last + 1) flush();
        pts.emplace_back(f.X(px(s.position)), f.Y(py(s.position)));
        last = s.frame;
    }
    flush();
    // Start and end of the path.
    const Sample* first = nullptr;
    const Sample* end = nullptr;
    for (const Sample& s : samples) {
        if (!s.has_position || !std::isfinite(px(s.position) + py(s.position))) continue;
        if (!first) first = &s;
        end = &s;
    }
    if (first) {
        svg.out << "<circle cx=\"" << Num(f.X(px(first->position))) << "\" cy=\"" << Num(f.Y(py(first->position)))
                << "\" r=\"7\" fill=\"none\" stroke=\"#2ca02c\" stroke-width=\"2.5\"/>\n";
    }
    // With a single usable position only the ring is drawn, since a square would sit on top of it.
    if (end && end != first) {
        svg.out << "<rect x=\"" << Num(f.X(px(end->position)) - 4.5) << "\" y=\"" << Num(f.Y(py(end->position)) - 4.5)
                << "\" width=\"9\" height=\"9\" fill=\"#d62728\" stroke=\"#fff\"/>\n";
    }
    svg.out << "</g>\n";
}

void Curves(Svg& svg, Frame f, const std::vector<Sample>& samples, bool rotation, const std::vector<FrameRow>& rows,
            const std::string& title, const std::string& y_label) {
    auto value = [&](std::size_t r, int k) -> std::optional<double> {
        const FrameRow& row = rows[r];
        if (rotation) return k == 0 ? row.x_rotation : k == 1 ? row.y_rotation : row.z_rotation;
        if (!row.position) return std::nullopt;
        return (*row.position)[static_cast<std::size_t>(k)];
    };
    // One value range for all three curves, so that they can be compared on the same axis.
    Range rx, ry;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rx.Add(rows[r].seconds);
        for (int k = 0; k < 3; ++k)
            if (auto v = value(r, k)) ry.Add(*v);
    }
    f.x = rx.Padded();
    f.y = ry.Padded();
    DrawAxes(svg, f, title, "time (s)", y_label);
    (void)samples;
    const char* const names[3] = {rotation ? "X rotation" : "X", rotation ? "Y rotation" : "Y",
                                  rotation ? "Z rotation" : "Z"};
    for (int k = 0; k < 3; ++k) {
        std::vector<std::pair<double, double>> pts;
        long last = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto v = value(r, k);
            // Ends the current run; drawing on would join the points on either side of the gap
            // with a line that no data supports.
            if (!v || !std::isfinite(*v) || !std::isfinite(rows[r].seconds)) {
                svg.Polyline(pts, kAxisColors[k], 1.8);
                pts.clear();
                continue;
            }
            if (!pts.empty() && rows[r].frame != last + 1) {
                svg.Polyline(pts, kAxisColors[k], 1.8);
                pts.clear();
            }
            pts.emplace_back(f.X(rows[r].seconds), f.Y(*v));
            last = rows[r].frame;
        }
        svg.Polyline(pts, kAxisColors[k], 1.8);
        const double lx = f.left + 12 + k * 110.0, ly = f.top + 16;
        svg.Line(lx, ly - 4, lx + 18, ly - 4, kAxisColors[k], 3);
        svg.Text(lx + 23, ly, names[k], "start", 12);
    }
}

}  // namespace

std::string PlotSvg(const Outcome& o) {
    Svg svg;
    svg.out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
            << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\" font-family=\"sans-serif\">\n"
            << "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
               "markerHeight=\"7\" orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\""
            << kViewColor << "\"/></marker></defs>\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    const std::vector<FrameRow> rows = FrameRows(o);
    std::string heading = "camlift-host: ";
    if (!o.camera) {
        heading += "no camera layer was built";
    } else {
        heading += "\"" + o.camera->name + "\", " + std::to_string(rows.size()) + " keyed frames";
        if (o.camera->zoom) {
            heading += ", zoom " + FixedDouble(*o.camera->zoom, 1) + " px (horizontal field of view " +
                       FixedDouble(FieldOfView(*o.camera->zoom, o.composition.width, PixelAspect(o.composition)), 2) +
                       " degrees)";
        }
    }
    if (o.result != 0) heading += ", command returned " + std::to_string(o.result);
    svg.Text(30, 30, heading, "start", 16, "bold");
    svg.Text(30, 50,
             "Host world: X right, Y down, Z away from the viewer. Orange: view direction every few frames; "
             "green ring: first frame; red square: last.",
             "start", 12, "normal", "#555");

    std::vector<Sample> samples;
    for (const FrameRow& row : rows) {
        // Zeroed, so a row without a position or a full set of rotations leaves defined values
        // behind its false flags.
        Sample s{};
        s.frame = row.frame;
        s.seconds = row.seconds;
        s.has_position = row.position.has_value();
        if (row.position) s.position = *row.position;
        // An orientation needs all three angles; a row with only some of them still counts for the
        // path and for its own curves.
        s.has_orientation = row.x_rotation && row.y_rotation && row.z_rotation;
        if (s.has_orientation) s.orientation = HostOrientation(*row.x_rotation, *row.y_rotation, *row.z_rotation);
        samples.push_back(s);
    }
    // Two columns and two rows on the 1200 by 980 page: the right column ends at 670 + 500 = 1170,
    // and the lower axis labels sit at 560 + 360 + 34 = 954. A change of size here has to be
    // checked against kWidth, kHeight and the label offsets in DrawAxes.
    const double pw = 500, ph = 360;
    PathView(svg, Frame{90, 100, pw, ph, {}, {}}, samples, 0, 2, false, "Path from above", "X", "Z (away)");
    // Y points down in the host world, so it is negated to make a higher camera appear higher on
    // the page.
    PathView(svg, Frame{670, 100, pw, ph, {}, {}}, samples, 2, 1, true, "Path from the side", "Z (away)",
             "height (-Y)");
    Curves(svg, Frame{90, 560, pw, ph, {}, {}}, samples, true, rows, "Rotation", "degrees");
    Curves(svg, Frame{670, 560, pw, ph, {}, {}}, samples, false, rows, "Position", "units");
    svg.out << "</svg>\n";
    return svg.out.str();
}

}  // namespace camlift_host
