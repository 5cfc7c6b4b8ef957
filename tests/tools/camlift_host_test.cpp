// camlift-host from the outside: exit codes, the JSON against the cameras that
// `sample` wrote, missing and broken frames, non-ASCII paths, usage errors, the
// plot and the demo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/frame_files.h"
#include "host_program.h"

#ifndef _WIN32
#    include <unistd.h>

#    include "png_image.h"
#endif

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The import report gives these codes as numbers, and the console text shows them in decimal:
// 0x13B002 appears as 1290242. The tests build the text with std::to_string, so both forms come
// from the same constant.
constexpr int kErrFileRead = 0x13B002;
constexpr int kErrUnsupported = 0x13B003;
constexpr int kErrNoCameraData = 0x13B004;
constexpr double kPi = 3.141592653589793;

// Small frames keep the sequences cheap; S = 740 + 4 * height.
constexpr int kFrameWidth = 64;
// Part of the block offset below, so a change here moves the bytes that the damaging tests
// overwrite. Those tests must use frames made by Sample, which passes this height on.
constexpr int kFrameHeight = 48;
// 740 + 4 * 48 = 932. In the tagged form two bytes of tag stand here and the camera data starts at
// 934; in the untagged form the data starts at 932 itself.
constexpr std::size_t kBlockOffset = 740 + 4 * kFrameHeight;  // the tag of the tagged form

struct V3 {
    double x, y, z;
};

// The host camera: camera-to-world Rx(X)·Ry(Y)·Rz(Z) on column vectors, looking
// along +Z with up -Y at zero rotation.
void HostCamera(double xd, double yd, double zd, V3& view, V3& up) {
    // The angles arrive in degrees, as the keys hold them, and are turned into radians for the
    // trigonometric functions.
    const double a = xd * kPi / 180, b = yd * kPi / 180, c = zd * kPi / 180;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    // The product of the three rotations written out, row by row. With all angles 0 it is the
    // identity; a change of the order of rotation would change the mixed terms in the lower two
    // rows.
    const double r[3][3] = {{cb * cc, -cb * sc, sb},
                            {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
                            {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}};
    // The columns are the turned axes, so the view is the third column and up is the second one
    // negated. At zero rotation this gives view (0, 0, 1) and up (0, -1, 0); with Y = 90 and the
    // others 0 the view becomes (1, 0, 0).
    view = {r[0][2], r[1][2], r[2][2]};
    up = {-r[0][1], -r[1][1], -r[2][1]};
}

// Renderer world (Z up) to host world (Y down, Z away).
V3 ToHost(V3 v) { return {v.x, -v.z, v.y}; }

// Compares component by component with an absolute tolerance, not by distance. A NaN in any
// component fails the match, since a comparison with NaN is false.
MATCHER_P2(NearVec, expected, tolerance, "") {
    return std::fabs(arg.x - expected.x) <= tolerance && std::fabs(arg.y - expected.y) <= tolerance &&
           std::fabs(arg.z - expected.z) <= tolerance;
}

// Lets a failed NearVec show the vector's components instead of its bytes.
void PrintTo(const V3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }

// Shared base of the fixtures below. Sample writes a sequence, Frame names one of its files for a
// test to damage or remove, and ImportJson runs the import and hands back the parsed report.
class CamliftHostTest : public HostProgramTest {
protected:
    CamliftHostTest() : HostProgramTest("camlift-host-test-") {}

    // A sample sequence of small frames in dir_/name.
    fs::path Sample(const std::string& name, int frames, const std::vector<std::string>& extra = {}) {
        // The name is taken as UTF-8, so a test can ask for a folder with a non-ASCII name.
        const fs::path dir = dir_ / U8Path(name);
        std::vector<std::string> args{"sample",   P(dir),
                                      "--frames", std::to_string(frames),
                                      "--width",  std::to_string(kFrameWidth),
                                      "--height", std::to_string(kFrameHeight)};
        // Extra options go behind the fixed ones, which is how a test chooses the motion, the
        // first number or the untagged form.
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns one. After a failure here the test goes on and
        // is likely to fail again further down.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir;
    }

    static fs::path Frame(const fs::path& dir, int index) { return test_support::FramePath(dir, index); }

    // Runs an import and returns its JSON report. `expected_exit` is checked and also decides
    // whether a partial report is asked for; `out`, if not null, receives the exit code and the
    // console text.
    json ImportJson(const std::vector<std::string>& paths, int expected_exit, Result* out = nullptr,
                    const std::vector<std::string>& extra = {}) {
        // The same file serves every call within one test, so a second import replaces the first
        // report. The returned json is a parsed copy and stays valid.
        const fs::path file = dir_ / ".run" / "import.json";
        std::vector<std::string> args{"import"};
        args.insert(args.end(), paths.begin(), paths.end());
        args.insert(args.end(), {"--format", "json", "--output", P(file)});
        // The report of a failed import is written only when asked for.
        if (expected_exit != 0) args.push_back("--partial");
        // Options of the caller come last, behind the paths and the report's own options.
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exit_code, expected_exit) << r.err;
        if (out) *out = r;
        return json::parse(Slurp(file));
    }

    // Turns the keys of one stream into footage indices: time values 0, 2000 and 3000 give 0, 2,
    // 3. An index that is absent from the result is a frame without a key.
    static std::vector<int> KeyedFrames(const json& doc, const char* stream = "position") {
        std::vector<int> frames;
        // A report can hold null instead of a camera. Looking up a key in a const null json
        // throws, so the empty list is returned first.
        if (doc["camera"].is_null()) return frames;
        for (const json& k : doc["camera"]["keyframes"][stream]) frames.push_back(k["time_value"].get<int>() / 1000);
        return frames;
    }
};

// ---- The camera the module builds, against the cameras the frames hold ----

struct MotionCase {
    // Handed to --motion as it is and also used in the test's name, so it must consist of
    // characters that GoogleTest allows there.
    const char* motion;
    // Adds --untagged, which makes the sample write the camera data without its two-byte tag; the
    // import has to give the same camera either way.
    bool untagged;
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.motion; }

class ImportMatchesSample : public CamliftHostTest, public ::testing::WithParamInterface<MotionCase> {};

