#include "output/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "common/text.h"

namespace camlift_host {

namespace {

using Json = nlohmann::ordered_json;

Json Numbers(const std::vector<double>& values) {
    Json out = Json::array();
    for (double v : values) out.push_back(JsonNumber(v));
    return out;
}

Json Keys(const std::vector<Key>& keys, std::size_t dims) {
    Json out = Json::array();
    for (const Key& k : keys) {
        std::vector<double> value(k.value.begin(), k.value.begin() + std::min(dims, k.value.size()));
        Json entry;
        entry["time_value"] = k.time_value;
        entry["time_scale"] = k.time_scale;
        entry["seconds"] = JsonNumber(k.seconds);
        entry["value"] = Numbers(value);
        out.push_back(std::move(entry));
    }
    return out;
}

std::string Cell(const std::optional<double>& v, int decimals) { return v ? FixedDouble(*v, decimals) : "-"; }

std::string CsvCell(const std::optional<double>& v) { return v ? ShortestDouble(*v) : ""; }

std::optional<double> At(const std::optional<std::array<double, 3>>& v, int k) {
    if (!v) return std::nullopt;
    return (*v)[static_cast<std::size_t>(k)];
}

const char* const kColumns[] = {"frame",   "render_frame", "seconds", "pos_x", "pos_y", "pos_z",
                                "scale_x", "scale_y",      "scale_z", "rot_x", "rot_y", "rot_z"};

std::vector<std::string> RowCells(const FrameRow& row, bool csv) {
    std::vector<std::string> cells;
    cells.push_back(std::to_string(row.frame));
    cells.push_back(std::to_string(row.render_frame));
    cells.push_back(csv ? ShortestDouble(row.seconds) : FixedDouble(row.seconds, 3));
    auto add = [&](const std::optional<double>& v, int decimals) {
        cells.push_back(csv ? CsvCell(v) : Cell(v, decimals));
    };
    for (int k = 0; k < 3; ++k) add(At(row.position, k), 4);
    for (int k = 0; k < 3; ++k) add(At(row.scale, k), 3);
    add(row.x_rotation, 4);
    add(row.y_rotation, 4);
    add(row.z_rotation, 4);
    return cells;
}

std::string Ratio(const Composition& c) { return std::to_string(c.aspect_num) + "/" + std::to_string(c.aspect_den); }

}  // namespace

Json JsonNumber(double value) {
    if (std::isfinite(value)) return Json(value);
    return Json(ShortestDouble(value));
}

Json OutcomeJson(const Outcome& o) {
    Json j;
    j["result"] = o.result;
    j["handled"] = o.handled;
    j["enabled"] = o.enabled;
    j["alerts"] = o.alerts;
    Json comp;
    comp["width"] = o.composition.width;
    comp["height"] = o.composition.height;
    comp["pixel_aspect"] = Json::array({o.composition.aspect_num, o.composition.aspect_den});
    comp["frame_rate"] = JsonNumber(o.composition.frame_rate);
    comp["frame_rate_exact"] = Json::array({o.composition.rate_num, o.composition.rate_den});
    comp["size_from"] = o.composition.size_from;
    comp["pixel_aspect_from"] = o.composition.pixel_aspect_from;
    comp["frame_rate_from"] = o.composition.rate_from;
    j["composition"] = std::move(comp);
    if (!o.camera) {
        j["camera"] = nullptr;
    } else {
        const CameraResult& c = *o.camera;
        Json cam;
        cam["name"] = c.name;
        cam["film_size"] = c.film_size ? JsonNumber(*c.film_size) : Json(nullptr);
        cam["zoom"] = c.zoom ? JsonNumber(*c.zoom) : Json(nullptr);
        cam["flags_cleared"] = c.flags_cleared;
        cam["position_value"] = Numbers(c.position_value);
        Json keys;
        keys["position"] = Keys(c.position, 3);
        keys["scale"] = Keys(c.scale, 3);
        keys["x_rotation"] = Keys(c.x_rotation, 1);
        keys["y_rotation"] = Keys(c.y_rotation, 1);
        keys["z_rotation"] = Keys(c.z_rotation, 1);
        cam["keyframes"] = std::move(keys);
        j["camera"] = std::move(cam);
    }
    if (o.render_lens) {
        Json lens;
        lens["horizontal_fov_degrees"] = JsonNumber(o.render_lens->horizontal_fov_degrees);
        lens["horizontal_fov_range_degrees"] = Json::array(
            {JsonNumber(o.render_lens->min_degrees), JsonNumber(o.render_lens->max_degrees)});
        lens["matching_zoom"] = JsonNumber(o.render_lens->matching_zoom);
        lens["frames"] = o.render_lens->frames;
        j["render_lens"] = std::move(lens);
    }
    Json footage;
    Json paths = Json::array();
    for (const std::u16string& path : o.paths) paths.push_back(Utf16ToUtf8(path));
    footage["paths"] = std::move(paths);
    Json render_frames = Json::array();
    for (std::size_t i = 0; i < o.paths.size(); ++i) {
        if (i >= o.render_frames.size()) render_frames.push_back(i);
        else if (o.render_frames[i]) render_frames.push_back(*o.render_frames[i]);
        else render_frames.push_back(nullptr);
    }
    footage["render_frames"] = std::move(render_frames);
    footage["render_frames_from"] = o.render_frames_from_names && !o.render_frames.empty() ? "names" : "footage index";
    footage["missing"] = o.missing;
    j["footage"] = std::move(footage);
    return j;
}

void WriteTable(std::ostream& out, const Outcome& o, long max_rows) {
    const std::vector<FrameRow> rows = FrameRows(o);
    if (!o.camera) {
        out << "No camera layer was built.\n";
        return;
    }
    std::vector<std::vector<std::string>> cells;
    cells.emplace_back(std::begin(kColumns), std::end(kColumns));
    const std::size_t shown = max_rows < 0 ? rows.size() : std::min(rows.size(), static_cast<std::size_t>(max_rows));
    for (std::size_t r = 0; r < shown; ++r) cells.push_back(RowCells(rows[r], false));
    std::vector<std::size_t> width(std::size(kColumns), 0);
    for (const auto& line : cells)
        for (std::size_t k = 0; k < line.size(); ++k) width[k] = std::max(width[k], line[k].size());
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (k > 0) text += "  ";
            text += std::string(width[k] - line[k].size(), ' ') + line[k];
        }
        out << text << '\n';
    }
    if (shown < rows.size()) out << "... " << (rows.size() - shown) << " more keyed frames\n";
}

