/*
 * Writes an outcome as JSON, CSV, an aligned table or a short summary, either to a stream
 * (WriteReport) or in pieces to a callback (StreamReport). JSON has two writers, a tree built by
 * OutcomeJson and the value-by-value StreamJson, which must name the same members in the same
 * order to give the same text. CSV has one writer that serves both ways, and it shares its columns
 * and RowCells with the table. The streaming side rests on Pieces, which gathers text and hands it
 * on, and on JsonOut, which adds the JSON layout on top.
 */
#include "output/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <type_traits>

#include "common/text.h"

namespace camlift_host {

namespace {

using Json = nlohmann::ordered_json;

Json Numbers(const std::vector<double>& values) {
    Json out = Json::array();
    for (double v : values) out.push_back(JsonNumber(v));
    return out;
}

// Keeps only the first `dims` components of a key: 3 for position and scale, 1 for a rotation.
// StreamKeys has to follow any change made here.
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

// An absent value shows as a dash in the table, so the column is visibly filled, but as an empty
// cell in CSV, which readers take for no value.
std::string Cell(const std::optional<double>& v, int decimals) { return v ? FixedDouble(*v, decimals) : "-"; }

std::string CsvCell(const std::optional<double>& v) { return v ? ShortestDouble(*v) : ""; }

std::optional<double> At(const std::optional<std::array<double, 3>>& v, int k) {
    if (!v) return std::nullopt;
    return (*v)[static_cast<std::size_t>(k)];
}

// Must stay in step with the order and number of cells RowCells makes. WriteTable sizes its widths
// by this list and indexes them by cell, so an extra cell without a name here would run past the
// end.
const char* const kColumns[] = {"frame",   "render_frame", "seconds", "pos_x", "pos_y", "pos_z",
                                "scale_x", "scale_y",      "scale_z", "rot_x", "rot_y", "rot_z"};

// Yields twelve cells whatever is missing from the row, as absent values still take their place.
// CSV gets the shortest text of each number, the table a fixed number of decimals.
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
    // JSON has no notation for NaN or infinity and the library would write null for them, so they
    // become strings and stay distinct from a value that is absent.
    if (std::isfinite(value)) return Json(value);
    return Json(ShortestDouble(value));
}

Json OutcomeJson(const Outcome& o) {
    // An ordered tree keeps members as they are first assigned, so the order of the statements
    // below is the order in the report.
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
    // A missing camera is an explicit null, whereas a missing render lens further down leaves its
    // member out altogether.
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
        // Three cases per path: no entry in the list means the footage index is the frame, an
        // entry with a number gives that number, and an empty entry gives null. Three paths with
        // the entries 10 and empty come out as 10, null, 2.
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
    // A negative limit means all rows; it is tested before the cast, which would turn it into a
    // huge unsigned number.
    const std::size_t shown = max_rows < 0 ? rows.size() : std::min(rows.size(), static_cast<std::size_t>(max_rows));
    for (std::size_t r = 0; r < shown; ++r) cells.push_back(RowCells(rows[r], false));
    // The header is the first line of cells, so a column is at least as wide as its name. Each
    // width is the maximum over the lines to be printed, hence the subtraction in the padding
    // below cannot wrap around.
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
    // The first and last rows are meaningful only when there is at least one, so a camera without
    // keyed frames gets the count alone.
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
        // The pixel aspect goes into the horizontal angle only: it stretches the width of the
        // picture, not its height.
        const double h = FieldOfView(*c.zoom, comp.width, PixelAspect(comp));
        const double v = FieldOfView(*c.zoom, comp.height);
        out << "Zoom: " << FixedDouble(*c.zoom, 3) << " px, horizontal field of view " << FixedDouble(h, 3)
            << " degrees, vertical " << FixedDouble(v, 3) << " degrees\n";
    } else {
        out << "Zoom: not set\n";
    }
    out << "Film size: " << (c.film_size ? FixedDouble(*c.film_size, 3) : std::string("not set")) << '\n';
}