// `sample` writes both the frames and the matrices they were made from. The import reads the
// frames, and its keys are then checked against the matrices: position exactly, scale and
// orientation within a tolerance.
TEST_P(ImportMatchesSample, KeysEveryFrameWithTheRenderersCamera) {
    const MotionCase& c = GetParam();
    std::vector<std::string> extra{"--motion", c.motion, "--pixel-aspect", "10/11"};
    if (c.untagged) extra.push_back("--untagged");
    const int frames = 12;
    const fs::path dir = Sample("seq", frames, extra);
    // Holds one entry per frame with its camera_to_world as 16 numbers, the reference for
    // everything compared further down.
    const json truth = json::parse(Slurp(dir / "camera.json"));
    ASSERT_EQ(truth["frames"].size(), static_cast<std::size_t>(frames));

    // The size given here differs from the 64 x 48 of the frames, so the composition in the report
    // shows that the options win over what the files say.
    const json doc = ImportJson({P(dir)}, 0, nullptr,
                                {"--width", "1280", "--height", "720", "--pixel-aspect", "10/11", "--fps", "30"});
    EXPECT_EQ(doc["result"], 0);
    EXPECT_EQ(doc["handled"], true);
    EXPECT_EQ(doc["enabled"], true);
    EXPECT_EQ(doc["alerts"], json::array());
    // Compared as a whole object, so a field that is added, renamed or dropped in the report fails
    // here. The order of the fields does not matter, as both sides are parsed.
    EXPECT_EQ(doc["composition"], json::parse(R"({"width":1280,"height":720,"pixel_aspect":[10,11],"frame_rate":30.0,
                              "frame_rate_exact":[30,1],"size_from":"--width, --height","pixel_aspect_from":"--pixel-aspect","frame_rate_from":"--fps"})"));

    const json& cam = doc["camera"];
    ASSERT_TRUE(cam.is_object());
    EXPECT_EQ(cam["name"], "RPF Camera");
    EXPECT_EQ(cam["film_size"].get<double>(), 102.05);
    // Horizontal field of view of the zoom over the width in square pixels.
    const double zoom = cam["zoom"].get<double>();
    // The width in square pixels is 1280 * 10 / 11, about 1163.6. Half of that, 581.8, over a zoom
    // of about 1131 is the tangent of half the angle, 27.2 degrees. The calculation starts from a
    // double, so the division by 11 keeps its fraction.
    EXPECT_NEAR(2 * std::atan(1280.0 * 10 / 11 / 2 / zoom) * 180 / kPi, 54.4347, 1e-4);
    EXPECT_EQ(cam["flags_cleared"], json::array({0x2000}));
    EXPECT_EQ(cam["position_value"], json::array({0.0, 0.0, 0.0}));

    const json& keys = cam["keyframes"];
    // The five streams are keyed separately and must agree in the number and the times of their
    // keys. The size is asserted before the inner loop indexes into them.
    for (const char* stream : {"position", "scale", "x_rotation", "y_rotation", "z_rotation"}) {
        ASSERT_EQ(keys[stream].size(), static_cast<std::size_t>(frames)) << stream;
        for (int i = 0; i < frames; ++i) {
            const json& k = keys[stream][static_cast<std::size_t>(i)];
            // Time is a fraction: frame 3 is 3000 over 30000, which is 0.1 seconds at 30 frames
            // per second. The scale follows from the rate given above, 30 * 1000.
            EXPECT_EQ(k["time_value"], i * 1000) << stream;
            EXPECT_EQ(k["time_scale"], 30000) << stream;
            EXPECT_DOUBLE_EQ(k["seconds"].get<double>(), i / 30.0) << stream;
            // A rotation stream holds a single angle per key, while position and scale hold three
            // numbers.
            EXPECT_EQ(k["value"].size(), std::string(stream).find("rotation") != std::string::npos ? 1u : 3u);
        }
    }

    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto idx = static_cast<std::size_t>(i);
        // The matrix is laid out with the camera's axes in elements 0 to 2, 4 to 6 and 8 to 10 and
        // the translation in 12 to 14. The size check keeps the indexing below within bounds.
        const std::vector<double> m = truth["frames"][idx]["camera_to_world"].get<std::vector<double>>();
        ASSERT_EQ(m.size(), 16u);
        // The stored translation, exactly: numbers round-trip through the JSON.
        const std::vector<double> position = keys["position"][idx]["value"].get<std::vector<double>>();
        // The same change of axes as ToHost, (x, y, z) to (x, -z, y). It moves numbers and flips a
        // sign, neither of which rounds, so the comparison can be exact.
        EXPECT_EQ(position, (std::vector<double>{m[12], -m[14], m[13]}));
        // The sample's cameras are not scaled, which the host states as 100 percent on each axis.
        // The tolerance leaves room for rounding when the matrix is taken apart.
        for (double s : keys["scale"][idx]["value"].get<std::vector<double>>()) EXPECT_NEAR(s, 100.0, 1e-4);

        V3 view{}, up{};
        // The angles are not compared themselves, because different triples can describe the same
        // orientation. Instead the camera they produce is rebuilt, and two of its directions, view
        // and up, are enough to fix it.
        HostCamera(keys["x_rotation"][idx]["value"][0].get<double>(), keys["y_rotation"][idx]["value"][0].get<double>(),
                   keys["z_rotation"][idx]["value"][0].get<double>(), view, up);
        // The renderer's camera looks along its own negative Z axis, hence the minus signs on
        // elements 8 to 10. Its up direction is its Y axis, elements 4 to 6, taken as it stands.
        EXPECT_THAT(view, NearVec(ToHost({-m[8], -m[9], -m[10]}), 1e-5));
        EXPECT_THAT(up, NearVec(ToHost({m[4], m[5], m[6]}), 1e-5));
    }
    // Unwrapped: no angle jumps by half a turn or more from one frame to the next.
    for (const char* stream : {"x_rotation", "y_rotation", "z_rotation"}) {
        // Starts at 1 because each frame is compared with the one before it. An angle that passes
        // from 179 to 181 is accepted; written as -179 it would jump by 358 and fail.
        for (int i = 1; i < frames; ++i) {
            const double a = keys[stream][static_cast<std::size_t>(i - 1)]["value"][0].get<double>();
            const double b = keys[stream][static_cast<std::size_t>(i)]["value"][0].get<double>();
            EXPECT_LE(std::fabs(b - a), 180.0) << stream << " frame " << i;
        }
    }
}

// The orbit runs in both forms of the camera block, and the other motions in one of them.
INSTANTIATE_TEST_SUITE_P(CamliftHost, ImportMatchesSample,
                         ::testing::Values(MotionCase{"orbit", false}, MotionCase{"orbit", true},
                                           MotionCase{"pan", false}, MotionCase{"roll", false},
                                           MotionCase{"still", true}, MotionCase{"spin", false},
                                           MotionCase{"nadir", false}),
                         [](const auto& p) {
                             // The suffix is needed for unique names: orbit is listed twice and
                             // would otherwise produce two tests with the same name.
                             return std::string(p.param.motion) + (p.param.untagged ? "_untagged" : "_tagged");
                         });