void WriteSummary(std::ostream& out, const Outcome& o) {
    const Composition& comp = o.composition;
    out << "Composition: " << comp.width << " x " << comp.height << " (" << comp.size_from << "), pixel aspect "
        << Ratio(comp) << " (" << comp.pixel_aspect_from << "), " << RateText(comp) << " fps (" << comp.rate_from
        << ")\n";
    out << "Footage: " << o.paths.size() << " files";
    if (!o.missing.empty()) out << ", " << o.missing.size() << " missing";
    out << '\n';
    out << "Command: result " << o.result << (o.handled ? ", handled" : ", not handled")
        << (o.enabled ? ", enabled" : ", not enabled") << '\n';
    for (const std::string& alert : o.alerts) out << "Alert: " << alert << '\n';
    if (!o.camera) {
        out << "Camera: none built\n";
        return;
    }
    const CameraResult& c = *o.camera;
    const FrameSpan span = FrameSpanOf(o);
    out << "Camera: \"" << c.name << "\", " << span.rows << (span.rows == 1 ? " keyed frame" : " keyed frames");
    if (span.rows > 0) {
        out << ", frames " << span.first.frame << " to " << span.last.frame << " (render frames "
            << span.first.render_frame << " to " << span.last.render_frame << ", " << FixedDouble(span.first.seconds, 3)
            << " s to " << FixedDouble(span.last.seconds, 3) << " s)";
    }
    out << '\n';
    out << "Keyframes: position " << c.position.size() << ", scale " << c.scale.size() << ", x rotation "
        << c.x_rotation.size() << ", y rotation " << c.y_rotation.size() << ", z rotation " << c.z_rotation.size()
        << '\n';
    if (c.zoom) {
        const double h = FieldOfView(*c.zoom, comp.width, PixelAspect(comp));
        const double v = FieldOfView(*c.zoom, comp.height);
        out << "Zoom: " << FixedDouble(*c.zoom, 3) << " px, horizontal field of view " << FixedDouble(h, 3)
            << " degrees, vertical " << FixedDouble(v, 3) << " degrees\n";
    } else {
        out << "Zoom: not set\n";
    }
    out << "Film size: " << (c.film_size ? FixedDouble(*c.film_size, 3) : std::string("not set")) << '\n';
}

void WriteReport(std::ostream& out, const Outcome& o, Format format) {
    switch (format) {
        case Format::Json:
            out << OutcomeJson(o).dump(2) << '\n';
            break;
        case Format::Table:
            WriteTable(out, o);
            break;
        case Format::Csv: {
            const std::vector<FrameRow> rows = FrameRows(o);
            std::string header;
            for (std::size_t k = 0; k < std::size(kColumns); ++k) header += (k ? "," : "") + std::string(kColumns[k]);
            out << header << '\n';
            for (const FrameRow& row : rows) {
                const auto cells = RowCells(row, true);
                std::string line;
                for (std::size_t k = 0; k < cells.size(); ++k) line += (k ? "," : "") + cells[k];
                out << line << '\n';
            }
            break;
        }
        case Format::Summary:
            WriteSummary(out, o);
            break;
    }
}

}  // namespace camlift_host