namespace {

// Text handed on in pieces of about 64 KB, so a long report is never held whole.
class Pieces {
public:
    // `put` is kept by reference and must outlive this object. The extra 4096 bytes leave room for
    // what is appended between passing the piece size and the next Flush, so ordinary text does
    // not make the buffer grow.
    explicit Pieces(const PutBytes& put) : put_(put) { text_.reserve(kPiece + 4096); }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // Callers append to this string directly and then call Flush; nothing is handed on by itself,
    // not even at destruction.
    std::string& Text() { return text_; }
    // Hands the text on once it makes a piece; with all, whatever there is.
    void Flush(bool all) {
        // A piece is at least 65536 bytes, not exactly that many, since text already appended is
        // never split.
        if (!all && text_.size() < kPiece) return;
        // The buffer is cleared right after and then reused, so `put` has to use or copy the bytes
        // before it returns.
        put_(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t kPiece = 1 << 16;

    const PutBytes& put_;
    std::string text_;
};

// JSON laid out as nlohmann's dump(2) lays out a tree, written value by value.
class JsonOut {
public:
    explicit JsonOut(const PutBytes& put) : pieces_(put) {}
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // A member's name; the next call writes its value. Names here are plain ASCII.
    void Key(const char* name) {
        // Item runs first, while keyed_ is still false, so the name gets the comma, line break and
        // indent. Setting keyed_ afterwards makes the value that follows stay on the same line.
        Item();
        text_ += '"';
        text_ += name;
        text_ += "\": ";
        keyed_ = true;
    }
    void Null() { Raw("null"); }
    void Bool(bool value) { Raw(value ? "true" : "false"); }
    template <typename Int>
    void Integer(Int value) {
        Item();
        // The longest 64-bit integer takes 20 characters, sign included. to_chars adds no
        // terminating zero, so the length comes from the pointer it returns.
        char buffer[24];
        const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        text_.append(buffer, static_cast<std::size_t>(end - buffer));
        Flush(false);
    }
    // As JsonNumber: a number that reads back to the same double, else its text.
    void Number(double value) {
        // This branch must come before Item: String places the value itself, and calling Item
        // twice would write a second separator.
        if (!std::isfinite(value)) {
            String(ShortestDouble(value));
            return;
        }
        Item();
        char buffer[64];
        // The routine the library's own dump uses for doubles, so the digits match those of
        // OutcomeJson, down to 1.0 for a whole number. It takes finite values only, which the test
        // above ensures.
        const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, static_cast<std::size_t>(end - buffer));
        Flush(false);
    }
    void Number(const std::optional<double>& value) {
        if (value) Number(*value);
        else Null();
    }
    // The library does the quoting and escaping, which keeps the text equal to the tree's. It
    // throws on a string that is not valid UTF-8, as dumping the tree does too.
    void String(const std::string& value) { Raw(Json(value).dump()); }
    void Strings(const std::vector<std::string>& values) {
        BeginArray();
        for (const std::string& v : values) String(v);
        EndArray();
    }
    // An array of the values given, or of a range's values.
    template <typename... Values>
    void Tuple(Values... values) {
        BeginArray();
        (Value(values), ...);
        EndArray();
    }
    template <typename Range>
    void Array(const Range& values) {
        BeginArray();
        for (const auto& v : values) Value(v);
        EndArray();
    }
    // The rest, once the document is closed.
    void Finish() {
        // Matches the line break WriteReport puts behind the dumped tree. What is left is usually
        // less than a piece, so without this call the end of the document would never reach `put`.
        text_ += '\n';
        Flush(true);
    }

private:
    template <typename T>
    void Value(T value) {
        // Whole numbers and doubles print differently (2 against 2.0), so the type of the element
        // decides, just as it does in the tree.
        if constexpr (std::is_floating_point_v<T>) Number(value);
        else Integer(value);
    }
    // Where a value starts: behind its name, or on a line of its own in its container.
    void Item() {
        // A value right behind its name needs no separator. Only this one value uses up the flag,
        // so the next call goes through the steps below again.
        if (keyed_) {
            keyed_ = false;
            return;
        }
        // The outermost bracket is in no container and starts the text without a line break.
        if (open_.empty()) return;
        // For an object with two members the first is preceded by a bare line break and the second
        // by a comma and a line break. The indent is two spaces per open container, so four inside
        // an object within the outer one.
        text_ += open_.back() ? "\n" : ",\n";
        open_.back() = false;
        text_.append(2 * open_.size(), ' ');
    }
    void Raw(std::string_view value) {
        Item();
        text_ += value;
        Flush(false);
    }
    void Open(char bracket) {
        // Item has to run before the push: the bracket belongs to the surrounding container and
        // takes that one's comma and indent.
        Item();
        text_ += bracket;
        open_.push_back(true);
    }
    void Close(char bracket) {
        // An empty container closes on the same line, as in [], which is how dump(2) writes it.
        // Otherwise the bracket goes on a new line, indented one level less because the pop comes
        // first. There must be an open container, so each Begin needs its End.
        const bool empty = open_.back();
        open_.pop_back();
        if (!empty) {
            text_ += '\n';
            text_.append(2 * open_.size(), ' ');
        }
        text_ += bracket;
        Flush(false);
    }
    void Flush(bool all) { pieces_.Flush(all); }

    Pieces pieces_;
    // Refers into pieces_, so it must be declared after it; members are initialised in that order.
    // This is also why copying is ruled out: a copy's reference would still point into the
    // original.
    std::string& text_ = pieces_.Text();
    std::vector<bool> open_;  // each open container: no member written yet
    // Set between a name and its value; Key raises it and Item lowers it.
    bool keyed_ = false;
};

void StreamKeys(JsonOut& j, const std::vector<Key>& keys, std::size_t dims) {
    j.BeginArray();
    for (const Key& k : keys) {
        j.BeginObject();
        j.Key("time_value");
        j.Integer(k.time_value);
        j.Key("time_scale");
        j.Integer(k.time_scale);
        j.Key("seconds");
        j.Number(k.seconds);
        j.Key("value");
        j.BeginArray();
        // The bound on the value's own size mirrors the min in Keys, so asking for more components
        // than there are is harmless.
        for (std::size_t d = 0; d < dims && d < k.value.size(); ++d) j.Number(k.value[d]);
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();
}

// Walks the outcome in the order of OutcomeJson without building a tree, so memory use stays near
// one piece plus the largest single value. A member added, renamed or moved in one function needs
// the same change in the other.
void StreamJson(const Outcome& o, const PutBytes& put) {
    JsonOut j(put);
    j.BeginObject();
    j.Key("result");
    j.Integer(o.result);
    j.Key("handled");
    j.Bool(o.handled);
    j.Key("enabled");
    j.Bool(o.enabled);
    j.Key("alerts");
    j.Strings(o.alerts);
    const Composition& c = o.composition;
    j.Key("composition");
    j.BeginObject();
    j.Key("width");
    j.Integer(c.width);
    j.Key("height");
    j.Integer(c.height);
    j.Key("pixel_aspect");
    j.Tuple(c.aspect_num, c.aspect_den);
    j.Key("frame_rate");
    j.Number(c.frame_rate);
    j.Key("frame_rate_exact");
    j.Tuple(c.rate_num, c.rate_den);
    j.Key("size_from");
    j.String(c.size_from);
    j.Key("pixel_aspect_from");
    j.String(c.pixel_aspect_from);
    j.Key("frame_rate_from");
    j.String(c.rate_from);
    j.EndObject();
    j.Key("camera");
    if (!o.camera) {
        j.Null();
    } else {
        const CameraResult& cam = *o.camera;
        j.BeginObject();
        j.Key("name");
        j.String(cam.name);
        j.Key("film_size");
        j.Number(cam.film_size);
        j.Key("zoom");
        j.Number(cam.zoom);
        j.Key("flags_cleared");
        j.Array(cam.flags_cleared);
        j.Key("position_value");
        j.Array(cam.position_value);
        j.Key("keyframes");
        j.BeginObject();
        j.Key("position");
        StreamKeys(j, cam.position, 3);
        j.Key("scale");
        StreamKeys(j, cam.scale, 3);
        j.Key("x_rotation");
        StreamKeys(j, cam.x_rotation, 1);
        j.Key("y_rotation");
        StreamKeys(j, cam.y_rotation, 1);
        j.Key("z_rotation");
        StreamKeys(j, cam.z_rotation, 1);
        j.EndObject();
        j.EndObject();
    }
    // Left out entirely when there is no lens, as in the tree; a null here would make the two
    // forms differ.
    if (o.render_lens) {
        const LensSummary& lens = *o.render_lens;
        j.Key("render_lens");
        j.BeginObject();
        j.Key("horizontal_fov_degrees");
        j.Number(lens.horizontal_fov_degrees);
        j.Key("horizontal_fov_range_degrees");
        j.Tuple(lens.min_degrees, lens.max_degrees);
        j.Key("matching_zoom");
        j.Number(lens.matching_zoom);
        j.Key("frames");
        j.Integer(lens.frames);
        j.EndObject();
    }
    j.Key("footage");
    j.BeginObject();
    j.Key("paths");
    j.BeginArray();
    for (const std::u16string& path : o.paths) j.String(Utf16ToUtf8(path));
    j.EndArray();
    j.Key("render_frames");
    j.BeginArray();
    for (std::size_t i = 0; i < o.paths.size(); ++i) {
        // The same three cases as in OutcomeJson: the index itself past the end of the list, the
        // stored number, or null for an empty entry.
        if (i >= o.render_frames.size()) j.Integer(i);
        else if (o.render_frames[i]) j.Integer(*o.render_frames[i]);
        else j.Null();
    }
    j.EndArray();
    j.Key("render_frames_from");
    j.String(o.render_frames_from_names && !o.render_frames.empty() ? "names" : "footage index");
    j.Key("missing");
    j.Array(o.missing);
    j.EndObject();
    j.EndObject();
    j.Finish();
}

std::string CsvHeader() {
    std::string header;
    for (std::size_t k = 0; k < std::size(kColumns); ++k) header += (k ? "," : "") + std::string(kColumns[k]);
    return header + '\n';
}

void StreamCsv(const Outcome& o, const PutBytes& put) {
    Pieces pieces(put);
    std::string& text = pieces.Text();
    // Written before any row is looked at, so an outcome without rows still gives a valid file
    // with its header.
    text += CsvHeader();
    // Rows are formatted as they are visited instead of being collected first, unlike in
    // WriteTable, which must know the widths before it prints. The cells hold numbers or nothing,
    // so they go out unquoted.
    ForEachFrameRow(o, [&](const FrameRow& row) {
        const auto cells = RowCells(row, true);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (k) text += ',';
            text += cells[k];
        }
        text += '\n';
        // Checked after a complete line only, so a piece always ends at the end of a row.
        pieces.Flush(false);
    });
    pieces.Flush(true);
}

}  // namespace

void StreamReport(const Outcome& o, Format format, const PutBytes& put) {
    switch (format) {
        case Format::Json:
            StreamJson(o, put);
            return;
        case Format::Csv:
            StreamCsv(o, put);
            return;
        default: {
            // The table and the summary are built whole and handed over in a single call; only
            // JSON and CSV go out in pieces.
            std::ostringstream out;
            WriteReport(out, o, format);
            put(out.str());
            return;
        }
    }
}

void WriteReport(std::ostream& out, const Outcome& o, Format format) {
    switch (format) {
        case Format::Json:
            // Builds the complete tree and its text in memory before writing, which StreamReport
            // avoids for the same format.
            out << OutcomeJson(o).dump(2) << '\n';
            break;
        case Format::Table:
            WriteTable(out, o);
            break;
        case Format::Csv:
            // The stream copies the bytes during the call, as Pieces requires, since its buffer is
            // reused for the next piece.
            StreamCsv(o, [&out](std::string_view piece) { out << piece; });
            break;
        case Format::Summary:
            WriteSummary(out, o);
            break;
    }
}

}  // namespace camlift_host