// The JSON report serves as the reference here. CSV is compared with it cell by cell, the table by
// its row count and the start of two rows, and the summary by two phrases.
TEST_F(CamliftHostTest, OtherFormatsCarryTheSameKeys) {
    // Numbered from 1001: the render frame column is the render's number, beside the footage index.
    const fs::path dir = Sample("seq", 6, {"--first", "1001"});
    const json doc = ImportJson({P(dir)}, 0);
    const json& keys = doc["camera"]["keyframes"];

    const Result csv = Run({"import", P(dir), "--format", "csv"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    // The cell numbers used below follow this order: 0 to 2 are the frame, the render frame and
    // the seconds, 3 to 5 the position, 6 to 8 the scale and 9 to 11 the rotation. A new column
    // has to be matched there.
    EXPECT_EQ(line, "frame,render_frame,seconds,pos_x,pos_y,pos_z,scale_x,scale_y,scale_z,rot_x,rot_y,rot_z");
    int row = 0;
    while (std::getline(lines, line)) {
        std::vector<double> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ',')) cells.push_back(std::strtod(cell.c_str(), nullptr));
        // Guards the fixed indices below. A row with fewer cells would otherwise be read past its
        // end.
        ASSERT_EQ(cells.size(), 12u) << line;
        const auto r = static_cast<std::size_t>(row);
        EXPECT_EQ(cells[0], row);
        // The first column counts from 0 and this one from the number the sequence was started
        // with, so the last row reads 5 and 1006.
        EXPECT_EQ(cells[1], 1001 + row);
        // Every number reads back to the double the JSON carries.
        EXPECT_EQ(cells[2], keys["position"][r]["seconds"].get<double>());
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(cells[3 + k], keys["position"][r]["value"][k].get<double>());
            EXPECT_EQ(cells[6 + k], keys["scale"][r]["value"][k].get<double>());
        }
        EXPECT_EQ(cells[9], keys["x_rotation"][r]["value"][0].get<double>());
        EXPECT_EQ(cells[10], keys["y_rotation"][r]["value"][0].get<double>());
        EXPECT_EQ(cells[11], keys["z_rotation"][r]["value"][0].get<double>());
        ++row;
    }
    // Without this, an output that ends after the header would pass, because the loop would not
    // run once.
    EXPECT_EQ(row, 6);

    // No --format is given, so this also fixes the table as the default output.
    const Result table = Run({"import", P(dir)});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    std::istringstream table_lines(table.out);
    std::vector<std::string> rows;
    while (std::getline(table_lines, line)) rows.push_back(line);
    // One header and six frames. rows[6] is therefore the last frame, with index 5 and render
    // frame 1006.
    ASSERT_EQ(rows.size(), 7u) << table.out;
    EXPECT_THAT(rows[0], ::testing::StartsWith("frame  render_frame"));
    EXPECT_THAT(rows[6], ::testing::StartsWith("    5          1006"));

    // The width differs from that of the other import tests, yet the field of view is the same
    // 54.435 degrees: it belongs to the lens, and the zoom follows the width.
    const Result summary = Run({"import", P(dir), "--format", "summary", "--width", "1000"});
    ASSERT_EQ(summary.exit_code, 0) << summary.err;
    EXPECT_THAT(summary.out, HasSubstr("6 keyed frames, frames 0 to 5 (render frames 1001 to 1006"));
    EXPECT_THAT(summary.out, HasSubstr("horizontal field of view 54.435 degrees"));
}

TEST_F(CamliftHostTest, NonFiniteValuesAreWrittenAsText) {
    const fs::path dir = Sample("seq", 3);
    // f0 of frame 1's camera-to-world becomes a NaN.
    std::string bytes = Slurp(Frame(dir, 1));
    // The bytes of a 32-bit float NaN, 0x7FC00000, lowest byte first as the file stores it.
    const unsigned char nan_bits[4] = {0x00, 0x00, 0xC0, 0x7F};
    // 932 + 2 + 140 = 1074, which lies behind the tag and inside the camera data. Four bytes
    // replace four, so the file keeps its length and the later offsets stay right. The length is
    // passed explicitly because the bytes contain zeros, which would end a C string.
    bytes.replace(kBlockOffset + 2 + 140, 4, reinterpret_cast<const char*>(nan_bits), 4);
    Spit(Frame(dir, 1), bytes);

    // Exit code 0 is part of the test: a value that is not finite does not stop the import or cost
    // the frame its key.
    const json doc = ImportJson({P(dir)}, 0);
    int nan_texts = 0;
    for (const auto& stream : doc["camera"]["keyframes"].items()) {
        // The position in the stream equals the frame number here, since no frame is missing and
        // all three are keyed.
        for (std::size_t i = 0; i < stream.value().size(); ++i) {
            for (const json& v : stream.value()[i]["value"]) {
                // JSON has no literal for NaN, so such a value has to appear as a string, while
                // the finite ones stay numbers.
                if (v.is_string()) {
                    EXPECT_EQ(v, "nan");
                    EXPECT_EQ(i, 1u) << "only frame 1 is not finite";
                    ++nan_texts;
                } else {
                    EXPECT_TRUE(v.is_number());
                }
            }
        }
    }
    // Makes sure the damaged value reached the keys at all; without it, the loops would also pass
    // if no text was found.
    EXPECT_GT(nan_texts, 0);
}

// ---- Frames that are missing or broken ----

struct MissingCase {
    const char* name;
    // Together with `keyed` this covers the five frames 0 to 4 without overlap. Both hold footage
    // indices, which here equal the numbers in the file names.
    std::vector<int> deleted;
    std::vector<int> keyed;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFrames : public CamliftHostTest, public ::testing::WithParamInterface<MissingCase> {};

// The frames are passed as a list and not as a folder, so that a deleted last frame is still asked
// for. A folder would end at its last file and the case that deletes frame 4 would have no gap
// there.
TEST_P(MissingFrames, AreSkippedWithAWarningAndLeaveAGap) {
    const fs::path dir = Sample("seq", 5);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(P(Frame(dir, i)));
    for (int i : GetParam().deleted) fs::remove(Frame(dir, i));

    Result r;
    const json doc = ImportJson(paths, 0, &r);
    EXPECT_EQ(KeyedFrames(doc), GetParam().keyed);
    // A gap has to be left out of the other streams too, or their keys would no longer belong to
    // the same frames as the positions.
    for (const char* stream : {"scale", "x_rotation", "z_rotation"})
        EXPECT_EQ(KeyedFrames(doc, stream), GetParam().keyed);
    // The deleted files stay in the list, which is what keeps the indices of the frames behind a
    // gap from moving up.
    EXPECT_EQ(doc["footage"]["paths"], json(paths));
    EXPECT_EQ(doc["footage"]["missing"], json(GetParam().deleted));
    for (int i : GetParam().deleted) {
        // The warning names both the footage index and the path as the user gave it, one warning
        // for each deleted frame.
        EXPECT_THAT(r.err, HasSubstr("warning: frame " + std::to_string(i) +
                                     ": no such file: " + paths[static_cast<std::size_t>(i)]));
    }
    EXPECT_FALSE(doc["camera"].is_null());
}

// A listed path that exists makes the others gaps; none that exists is a usage error.
TEST_F(CamliftHostTest, NamingNothingThatExistsIsAUsageError) {
    const fs::path dir = Sample("seq", 2);
    // Each entry pairs the paths with the text expected in the message. Two paths that do not
    // exist are named together, joined by a comma and a space. The sequence holds frames 0 and 1,
    // so 7 and 8 are absent.
    const struct {
        std::vector<std::string> paths;
        std::string named;
    } cases[] = {
        {{P(dir_ / "no" / "such" / "dir")}, P(dir_ / "no" / "such" / "dir")},
        {{P(Frame(dir, 7)), P(Frame(dir, 8))}, P(Frame(dir, 7)) + ", " + P(Frame(dir, 8))},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"import"};
        args.insert(args.end(), c.paths.begin(), c.paths.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exit_code, 2) << c.named;
        // Compares the whole of stderr, so a warning for each missing path in addition to the
        // error would fail the test.
        EXPECT_EQ(r.err, "camlift-host: error: no such file or directory: " + c.named + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// Frames are looked at after the command, and only those it did not key: a
// gap before the broken frame is reported, one after it was never asked for.
TEST_F(CamliftHostTest, WarningsComeFromWhatTheCommandDid) {
    // Frame 1 is missing before the broken frame 3, and frame 5 is missing after it. The import
    // should key 0, stop noticing nothing worse than a gap at 1, key 2 and end at 3.
    const fs::path dir = Sample("seq", 6);
    fs::remove(Frame(dir, 1));
    fs::remove(Frame(dir, 5));
    std::string bytes = Slurp(Frame(dir, 3));
    // 600 bytes end the file before the camera block at 932 and even before the 740 bytes in front
    // of the rows, so the reader runs out of data early.
    bytes.resize(600);
    Spit(Frame(dir, 3), bytes);
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(P(Frame(dir, i)));

    Result r;
    // Exit code 1 makes ImportJson ask for the partial report, which holds the keys made before
    // the stop.
    const json doc = ImportJson(paths, 1, &r);
    EXPECT_EQ(KeyedFrames(doc), (std::vector<int>{0, 2}));
    // Frame 5 is absent from the disk as well but not listed, because the import ended before it
    // reached that place.
    EXPECT_EQ(doc["footage"]["missing"], json::array({1}));
    EXPECT_THAT(r.err, HasSubstr("warning: frame 1: no such file: " + paths[1]));
    // The paths cannot trip this check: a file name has an underscore after "frame", while the
    // messages put a space there.
    EXPECT_THAT(r.err, Not(HasSubstr("frame 5")));
    // Matched as one piece of text, so the hint must follow directly on the alert with nothing
    // between them.
    EXPECT_THAT(r.err, HasSubstr("alert: Unexpected end of file.\ncamlift-host: hint: the import stopped at frame 3: " +
                                 paths[3] + "\n"));
}

// Covers a gap in the middle, at the start and at the end, and a sequence with a single frame
// left, where a camera must still be made.
INSTANTIATE_TEST_SUITE_P(CamliftHost, MissingFrames,
                         ::testing::Values(MissingCase{"middle", {2}, {0, 1, 3, 4}},
                                           MissingCase{"first", {0}, {1, 2, 3, 4}},
                                           MissingCase{"two", {1, 4}, {0, 2, 3}},
                                           MissingCase{"all_but_one", {0, 1, 2, 4}, {3}}),
                         [](const auto& p) { return std::string(p.param.name); });

struct BrokenCase {
    const char* name;
    // A plain function pointer, so the damage has to be a lambda without captures. It changes the
    // bytes of a valid frame in place and may also shorten them.
    void (*damage)(std::string& bytes);
    // Expected as the result in the report and, in decimal, in the console output of both import
    // and inspect.
    int code;
    // Must be the alert's full text, since the report is compared with it exactly.
    const char* alert;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFrame : public CamliftHostTest, public ::testing::WithParamInterface<BrokenCase> {};

// Breaks the middle one of five frames. The two behind it are intact, so keys for them would show
// that the import went on after the error.
TEST_P(BrokenFrame, EndsTheImportWithTheReadersMessageAndCode) {
    const BrokenCase& c = GetParam();
    const fs::path dir = Sample("seq", 5);
    std::string bytes = Slurp(Frame(dir, 2));
    c.damage(bytes);
    Spit(Frame(dir, 2), bytes);

    Result r;
    const json doc = ImportJson({P(dir)}, 1, &r);
    EXPECT_EQ(doc["result"], c.code);
    // The command counts as handled even though it failed; the failure is told by the result and
    // by the single alert.
    EXPECT_EQ(doc["handled"], true);
    EXPECT_EQ(doc["alerts"], json::array({c.alert}));
    // The frames before the broken one keep their keys; none after it are read.
    EXPECT_EQ(KeyedFrames(doc), (std::vector<int>{0, 1}));
    EXPECT_THAT(r.err, HasSubstr(c.alert));
    // The user sees the code as well as the message.
    EXPECT_THAT(r.err, HasSubstr(std::to_string(c.code)));

    // inspect shows the same message and code from the module's reader.
    const Result inspect = Run({"inspect", "--verbose", P(Frame(dir, 1)), P(Frame(dir, 2))});
    EXPECT_EQ(inspect.exit_code, 1);
    EXPECT_THAT(inspect.out, HasSubstr("reader:          code " + std::to_string(c.code)));
    EXPECT_THAT(inspect.out, HasSubstr(c.alert));
    EXPECT_THAT(inspect.out, HasSubstr("reader:          0 (camera read)"));
    EXPECT_THAT(inspect.err, HasSubstr(P(Frame(dir, 2)) + ": " + c.alert + " (code " + std::to_string(c.code) + ")"));
}

// The cases go from front to back through the file. Cutting at 100 bytes ends it inside the
// header, byte 19 is the low byte of the storage type, and the last case keeps 200 bytes behind
// the tag at 932, fewer than the 244 that inspect reports for a block. That cut is answered with a
// different message from the one for a short header.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, BrokenFrame,
    ::testing::Values(
        BrokenCase{"header_cut_short", [](std::string& b) { b.resize(100); }, kErrFileRead, "Unexpected end of file."},
        BrokenCase{"storage_type", [](std::string& b) { b[19] = 1; }, kErrUnsupported, "Unsupported file type"},
        BrokenCase{"no_render_information",
                   [](std::string& b) {
                       // The list in brackets lacks the P that the sample's own text has, and with
                       // it the sign that the file holds render information. sizeof counts the
                       // closing zero, so the copied text ends there and no rest of the old text
                       // shows behind it.
                       const char text[] = "Renderer : ( Z O )";
                       std::memcpy(&b[400], text, sizeof text);
                   },
                   kErrNoCameraData, "No camera data in the file."},
        BrokenCase{"camera_block_cut_short", [](std::string& b) { b.resize(kBlockOffset + 2 + 200); }, kErrUnsupported,
                   "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type"}),
    [](const auto& p) { return std::string(p.param.name); });

// A storage type other than 0 is refused by the reader; say what it means.
struct StorageCase {
    const char* name;
    // The type is high * 256 + low. The pair 1, 0 therefore reads as 256, which is how a 1 looks
    // when its bytes were written in the other order.
    unsigned char high, low;  // offsets 18 and 19, big-endian
    int type;
    // The part of the explanation that depends on the type. The test appends the common ending
    // about 8-bit colour.
    const char* words;
};

void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

class StorageTypes : public CamliftHostTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(StorageTypes, AreNamedInTheUsersWords) {
    const StorageCase& c = GetParam();
    const fs::path dir = Sample("seq", 4);
    std::string bytes = Slurp(Frame(dir, 2));
    // Changes just the two bytes of the type, so the frame stays valid in every other respect and
    // the refusal can have no other cause.
    bytes[18] = static_cast<char>(c.high);
    bytes[19] = static_cast<char>(c.low);
    Spit(Frame(dir, 2), bytes);
    // Used for the import's hint and for inspect, so both commands must explain a type in the same
    // words.
    const std::string explained = std::string(c.words) + "; the module reads only files with 8-bit colour";

    Result r;
    const json doc = ImportJson({P(dir)}, 1, &r);
    EXPECT_EQ(doc["result"], kErrUnsupported);
    EXPECT_EQ(KeyedFrames(doc), (std::vector<int>{0, 1}));
    // The hint follows the module's alert.
    EXPECT_THAT(r.err,
                HasSubstr(
                    "camlift-host: alert: Unsupported file type\ncamlift-host: hint: the import stopped at frame 2: " +
                    P(Frame(dir, 2)) + ", whose storage type is " + std::to_string(c.type) + ": " + explained + "\n"));

    // The explanation appears here without --verbose.
    const Result inspect = Run({"inspect", P(Frame(dir, 2))});
    EXPECT_EQ(inspect.exit_code, 1);
    EXPECT_THAT(inspect.out, HasSubstr("storage type:    " + std::to_string(c.type) + " (" + explained + ")\n"));
}

// Type 3 and type 256 get the same words, as neither is a known format, but the number printed in
// front of them differs.
INSTANTIATE_TEST_SUITE_P(CamliftHost, StorageTypes,
                         ::testing::Values(StorageCase{"words", 0, 1, 1, "colour stored as 16-bit integers"},
                                           StorageCase{"double_words", 0, 2, 2, "colour stored as 32-bit integers"},
                                           StorageCase{"floats", 0, 4, 4, "colour stored as floats"},
                                           StorageCase{"unknown", 0, 3, 3,
                                                       "a storage type that names no known colour format"},
                                           StorageCase{"words_little_endian", 1, 0, 256,
                                                       "a storage type that names no known colour format"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Paths ----

TEST_F(CamliftHostTest, NonAsciiPathsWork) {
    // The letter q ends the escape before it, as it is not a hex digit, so this literal needs no
    // split.
    const std::string name = "s\xC3\xA9quence \xE6\x97\xA5\xE6\x9C\xAC";  // "séquence 日本"
    const fs::path dir = Sample(name, 3);
    // Looks for the last frame under the name this test built. If the program had misread the
    // folder's name, the files would lie in another folder and this would fail.
    ASSERT_TRUE(fs::exists(dir / "frame_0002.rpf"));
    // The new name breaks the numbering of the sequence, which is why the three files are listed
    // one by one below.
    const fs::path renamed = dir / U8Path("caf\xC3\xA9_1.rpf");
    fs::rename(Frame(dir, 1), renamed);

    const fs::path plot = dir_ / U8Path("trac\xC3\xA9.svg");
    // The null stands for the console output, which is not needed; it has to be given to reach the
    // extra options behind it.
    const json doc = ImportJson({P(Frame(dir, 0)), P(renamed), P(Frame(dir, 2))}, 0, nullptr, {"--plot", P(plot)});
    EXPECT_EQ(KeyedFrames(doc), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(doc["footage"]["paths"][1], P(renamed));
    EXPECT_EQ(doc["footage"]["missing"], json::array());
    // The closing tag shows that the plot was written to its end under the non-ASCII name.
    EXPECT_THAT(Slurp(plot), HasSubstr("</svg>"));

    const Result inspect = Run({"inspect", P(renamed)});
    EXPECT_EQ(inspect.exit_code, 0) << inspect.err;
    EXPECT_THAT(inspect.out, HasSubstr(P(renamed)));
}

// ---- Usage errors ----

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    // A part of the expected message, enough to tell this reason from the other usage errors.
    const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrors : public CamliftHostTest, public ::testing::WithParamInterface<UsageCase> {};

// The sequence and the empty folder exist in every case, so a case fails for the argument it is
// about and not for lack of input.
TEST_P(UsageErrors, ExitWithTwoAndSayWhy) {
    const fs::path seq = Sample("seq", 2);
    fs::create_directories(dir_ / "empty");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        std::string arg = a;
        // As in the folder tests, the first '@' is replaced and the rest of the argument stays, so
        // "@/seq" becomes a path below the scratch folder.
        const std::size_t at = arg.find('@');
        if (at != std::string::npos) arg.replace(at, 1, P(dir_));
        args.push_back(arg);
    }
    const Result r = Run(args);
    // Prints both outputs on failure, because a command that wrongly succeeds writes to stdout.
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    // Usage errors leave stdout empty, so a script that reads the output gets nothing instead of
    // half a result.
    EXPECT_EQ(r.out, "");
}

// The frame rate has a message for each kind of bad value: not above 0, not finite, divided by 0,
// out of range or not a rate at all. A negative ratio is passed as --fps=-24/1, joined to its
// option. Paths below "@/new" do not exist beforehand, whereas "@/seq/camera.json" is a real file
// used where a folder or a module is expected.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, UsageErrors,
    ::testing::Values(
        UsageCase{"no_subcommand", {}, "subcommand"}, UsageCase{"unknown_subcommand", {"export", "@/seq"}, "export"},
        UsageCase{"import_without_path", {"import"}, "PATH"},
        UsageCase{"no_rpf_files", {"import", "@/empty"}, "no RPF files"},
        UsageCase{"directory_among_files",
                  {"import", "@/seq/frame_0000.rpf", "@/seq"},
                  "a directory must be the only PATH"},
        UsageCase{"bad_ratio", {"import", "@/seq", "--pixel-aspect", "1:1"}, "bad ratio"},
        UsageCase{"zero_ratio", {"import", "@/seq", "--pixel-aspect", "0/1"}, "bad ratio"},
        UsageCase{"zero_denominator", {"import", "@/seq", "--pixel-aspect", "1/0"}, "bad ratio"},
        UsageCase{"zero_width", {"import", "@/seq", "--width", "0"}, "non-positive size"},
        UsageCase{"negative_height", {"import", "@/seq", "--height", "-5"}, "non-positive size"},
        UsageCase{"zero_rate", {"import", "@/seq", "--fps", "0"}, "frame rate \"0\" for --fps is not above 0"},
        UsageCase{"negative_rate", {"import", "@/seq", "--fps", "-25"}, "frame rate \"-25\" for --fps is not above 0"},
        UsageCase{"negative_ratio_rate", {"import", "@/seq", "--fps=-24/1"}, "\"-24/1\" for --fps is not above 0"},
        UsageCase{"infinite_rate", {"import", "@/seq", "--fps", "inf"}, "\"inf\" for --fps is not a finite number"},
        UsageCase{"nan_rate", {"import", "@/seq", "--fps", "nan"}, "\"nan\" for --fps is not a finite number"},
        UsageCase{"rate_over_zero", {"import", "@/seq", "--fps", "24/0"}, "\"24/0\" for --fps divides by 0"},
        UsageCase{"rate_in_words", {"import", "@/seq", "--fps", "pal"}, "bad frame rate \"pal\" for --fps"},
        UsageCase{"rate_too_small", {"import", "@/seq", "--fps", "0.0001"}, "\"0.0001\" for --fps is out of range"},
        UsageCase{"not_a_number", {"import", "@/seq", "--width", "wide"}, "--width"},
        UsageCase{"unknown_format", {"import", "@/seq", "--format", "xml"}, "xml"},
        UsageCase{"unwritable_output", {"import", "@/seq", "--output", "@/nowhere/out.json"}, "nowhere does not exist"},
        UsageCase{"missing_module", {"--module", "@/no-module.bin", "import", "@/seq"}, "no such file"},
        UsageCase{"not_a_module", {"import", "@/seq", "--module", "@/seq/camera.json"}, "cannot load the module"},
        UsageCase{"sample_onto_a_file", {"sample", "@/seq/camera.json"}, "not a directory"},
        UsageCase{"sample_no_frames", {"sample", "@/new", "--frames", "0"}, "non-positive frame count"},
        UsageCase{"sample_zero_size", {"sample", "@/new", "--width", "0"}, "non-positive size"},
        UsageCase{"sample_bad_motion", {"sample", "@/new", "--motion", "zoom"}, "zoom"},
        UsageCase{"inspect_missing_file", {"inspect", "@/seq/frame_0009.rpf"}, "no such file"}),
    [](const auto& p) { return std::string(p.param.name); });

// The render's lens is surveyed beside the import; a module that does not
// load ends the import at once, while the survey of a long sequence still runs.
TEST_F(CamliftHostTest, AModuleThatDoesNotLoadEndsAnImportThatSurveysTheLens) {
    // The length matters: with a short sequence the survey could be finished before the module
    // fails to load, and the test would no longer cover the overlap.
    const fs::path seq = Sample("seq", 400);
    // Two ways to make an import survey the lens: the JSON report, and the option that asks for
    // the render's lens.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--format", "json"}, std::vector<std::string>{"--lens", "render"}}) {
        std::vector<std::string> args = {"--module", P(dir_ / "no-module.bin"), "import", P(seq)};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exit_code, 2) << extra[0] << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr("no such file: module"));
        // Builds with sanitizers print their reports to stderr under such names. A survey thread
        // still at work on data that the ending program has freed would show up here.
        EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer")));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CamliftHostTest, HelpExitsWithZero) {
    const Result r = Run({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    // Help goes to stdout, unlike the usage errors above, which write to stderr.
    EXPECT_THAT(r.out, HasSubstr("import"));
    EXPECT_THAT(r.out, HasSubstr("demo"));
}

// ---- inspect, plot and demo ----

TEST_F(CamliftHostTest, InspectShowsTheFrame) {
    // The angle and the untagged form are both set away from the defaults of the sample, so the
    // output below must come from the file.
    const fs::path dir = Sample("seq", 2, {"--fov", "40", "--untagged"});
    const Result r = Run({"inspect", P(Frame(dir, 0))});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("(64 x 48)"));
    EXPECT_THAT(r.out, HasSubstr("\"Camlift RPF writer : ( Z O P )\" (names render information)"));
    // The block begins right at 932 here, as there is no tag in front of it.
    EXPECT_THAT(r.out, HasSubstr("untagged, 244 bytes at offset " + std::to_string(kBlockOffset)));
    EXPECT_THAT(r.out, HasSubstr("40.000 degrees horizontally"));
    // The position the file holds, before the change of axes; the next check expects it as (0, -4,
    // -10).
    EXPECT_THAT(r.out, HasSubstr("decomposition:   translation (0.000000, -10.000000, 4.000000)"));
    // Renderer (x, y, z) is keyed as host (x, -z, y), unit scale as 100 percent.
    EXPECT_THAT(r.out, HasSubstr("keyed as:        position (0.000000, -4.000000, -10.000000), "
                                 "scale (100.000, 100.000, 100.000) percent"));
    EXPECT_THAT(r.out, HasSubstr("reader:          0 (camera read)"));
}

#ifndef _WIN32
// Where the SVG draws something: the number attributes of its elements.
struct Drawn {
    // Which member is filled depends on the element. Polylines and lines use points, circles and
    // rectangles use x and y, and what does not apply keeps its default.
    std::vector<std::pair<double, double>> points;  // polylines: every vertex; lines: both ends
    double x = 0, y = 0;                            // circles: centre; rects: corner
};

// The elements of the SVG whose opening tag matches `pattern`.
std::vector<Drawn> ElementsLike(const std::string& svg, const std::string& pattern) {
    // Collects the matches in the order of the document. The callers rely on that order to tell
    // the two views, the panels and the axes apart.
    std::vector<Drawn> found;
    // The pattern goes into the expression as it is, so it may contain regex syntax of its own.
    // [^>]* keeps a match within one tag.
    const std::regex element("<" + pattern + "[^>]*>");
    // The word boundary stops "x" from matching inside "cx", and the equals sign after the name
    // stops it from matching the start of "x1".
    const std::regex number_attribute(R"rx(\b(cx|cy|x|y|x1|y1|x2|y2|points)="([^"]*)")rx");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        // Has to be a named string: the iterator below refers to it while it runs, and a temporary
        // would be gone by then.
        const std::string tag = it->str();
        Drawn d;
        std::map<std::string, double> at;
        for (auto a = std::sregex_iterator(tag.begin(), tag.end(), number_attribute); a != std::sregex_iterator();
             ++a) {
            const std::string name = (*a)[1], value = (*a)[2];
            if (name != "points") {
                at[name] = std::stod(value);
                continue;
            }
            // Reads "x,y" pairs separated by blanks. The stream skips the blank and takes the
            // comma as a character; the loop ends when no full pair is left.
            std::istringstream pairs(value);
            double px = 0, py = 0;
            char comma = 0;
            while (pairs >> px >> comma >> py) d.points.emplace_back(px, py);
        }
        // x1 marks a line, whose two ends are stored as two points.
        if (at.count("x1")) {
            d.points = {{at["x1"], at["y1"]}, {at["x2"], at["y2"]}};
        } else {
            // A circle gives its centre and a rectangle its corner. For a polyline the map is
            // empty, and looking up a missing name yields 0.
            d.x = at.count("cx") ? at["cx"] : at["x"];
            d.y = at.count("cy") ? at["cy"] : at["y"];
        }
        found.push_back(d);
    }
    return found;
}

// The pixel at (x, y) or one of its eight neighbours, as the browser
// antialiases, is within a few steps of `expected`.
::testing::AssertionResult ColorNear(const PngImage& image, double x, double y, const Rgb& expected) {
    // Per colour channel, on a scale of 0 to 255.
    constexpr int kTolerance = 32;
    // Larger than any distance between two colours, so the first pixel looked at replaces it.
    int best = 1 << 30;
    Rgb nearest{};
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const Rgb p = image.At(static_cast<int>(std::floor(x)) + dx, static_cast<int>(std::floor(y)) + dy);
            // The distance is the largest difference of the three channels, not their sum. Against
            // an expected 51, 51, 51 a pixel of 60, 51, 90 is 39 away and therefore out of
            // tolerance.
            const int distance = std::max(
                {std::abs(p.r - expected.r), std::abs(p.g - expected.g), std::abs(p.b - expected.b)});
            if (distance < best) best = distance, nearest = p;
        }
    }
    if (best <= kTolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "near (" << x << ", " << y << ") the closest pixel is rgb(" << nearest.r
                                         << ", " << nearest.g << ", " << nearest.b << "), expected rgb(" << expected.r
                                         << ", " << expected.g << ", " << expected.b << ")";
}

// The order of the names is the order of preference: the whole PATH is searched for the first name
// before the second is tried. An empty path means that none was found.
fs::path FindOnPath(const std::vector<std::string>& names) {
    // Null when the variable is not set. It is then treated as an empty list, since building a
    // string from a null pointer is not allowed.
    const char* path = std::getenv("PATH");
    for (const std::string& name : names) {
        std::istringstream dirs(path ? path : "");
        std::string d;
        while (std::getline(dirs, d, ':'))
            if (fs::exists(fs::path(d) / name)) return fs::path(d) / name;
    }
    return {};
}
#endif

TEST_F(CamliftHostTest, PlotRendersInChromium) {
    const fs::path dir = Sample("seq", 40);
    const fs::path svg = dir_ / "plot.svg";
    const Result r = Run({"import", P(dir), "--format", "summary", "--plot", P(svg)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = Slurp(svg);
    EXPECT_THAT(text, HasSubstr("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    for (const char* title : {"Path from above", "Path from the side", "Rotation", "Position"})
        EXPECT_THAT(text, HasSubstr(title));
    // Catches a coordinate that was not finite, as well as any other text with these letters in
    // the file.
    EXPECT_THAT(text, Not(HasSubstr("nan")));
#ifdef _WIN32
    // Skips after the checks of the SVG text, so those run on this platform too.
    GTEST_SKIP() << "Chromium runs in the native build only";
#else
    const fs::path chromium = FindOnPath({"chromium", "chromium-browser"});
    if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH";
    const fs::path png = dir_ / "plot.png";
    // The window size and a scale factor of 1 make a pixel of the screenshot equal to one unit of
    // the SVG, which the checks below rely on when they use SVG coordinates. The profile lies in
    // the scratch folder, so the run is independent of the user's own browser profile.
    std::vector<std::string> args{"--headless",
                                  "--disable-gpu",
                                  "--hide-scrollbars",
                                  "--window-size=1200,980",
                                  "--force-device-scale-factor=1",
                                  "--user-data-dir=" + P(dir_ / "chromium-profile"),
                                  "--screenshot=" + P(png)};
    // Chromium refuses to start as root with its sandbox on, which is the usual situation in a
    // container.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("file://" + P(svg));
    const Result shot = RunProgram(chromium, args, dir_ / ".run");
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    const PngImage image = PngImage::Read(png);
    // If the image had another size, SVG coordinates would no longer point at the right pixels, so
    // the test stops here.
    ASSERT_EQ(image.width(), 1200);
    ASSERT_EQ(image.height(), 980);

    // The colours the plot's legend names, where the SVG puts each mark. The
    // two path views come first, each with its path, ring and square.
    const Rgb path_grey{0x33, 0x33, 0x33}, ring_green{0x2c, 0xa0, 0x2c}, square_red{0xd6, 0x27, 0x28},
        view_orange{0xff, 0x7f, 0x0e}, white{0xff, 0xff, 0xff};
    EXPECT_TRUE(ColorNear(image, 5, 5, white)) << "page background";
    // The marks are recognised by their drawing attributes alone: radius 7, a 9 by 9 square, a
    // stroke of 2.00 for paths and of 1.80 for curves. A change of style in the plot has to be
    // repeated in these patterns.
    const std::vector<Drawn> rings = ElementsLike(text, R"(circle [^>]*r="7")");
    const std::vector<Drawn> squares = ElementsLike(text, R"(rect [^>]*width="9" height="9")");
    const std::vector<Drawn> paths = ElementsLike(text, R"(polyline [^>]*stroke-width="2.00")");
    const std::vector<Drawn> arrows = ElementsLike(text, R"(line [^>]*marker-end)");
    // One of each for the two views. These asserts come before the loop that indexes with the
    // number of the view.
    ASSERT_EQ(rings.size(), 2u);
    ASSERT_EQ(squares.size(), 2u);
    ASSERT_EQ(paths.size(), 2u);
    ASSERT_FALSE(arrows.empty());
    for (std::size_t view = 0; view < 2; ++view) {
        SCOPED_TRACE(view == 0 ? "path from above" : "path from the side");
        // One vertex per frame, which allows a frame number to be used as an index below.
        ASSERT_EQ(paths[view].points.size(), 40u);
        // The ring marks the path's first point and the square its last.
        EXPECT_NEAR(rings[view].x, paths[view].points.front().first, 0.01);
        EXPECT_NEAR(rings[view].y, paths[view].points.front().second, 0.01);
        // x and y of a rectangle are its corner, so half its size of 9 leads to the centre.
        EXPECT_NEAR(squares[view].x + 4.5, paths[view].points.back().first, 0.01);
        EXPECT_NEAR(squares[view].y + 4.5, paths[view].points.back().second, 0.01);
        // The ring's stroke, straight above its centre; the square's middle.
        EXPECT_TRUE(ColorNear(image, rings[view].x, rings[view].y - 7, ring_green)) << "first-frame ring";
        EXPECT_TRUE(ColorNear(image, squares[view].x + 4.5, squares[view].y + 4.5, square_red)) << "last-frame square";
        // Frames well away from both ends, where the ring and the square do not cover the path.
        for (const std::size_t frame : {10u, 20u, 30u}) {
            EXPECT_TRUE(ColorNear(image, paths[view].points[frame].first, paths[view].points[frame].second, path_grey))
                << "path at frame " << frame;
        }
    }
    // From above, the camera circles the origin and looks at it: the first
    // arrow points inwards, clear of the path. Its head is a filled triangle
    // about ten pixels long that ends at the line's end.
    const auto [x1, y1] = arrows.front().points.at(0);
    const auto [x2, y2] = arrows.front().points.at(1);
    const double length = std::hypot(x2 - x1, y2 - y1);
    // Ensures that the whole arrowhead fits on the line, and that the division by the length below
    // is not by zero.
    ASSERT_GT(length, 10.0);
    // Steps back 4 pixels from the tip along the line, into the filled head. For a line from (100,
    // 100) to (130, 140) the length is 50 and the point is (127.6, 136.8).
    EXPECT_TRUE(ColorNear(image, x2 - 4 * (x2 - x1) / length, y2 - 4 * (y2 - y1) / length, view_orange))
        << "view direction's arrowhead";

    // The rotation and position curves, X, Y and Z in each: every curve in
    // its colour at the frame where it lies farthest from the other two.
    const std::vector<Drawn> curves = ElementsLike(text, R"(polyline [^>]*stroke-width="1.80")");
    // Two panels of three curves, rotation first. Curve k of a panel is at 3 * panel + k, so the Y
    // position is number 4.
    ASSERT_EQ(curves.size(), 6u);
    const Rgb axis_colors[3] = {{0xd6, 0x27, 0x28}, {0x2c, 0xa0, 0x2c}, {0x1f, 0x77, 0xb4}};
    for (std::size_t panel = 0; panel < 2; ++panel) {
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(panel == 0 ? "rotation" : "position") + " curve " + "XYZ"[k]);
            const Drawn& curve = curves[3 * panel + k];
            ASSERT_EQ(curve.points.size(), 40u);
            // Looks for the frame at which this curve is farthest from its nearest neighbour.
            // Where curves cross or overlap, the one drawn later hides the other, and a pixel
            // there would say nothing about this curve.
            std::size_t best = 0;
            double clearance = -1;
            for (std::size_t f = 0; f < curve.points.size(); ++f) {
                // Starts above any distance within the plot, so the first of the two other curves
                // replaces it.
                double nearest = 1e9;
                for (std::size_t other = 0; other < 3; ++other) {
                    if (other == k) continue;
                    const auto& q = curves[3 * panel + other].points.at(f);
                    nearest = std::min(nearest,
                                       std::hypot(curve.points[f].first - q.first, curve.points[f].second - q.second));
                }
                if (nearest > clearance) clearance = nearest, best = f;
            }
            // ColorNear also looks at the neighbouring pixels, so the curves must be farther apart
            // than that and their stroke widths together; otherwise the colour found could belong
            // to another curve.
            ASSERT_GT(clearance, 6.0) << "the curves never part";
            EXPECT_TRUE(ColorNear(image, curve.points[best].first, curve.points[best].second, axis_colors[k]))
                << "at frame " << best;
        }
    }
#endif
}

TEST_F(CamliftHostTest, DemoImportsItsOrbitAndPlotsIt) {
    // The demo writes its files into the current folder, so it is run in one of its own inside the
    // scratch folder, where they can be found.
    const fs::path cwd = dir_ / "demo";
    fs::create_directories(cwd);
    const Result r = Run({"demo"}, cwd);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("warning")));
    EXPECT_THAT(r.err, HasSubstr("wrote camlift-demo.gltf: glTF 2.0, 100 keys at 24 fps"));
    EXPECT_THAT(r.out, HasSubstr("Composition: 640 x 360 (the frames' size)"));
    EXPECT_THAT(r.out, HasSubstr("100 keyed frames, frames 0 to 99"));
    // Ten of the hundred keyed frames are printed and the rest are counted.
    EXPECT_THAT(r.out, HasSubstr("... 90 more keyed frames"));
    EXPECT_THAT(Slurp(cwd / "camlift-demo.svg"), HasSubstr("</svg>"));
    // Whole paths, so the files can be found from anywhere.
    EXPECT_THAT(r.out, HasSubstr("Plot: " + P(fs::canonical(cwd) / "camlift-demo.svg") + "\n"));
    // The expected path is made canonical, with symbolic links resolved, because the scratch
    // folder may be reached through a link while the demo prints the resolved path.
    EXPECT_THAT(r.out, HasSubstr("Camera: " + P(fs::canonical(cwd) / "camlift-demo.gltf") + " (in Blender"));
    // Parsing proves that the file is complete JSON, and the first node must carry the same camera
    // name as the import's report.
    EXPECT_EQ(json::parse(Slurp(cwd / "camlift-demo.gltf"))["nodes"][0]["name"], "RPF Camera");
    // The temporary sequence is gone.
    const std::string marker = "Sequence: ";
    // The folder's name is not known beforehand, so it is cut out of the output, between this
    // label and the note in brackets behind it.
    const std::size_t at = r.out.find(marker);
    // Must hold before the text is cut, since an offset calculated from "not found" would be
    // meaningless.
    ASSERT_NE(at, std::string::npos);
    const std::string rest = r.out.substr(at + marker.size());
    const std::string sequence = rest.substr(0, rest.find(" (removed afterwards)"));
    EXPECT_FALSE(fs::exists(U8Path(sequence))) << sequence;
}

}  // namespace
}  // namespace tools_test
