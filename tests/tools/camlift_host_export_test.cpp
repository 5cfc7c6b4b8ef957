// camlift-host import --export and --lens from the outside: usage errors, files
// written whole or not at all, the .chan, .gltf and .glb of a camera whose
// pose is known by hand, the render's lens against the module's zoom, and
// inspect on plain RLA files that OpenImageIO writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/frame_files.h"
#include "host_program.h"
#include "rpfwriter/rpf_writer.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// sin 30° and cos 30°.
constexpr double kS30 = 0.5;
// std::sqrt is not portably a constant expression, so this one is const and worked out at start-up
// where kS30 can be constexpr.
const double kC30 = std::sqrt(3.0) / 2.0;

// Splits at white space and converts with strtod, so a word that is no number becomes 0 instead of
// an error. On a .chan line the tests read eight columns: 0 the frame, 1 to 3 the position, 4 to 6
// the rotations about x, y and z in degrees, 7 the vertical field of view. A blank line gives an
// empty vector, so a caller must not index into the result of one.
std::vector<double> Numbers(const std::string& line) {
    std::vector<double> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
    return out;
}

// getline drops the newline and adds no empty last element for a text that ends in one, so the
// size is the count of written lines, which several tests compare exactly. A blank line in the
// middle is kept as an empty string and counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Gathers six bits a character and gives out a byte whenever eight are there. It stops at the
// first character outside the alphabet, which in a data URI is the '=' padding; bits left over
// then are dropped. For example "AACAPw==" gives 00 00 80 3F, the little-endian float 1.0: A, A,
// C, A are 0, 0, 2, 0 and make the first three bytes, P and w are 15 and 48 and make 3F with four
// bits to spare.
std::string Base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    std::uint32_t bits = 0;
    int have = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) break;
        // At most 6 bits are waiting here and 6 more come in, so the 12 that matter fit well
        // inside the 24 the mask keeps; bits above them were already given out.
        bits = ((bits << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFFu;
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

// The caller must make sure that offset + count * 4 lies within the bytes, as nothing here checks
// it. The copy goes through memcpy because the offset into a string need not be aligned for a
// float.
std::vector<float> Floats(const std::string& bytes, std::size_t offset, std::size_t count) {
    std::vector<float> out(count);
    std::memcpy(out.data(), bytes.data() + offset, count * 4);  // little-endian on every target
    return out;
}

// The first `count` floats behind an accessor of a .gltf with its buffer embedded.
std::vector<float> AccessorFloats(const json& doc, const json& accessor, std::size_t count) {
    // The floats are reached in three steps: the accessor names a bufferView, the view gives the
    // byte offset, and the offset counts from the start of the decoded buffer 0. An accessor's own
    // byteOffset is not added, so this suits accessors that start where their view starts.
    const std::string uri = doc["buffers"][0]["uri"].get<std::string>();
    // The base64 text begins after the comma that ends the data URI's media type. Cutting there
    // works for any media type; the test of the whole glTF checks the exact prefix.
    const std::string bin = Base64Decode(uri.substr(uri.find(',') + 1));
    const json& view = doc["bufferViews"][accessor["bufferView"].get<std::size_t>()];
    return Floats(bin, view["byteOffset"].get<std::size_t>(), count);
}

// Each char goes through unsigned char first: where char is signed, a byte such as 0xFF would
// otherwise widen to 0xFFFFFFFF and the OR would overwrite the higher bytes. The bytes 1C 00 00 00
// give 28.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A renderer camera-to-world (row vectors): rows right, up, back (-view), position.
rpfwriter::Matrix4 Camera(const std::array<double, 3>& right, const std::array<double, 3>& up,
                          const std::array<double, 3>& back, const std::array<double, 3>& at) {
    // Row-major: elements 0 to 2 are right, 4 to 6 up, 8 to 10 back and 12 to 14 the position,
    // with 0, 0, 0, 1 as the fourth column. The scale test relies on this layout when it
    // multiplies the first twelve elements and leaves the position alone.
    return {right[0], right[1], right[2], 0, up[0], up[1], up[2], 0,
            back[0],  back[1],  back[2],  0, at[0], at[1], at[2], 1};
}

// Four frames of a camera whose export pose is worked out by hand. In the
// export world (Y up: renderer (x, y, z) -> (x, z, -y)) the camera stands at
// (1 + i, 3, -2) and is turned as below; the renderer camera looks along +Y
// with +Z up at rest, which is the export camera at rest (-Z view, +Y up).
struct KnownFrame {
    // In renderer axes, with the position (1 + i, 2, 3). Mapped by (x, y, z) -> (x, z, -y) that is
    // the (1 + i, 3, -2) the export tests expect.
    rpfwriter::Matrix4 camera_to_world;
    // Stored as rx, ry, rz, the order of the .chan's columns 4 to 6, and not in the order the
    // rotations are multiplied. {-30, 90, 0} is a tilt of -30 about x and a turn of 90 about y.
    std::array<double, 3> zxy_degrees;  // R = Ry(ry)·Rx(rx)·Rz(rz)
    std::array<double, 4> quaternion;   // x, y, z, w
};

// The expected values are written out from the geometry and not computed by a conversion routine,
// so a sign or an order that is wrong in the exporter cannot be repeated here. The frames differ
// on purpose: rest, one axis, two axes whose order matters, and a roll.
std::vector<KnownFrame> KnownFrames() {
    const double h = std::sqrt(0.5);
    // Quaternions hold half angles: h is the sine and cosine of 45° for the 90° turn, s15 and c15
    // serve the 30° ones. The third frame is the product (0, h, 0, h) · (-s15, 0, 0, c15) =
    // (-h·s15, h·c15, h·s15, h·c15), whose z part comes from the cross product and would change
    // sign if the factors were swapped.
    const double s15 = std::sin(15.0 * 3.141592653589793 / 180.0), c15 = std::cos(15.0 * 3.141592653589793 / 180.0);
    // A matrix can be checked against its angles by mapping its rows to the export world. In the
    // second frame right (0, 1, 0) becomes (0, 0, -1) and back (1, 0, 0) stays (1, 0, 0), which is
    // what Ry(90) makes of the X and Z axes.
    return {
        // At rest.
        {Camera({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3}), {0, 0, 0}, {0, 0, 0, 1}},
        // Turned 90° to the left: looks along renderer -X.
        {Camera({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {2, 2, 3}), {0, 90, 0}, {0, h, 0, h}},
        // Turned left, then tilted down by 30°: Ry(90)·Rx(-30).
        {Camera({0, 1, 0}, {-kS30, 0, kC30}, {kC30, 0, kS30}, {3, 2, 3}),
         {-30, 90, 0},
         {-h * s15, h * c15, h * s15, h * c15}},
        // At rest, rolled 30° to the left about the view: Rz(30).
        {Camera({kC30, 0, kS30}, {-kS30, 0, kC30}, {0, -1, 0}, {4, 2, 3}), {0, 0, 30}, {0, 0, s15, c15}},
    };
}

// The module's zoom on a 1920 x 1080 square-pixel composition is
// 1920 x 99.21 / 102.05 pixels: a vertical field of view of 32.270429 degrees.
constexpr double kModuleVfovDegrees = 32.27042947975244;
// A 60-degree horizontal lens over 16:9: 2·atan(tan 30° · 9/16).
constexpr double kRender60VfovDegrees = 35.98339777135764;

// Shared by every test below, parameterized or not. The helpers put each sequence in a subfolder
// of the test's own dir_ and return its path, so several sequences can stand side by side and the
// tests can compare the entries of dir_ to prove that nothing else was written.
class ExportTest : public HostProgramTest {
protected:
    ExportTest() : HostProgramTest("camlift-host-export-test-") {}

    // Frames of `desc` with the given cameras and horizontal fields of view.
    fs::path Frames(const std::string& name, const std::vector<rpfwriter::Matrix4>& cameras,
                    const std::vector<double>& hfov, const std::vector<std::uint32_t>& projection = {},
                    void (*tweak)(std::size_t, rpfwriter::FrameDesc&) = nullptr) {
        // One file a camera, numbered from 0. The three ways to vary a frame are applied in a
        // fixed order, field of view, projection, tweak, so a tweak sees the finished description
        // and has the last word.
        const fs::path dir = dir_ / name;
        fs::create_directories(dir);
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            rpfwriter::FrameDesc desc;
            desc.camera_to_world = cameras[i];
            // The list repeats along the sequence: {60.0} serves all frames, while {60, 50, 70,
            // 60} gives each of four its own. It must hold at least one value, or the remainder
            // divides by zero.
            desc.hfov_degrees = hfov[i % hfov.size()];
            // A list shorter than the sequence, the empty default included, leaves the later
            // frames at the writer's default projection.
            if (i < projection.size()) desc.projection_type = projection[i];
            if (tweak) tweak(i, desc);
            rpfwriter::WriteRpfFile(test_support::FramePath(dir, static_cast<long>(i)), desc);
        }
        return dir;
    }

    // The sequence whose exported pose is known by hand, at 60° across unless told otherwise.
    // Tests that need another lens pass their own list and keep the same poses.
    fs::path Known(const std::string& name = "known", const std::vector<double>& hfov = {60.0}) {
        std::vector<rpfwriter::Matrix4> cameras;
        for (const KnownFrame& f : KnownFrames()) cameras.push_back(f.camera_to_world);
        return Frames(name, cameras, hfov);
    }

    // Frames made by the program's own sample command, for tests that need its motions, numbering
    // or holes. A failure is an EXPECT, since gtest's ASSERT macros return nothing and cannot
    // stand in a function that returns a path; the test then goes on and also fails at its import.
    fs::path Sample(const std::string& name, const std::vector<std::string>& extra) {
        const fs::path dir = dir_ / name;
        std::vector<std::string> args{"sample", P(dir), "--width", "64", "--height", "48"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir;
    }

    // Entries of a folder, names only.
    static std::vector<std::string> Entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives entries in no set order, so they are sorted before a test
        // compares them with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- Usage errors ----

struct UsageCase {
    const char* name;
    std::vector<std::string> extra;  // after "import SEQ"; "@" is the test's folder
    // A part of the error text, specific enough to tell which check refused the arguments: exit
    // code 2 alone would be the same for each case.
    const char* message;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failure would print the struct as raw bytes. The PrintTo functions further down do
// the same for their cases.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// ExportTest already derives from the gtest fixture, so only the parameter interface is added; the
// other parameterized classes are built the same way.
class ExportUsage : public ExportTest, public ::testing::WithParamInterface<UsageCase> {};

// The sequence is a good one, so the arguments are the one thing that can be refused. Exit code 2
// stands for a command that cannot be carried out as given, against 1 for a run that started and
// failed, a difference many tests below rely on.
TEST_P(ExportUsage, ExitsWithTwoBeforeAnyWork) {
    const fs::path seq = Known();
    std::vector<std::string> args{"import", P(seq)};
    for (std::string a : GetParam().extra) {
        // The cases are static data built before a fixture has its folder, so they write "@" for
        // it: "@/cam.abc" becomes a file in dir_. Only the first "@" of an argument is replaced.
        if (const std::size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, P(dir_));
        args.push_back(a);
    }
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    // Standard output stays empty, so a script that pipes the result gets no half report along
    // with the error.
    EXPECT_EQ(r.out, "");
    // Besides the sequence only the .run entry that goes with running the program is there: no
    // export, and no temporary file either.
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{".run", "known"}));
}

// The case with one bad name among good ones shows that all names are checked before any is
// written, since cam.gltf would otherwise be left in the folder. The last argument makes the
// test's name from the case's; gtest takes letters, digits and underscores there, which is why the
// names are spelled so.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, ExportUsage,
    ::testing::Values(
        UsageCase{"other_extension", {"--export", "@/cam.abc"}, "name it .gltf, .glb, .chan, .fbx, .usda or .usdz"},
        UsageCase{"no_extension", {"--export", "@/cam"}, "cannot tell the export format of"},
        UsageCase{"one_bad_among_good", {"--export", "@/cam.gltf", "--export", "@/cam.txt"}, "cam.txt: name it"},
        UsageCase{"export_without_file", {"--export"}, "--export"},
        UsageCase{"unknown_lens", {"--lens", "fisheye"}, "fisheye"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Writing ----

TEST_F(ExportTest, AnExportThatCannotBeWrittenIsRefusedBeforeAnyWork) {
    const fs::path seq = Known();
    fs::create_directories(dir_ / "out" / "taken.gltf");  // a folder where the file would go
    // An earlier export that is in the way of a good target. Its contents are the witness that a
    // refused command has not opened, emptied or replaced it.
    Spit(dir_ / "out" / "old.chan", "old contents\n");
    const std::vector<std::string> good{"--export", P(dir_ / "out" / "old.chan")};
    // Two targets that look right by their extension and can be refused only by looking at the
    // disk: a parent folder that is missing and a path that is itself a folder.
    const struct {
        std::vector<std::string> bad;
        std::string message;
    } cases[] = {
        {{"--export", P(dir_ / "nowhere" / "cam.gltf")},
         "the folder " + P(dir_ / "nowhere") + " does not exist: --export " + P(dir_ / "nowhere" / "cam.gltf")},
        {{"--export", P(dir_ / "out" / "taken.gltf")}, "is a directory: --export " + P(dir_ / "out" / "taken.gltf")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"import", P(seq), "--format", "summary"};
        // The good export comes before the bad one on purpose: a program that handled its targets
        // one by one would already have replaced old.chan when it reached the bad one.
        args.insert(args.end(), good.begin(), good.end());
        args.insert(args.end(), c.bad.begin(), c.bad.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(r.out, "");
        // The missing folder is not created to make the export possible.
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        EXPECT_EQ(Entries(dir_ / "out"), (std::vector<std::string>{"old.chan", "taken.gltf"}));
        EXPECT_EQ(Slurp(dir_ / "out" / "old.chan"), "old contents\n");
    }
}

// The value is found only when the poses are looked at, so the exit code is 1 and not 2. Both
// formats must be held back although either file could have been written as far as frame 1.
TEST_F(ExportTest, ANonFiniteValueRefusesEveryExport) {
    std::vector<rpfwriter::Matrix4> cameras;
    for (const KnownFrame& f : KnownFrames()) cameras.push_back(f.camera_to_world);
    // The tweak parameter is a plain function pointer, which a lambda converts to as long as it
    // captures nothing; what it needs must come in through its arguments.
    const fs::path seq = Frames("nan", cameras, {60.0}, {}, [](std::size_t i, rpfwriter::FrameDesc& desc) {
        if (i != 2) return;
        std::array<std::uint32_t, 12> bits{};
        const std::array<float, 12> floats = rpfwriter::TransformFloats(desc);
        // Starts from the twelve floats the writer would store for this frame and replaces one, so
        // the rest of the transform stays good. It works on bit patterns because transform_bits
        // takes them, which also carries the NaN into the file bit for bit.
        std::memcpy(bits.data(), floats.data(), sizeof bits);
        bits[10] = 0x7FC00000;  // translation y, a quiet NaN: the keyed position's z
        desc.transform_bits = bits;
    });
    const Result r = Run(
        {"import", P(seq), "--format", "summary", "--export", P(dir_ / "cam.gltf"), "--export", P(dir_ / "cam.chan")});
    EXPECT_EQ(r.exit_code, 1);
    // The message names the frame and the kind of value, which shows the refusal came from the
    // check of the pose and not from a reader that gave up on the file.
    EXPECT_THAT(r.err, HasSubstr("frame 2 has a position of nan, which no export can hold"));
    EXPECT_FALSE(fs::exists(dir_ / "cam.gltf"));
    EXPECT_FALSE(fs::exists(dir_ / "cam.chan"));
}

TEST_F(ExportTest, NoCameraNoExport) {
    rpfwriter::FrameDesc desc;
    desc.storage_type = 1;  // the reader refuses the first frame: no camera layer
    rpfwriter::WriteRpfFile(dir_ / "refused.rpf", desc);
    // Not even --partial makes an export of no camera.
    const Result r = Run({"import", P(dir_ / "refused.rpf"), "--export", P(dir_ / "cam.chan"), "--partial"});
    // The failure is the run's and not the command line's, hence 1. The --partial option lets
    // frames keyed before a failure through, and here there are none.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("no camera layer was built"));
    EXPECT_FALSE(fs::exists(dir_ / "cam.chan"));
}

// The exports carry position and rotation, so a scaled camera must lose its scale with a warning
// while its angles stay right.
TEST_F(ExportTest, ScaleIsNotExportedAndSaysSoOnce) {
    std::vector<rpfwriter::Matrix4> cameras;
    for (const KnownFrame& f : KnownFrames()) {
        rpfwriter::Matrix4 m = f.camera_to_world;
        // Elements 0 to 11 are the three axis rows; doubling them makes each axis two units long,
        // which is the 200 % of the warning. Elements 12 to 15 hold the position and stay, as
        // scaling them would move the camera as well.
        for (std::size_t k = 0; k < 12; ++k) m[k] *= 2.0;  // every frame at 200 %
        cameras.push_back(m);
    }
    const fs::path seq = Frames("scaled", cameras, {60.0});
    const fs::path chan = dir_ / "cam.chan";
    const Result r = Run({"import", P(seq), "--format", "summary", "--export", P(chan)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string warning =
        "warning: scale keys other than 100 % are not exported (frame 0 is keyed at 200, 200, 200 %)";
    EXPECT_THAT(r.err, HasSubstr(warning));
    // The first and the last occurrence are the same place, so the text stands there once although
    // all four frames are scaled. The check before it rules out that both searches simply found
    // nothing.
    EXPECT_EQ(r.err.find("scale keys"), r.err.rfind("scale keys")) << r.err;
    // The pose is still the known one.
    const std::vector<std::string> lines = Lines(Slurp(chan));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(Numbers(lines[2])[4], -30.0, 1e-5);
    EXPECT_NEAR(Numbers(lines[2])[5], 90.0, 1e-5);
}

TEST_F(ExportTest, AMissingFrameIsAbsent) {
    const fs::path seq = Known();
    std::vector<std::string> args{"import"};
    // The files are named one by one, so the one removed below is still asked for as frame 1. A
    // folder would just not list it.
    for (int i = 0; i < 4; ++i) args.push_back(P(seq / ("frame_000" + std::to_string(i) + ".rpf")));
    fs::remove(seq / "frame_0001.rpf");
    args.insert(args.end(), {"--format", "summary", "--export", P(dir_ / "cam.chan")});
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<double> frames;
    for (const std::string& line : Lines(Slurp(dir_ / "cam.chan"))) frames.push_back(Numbers(line)[0]);
    // The gap stays a gap: frame 2 keeps its number and is not moved up to 1, and no line is made
    // up for frame 1. The exit code is still 0, as a missing file is no failure without --strict.
    EXPECT_EQ(frames, (std::vector<double>{0, 2, 3}));
}

TEST_F(ExportTest, AFailedImportExportsTheFramesKeyedBeforeAndSaysSo) {
    const fs::path seq = Known();
    std::string bytes = Slurp(seq / "frame_0002.rpf");
    // The header holds big-endian 16-bit fields, so byte 19 is the low byte of the one at 18.
    // Patching a written file leaves all else as it was, so the storage type is the sole reason
    // for the refusal.
    bytes[19] = 1;  // storage type: the reader refuses frame 2 and the import ends there
    Spit(seq / "frame_0002.rpf", bytes);
    const Result r = Run({"import", P(seq), "--format", "summary", "--export", P(dir_ / "cam.chan"), "--partial"});
    // Exit code 1 and a written file go together here: --partial lets the export through but does
    // not turn the failed import into a success.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("warning: the exports hold only the frames keyed before the import failed"));
    const std::vector<std::string> lines = Lines(Slurp(dir_ / "cam.chan"));
    // Frames 0 and 1 were keyed before the failure. Frame 3 is a good file and is still absent,
    // because the import does not go on past the refused one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Numbers(lines[1])[0], 1.0);
}

// The .chan's frame column and the glTF's key times come from the render's
// frame numbers (a folder's), never from seconds x fps, which drifts on a rate
// such as 8.03.
struct RenderFrameCase {
    // The expected frame numbers are not listed but built from first, frames and without, as one
    // case has 5000 of them.
    const char* name;
    std::vector<std::string> sample;  // after "sample DIR"
    std::vector<std::string> import;  // after "import DIR"
    long first;                       // the first render frame keyed
    long frames;                      // keyed frames, one a number from `first`, less `without`
    long without;                     // a number with no file (-1: none)
    // The rate the key times are checked against. It has to agree with the --fps in the import
    // arguments, or with the default of 24 where none is given.
    double fps;
};

void PrintTo(const RenderFrameCase& c, std::ostream* os) { *os << c.name; }

class ExportsKeyOnRenderFrames : public ExportTest, public ::testing::WithParamInterface<RenderFrameCase> {};

TEST_P(ExportsKeyOnRenderFrames, InTheChanAndTheGltf) {
    const RenderFrameCase& c = GetParam();
    const fs::path seq = Sample("seq", c.sample);
    const fs::path chan = dir_ / "cam.chan", gltf = dir_ / "cam.gltf";
    std::vector<std::string> args{"import", P(seq), "--format", "summary", "--export", P(chan), "--export", P(gltf)};
    // The case's arguments come last, after the two exports, so each case adds its rate or range
    // to the same command.
    args.insert(args.end(), c.import.begin(), c.import.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<long> expected;
    // Counts up from the first number until enough frames are listed, stepping over the hole: 1001
    // with 11 frames and no 1004 gives 1001 to 1003 and 1005 to 1012.
    for (long n = c.first; static_cast<long>(expected.size()) < c.frames; ++n)
        if (n != c.without) expected.push_back(n);
    std::vector<long> frames;
    // The first column is read as a whole number from the text before the first space, so the
    // comparison is exact and has no tolerance that could hide a drift by one frame.
    for (const std::string& line : Lines(Slurp(chan))) frames.push_back(std::stol(line.substr(0, line.find(' '))));
    EXPECT_EQ(frames, expected);

    const json doc = json::parse(Slurp(gltf));
    // The sampler names its input accessor by index. Both samplers share one set of key times, as
    // the test of the whole glTF checks, so looking at the first is enough.
    const json& acc = doc["accessors"][doc["animations"][0]["samplers"][0]["input"].get<std::size_t>()];
    const std::vector<float> times = AccessorFloats(doc, acc, expected.size());
    ASSERT_EQ(acc["count"].get<std::size_t>(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const double seconds = static_cast<double>(expected[k]) / c.fps;
        // The tolerance grows with the time because the keys are 32-bit floats: frame 4999 at 8.03
        // fps is about 622.5 s, where neighbouring floats are 0.00006 apart, and the allowance
        // there is about 0.0006. A whole frame is 0.125 s, so a key on the wrong frame still
        // fails.
        EXPECT_NEAR(times[k], seconds, 1e-6 * (1 + seconds)) << k;
    }
}

// The second case has a hole inside the numbering and the third one at its start, where counting
// from the first file found would put every key one frame early.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, ExportsKeyOnRenderFrames,
    ::testing::Values(
        RenderFrameCase{"rate_8_03_5000_frames", {"--frames", "5000"}, {"--fps", "8.03"}, 0, 5000, -1, 8.03},
        RenderFrameCase{"from_1001_with_a_hole",
                        {"--frames", "12", "--first", "1001", "--drop", "1004"},
                        {"--fps", "24"},
                        1001,
                        11,
                        1004,
                        24.0},
        RenderFrameCase{"hole_at_frame_0_over_a_range",
                        {"--frames", "6", "--drop", "0"},
                        {"--frames", "0-5"},
                        1,
                        5,
                        -1,
                        24.0}),  // no --fps: the default
    [](const auto& p) { return std::string(p.param.name); });

// ---- Contents ----

TEST_F(ExportTest, ChanHoldsTheKnownPoseAndTheModulesLens) {
    // Compares the .chan twice: with the pose known by hand, within a tolerance, and with the keys
    // in the JSON report of the same run, digit for digit.
    const fs::path seq = Known();
    const fs::path chan = dir_ / "cam.chan";
    const fs::path report = dir_ / "report.json";
    const Result r = Run({"import", P(seq), "--format", "json", "--output", P(report), "--export", P(chan), "--width",
                          "1920", "--height", "1080", "--lens", "module"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(Slurp(chan));
    const std::vector<KnownFrame> known = KnownFrames();
    ASSERT_EQ(lines.size(), known.size());
    // The position keys as the module set them in the host's space, where y points down and z away
    // from the viewer. The export space has both the other way round, hence the minus signs in the
    // comparison below.
    const json keys = json::parse(Slurp(report))["camera"]["keyframes"]["position"];
    for (std::size_t i = 0; i < known.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::vector<double> v = Numbers(lines[i]);
        ASSERT_EQ(v.size(), 8u) << lines[i];
        // The frame column has to be written as a bare whole number, "0 " and not "0.0 ". Two
        // characters are enough to compare, as the frames here have one digit.
        EXPECT_EQ(lines[i].substr(0, 2), std::to_string(i) + " ");
        // The renderer's (1 + i, 2, 3) in export axes is (1 + i, 3, -2).
        EXPECT_NEAR(v[1], 1.0 + static_cast<double>(i), 1e-6);
        EXPECT_NEAR(v[2], 3.0, 1e-6);
        EXPECT_NEAR(v[3], -2.0, 1e-6);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[4 + k], known[i].zxy_degrees[k], 1e-5) << k;
        EXPECT_NEAR(v[7], kModuleVfovDegrees, 1e-9);
        // Every digit survives: the export's translation is the keyed one, exactly.
        const std::vector<double> p = keys[i]["value"].get<std::vector<double>>();
        // EXPECT_EQ on doubles is meant: both values went through text, and they agree only if
        // each writer put out enough digits to get the same double back.
        EXPECT_EQ(v[1], p[0]);
        EXPECT_EQ(v[2], -p[1]);
        EXPECT_EQ(v[3], -p[2]);
    }
}

// Follows the document the way a glTF reader does, from scene to node, camera, animation,
// accessors and buffer, then compares the .glb with it so that the pose need not be checked twice.
TEST_F(ExportTest, GltfAndGlbHoldTheKnownPoseAnimated) {
    const fs::path seq = Known();
    const fs::path gltf = dir_ / "cam.gltf", glb = dir_ / "cam.glb";
    // 25 fps puts the four keys at 0, 0.04, 0.08 and 0.12 s, and a composition of 1920 x 1080 goes
    // with the module's known field of view.
    const Result r = Run({"import", P(seq), "--format", "summary", "--fps", "25", "--export", P(gltf), "--export",
                          P(glb), "--width", "1920", "--height", "1080", "--lens", "module"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("warning")));

    json doc = json::parse(Slurp(gltf));
    EXPECT_EQ(doc["asset"]["version"], "2.0");
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes":[0]}])"));
    ASSERT_EQ(doc["nodes"].size(), 1u);
    const json& node = doc["nodes"][0];
    EXPECT_EQ(node["name"], "RPF Camera");
    EXPECT_EQ(node["camera"], 0);
    const json& cam = doc["cameras"][0];
    EXPECT_EQ(cam["type"], "perspective");
    // glTF holds the vertical angle in radians, while the constant is in degrees.
    EXPECT_NEAR(cam["perspective"]["yfov"].get<double>(), kModuleVfovDegrees * 3.141592653589793 / 180.0, 1e-12);
    EXPECT_EQ(cam["perspective"]["aspectRatio"].get<double>(), 1920.0 / 1080.0);
    EXPECT_EQ(cam["perspective"]["znear"].get<double>(), 0.1);
    // In glTF a perspective camera without zfar has an infinite projection, so the absence of the
    // key is itself part of the result.
    EXPECT_FALSE(cam["perspective"].contains("zfar"));
    // The node at rest is the first frame.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(node["translation"][k].get<double>(), (std::vector<double>{1, 3, -2})[k], 1e-6);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(node["rotation"][k].get<double>(), (std::vector<double>{0, 0, 0, 1})[k], 1e-7);

    ASSERT_EQ(doc["animations"].size(), 1u);
    const json& anim = doc["animations"][0];
    // One channel for the translation and one for the rotation. A third would mean that scale,
    // which the exports leave out, had been animated.
    ASSERT_EQ(anim["channels"].size(), 2u);
    // The samplers are looked up by the path their channel drives, so the test does not depend on
    // the order the channels are written in.
    std::map<std::string, int> sampler_of;
    for (const json& ch : anim["channels"]) {
        EXPECT_EQ(ch["target"]["node"], 0);
        sampler_of[ch["target"]["path"].get<std::string>()] = ch["sampler"].get<int>();
    }
    ASSERT_EQ(sampler_of.size(), 2u);
    const json& samplers = anim["samplers"];
    const json& t_sampler = samplers[static_cast<std::size_t>(sampler_of.at("translation"))];
    const json& r_sampler = samplers[static_cast<std::size_t>(sampler_of.at("rotation"))];
    EXPECT_EQ(t_sampler["interpolation"], "LINEAR");
    EXPECT_EQ(r_sampler["interpolation"], "LINEAR");
    // Both samplers name the same accessor, so the key times are stored once and position and
    // rotation cannot fall out of step.
    EXPECT_EQ(t_sampler["input"], r_sampler["input"]);

    const std::string uri = doc["buffers"][0]["uri"].get<std::string>();
    const std::string prefix = "data:application/octet-stream;base64,";
    ASSERT_EQ(uri.substr(0, prefix.size()), prefix);
    const std::string bin = Base64Decode(uri.substr(prefix.size()));
    // byteLength counts the decoded bytes without base64 padding, which also shows that the
    // decoder above did not stop early.
    ASSERT_EQ(bin.size(), doc["buffers"][0]["byteLength"].get<std::size_t>());
    // Reads one accessor's data; width is the number of floats an element has: 1 for times, 3 for
    // translations, 4 for quaternions. It captures the decoded buffer, so it can be used only
    // after the URI has been taken apart.
    auto data = [&](const json& accessor_index, std::size_t width) {
        const json& acc = doc["accessors"][accessor_index.get<std::size_t>()];
        // 5126 is the component type for 32-bit floats. Anything else would make the
        // reinterpretation of the bytes below meaningless.
        EXPECT_EQ(acc["componentType"], 5126);
        const json& view = doc["bufferViews"][acc["bufferView"].get<std::size_t>()];
        // Both offsets may be left out of a glTF file and then mean 0, so they are read with a
        // default and added together.
        const std::size_t offset = view.value("byteOffset", 0u) + acc.value("byteOffset", 0u);
        return Floats(bin, offset, acc["count"].get<std::size_t>() * width);
    };
    const json& time_accessor = doc["accessors"][t_sampler["input"].get<std::size_t>()];
    EXPECT_EQ(time_accessor["min"], json::array({0.0}));
    // The bound has to match the stored float and not the decimal: 0.12 as a 32-bit float is
    // slightly below 0.12, and it is that value, widened to double, which the JSON must hold.
    EXPECT_EQ(time_accessor["max"], json::array({static_cast<double>(0.12f)}));
    EXPECT_EQ(data(t_sampler["input"], 1), (std::vector<float>{0.0f, 0.04f, 0.08f, 0.12f}));
    const std::vector<float> t = data(t_sampler["output"], 3), q = data(r_sampler["output"], 4);
    const std::vector<KnownFrame> known = KnownFrames();
    ASSERT_EQ(q.size(), 4 * known.size());
    for (std::size_t i = 0; i < known.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_NEAR(t[3 * i], 1.0 + static_cast<double>(i), 1e-6);
        EXPECT_NEAR(t[3 * i + 1], 3.0, 1e-6);
        EXPECT_NEAR(t[3 * i + 2], -2.0, 1e-6);
        // The sign counts as well. q and -q are the same rotation, but the test expects the one
        // with the signs written in KnownFrames.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(q[4 * i + k], known[i].quaternion[k], 1e-6) << k;
    }

    // The same document in the binary container.
    const std::string b = Slurp(glb);
    // The least a file with both chunks can have: a 12-byte header and two chunk headers of 8
    // bytes each. It is an ASSERT because the fixed offsets below would otherwise run past the
    // end.
    ASSERT_GE(b.size(), 28u);
    EXPECT_EQ(b.substr(0, 4), "glTF");
    EXPECT_EQ(Le32(b, 4), 2u);
    // The header's length field covers the whole file, header and both chunks included.
    EXPECT_EQ(Le32(b, 8), b.size());
    const std::uint32_t json_length = Le32(b, 12);
    EXPECT_EQ(b.substr(16, 4), "JSON");
    // Chunks in a .glb fill up to a multiple of four bytes, the JSON with spaces and the binary
    // data with zeros. The checks below tell the filling from the content and want both filled
    // just so.
    EXPECT_EQ(json_length % 4, 0u);
    const std::string json_text = b.substr(20, json_length);
    // The document is an object, so its last brace ends it and whatever follows must be filling.
    const std::size_t json_end = json_text.rfind('}') + 1;
    EXPECT_EQ(json_text.substr(json_end), std::string(json_text.size() - json_end, ' '));
    // The JSON starts at byte 20, after the 12-byte header and its own 8-byte chunk header; the
    // next chunk's length field follows right after it.
    const std::size_t bin_at = 20 + json_length;
    const std::uint32_t bin_length = Le32(b, bin_at);
    // The chunk type ends in a zero byte, so the length is given explicitly: from the literal
    // alone the string would stop after three characters.
    EXPECT_EQ(b.substr(bin_at + 4, 4), std::string("BIN\0", 4));
    EXPECT_EQ(bin_at + 8 + bin_length, b.size());
    EXPECT_EQ(b.substr(bin_at + 8, bin.size()), bin);
    // Zeros up to the chunk's length. With nothing to fill, both sides are empty strings.
    EXPECT_EQ(b.substr(bin_at + 8 + bin.size()), std::string(bin_length - bin.size(), '\0'));
    json from_glb = json::parse(json_text);
    // A .glb's first buffer has no uri, which is how it refers to the binary chunk. That is the
    // one difference allowed, so it is taken out of the .gltf document before the two are compared
    // whole.
    EXPECT_FALSE(from_glb["buffers"][0].contains("uri"));
    doc["buffers"][0].erase("uri");
    EXPECT_EQ(from_glb, doc);
}

TEST_F(ExportTest, RotationsTurnOnThroughWholeTurns) {
    const fs::path seq = Sample("roll", {"--motion", "roll", "--frames", "24"});
    const fs::path gltf = dir_ / "roll.gltf", chan = dir_ / "roll.chan";
    const Result r = Run({"import", P(seq), "--format", "summary", "--export", P(gltf), "--export", P(chan)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 15° of roll a frame: no angle jumps by a turn, and the last frame has rolled 345°.
    const std::vector<std::string> lines = Lines(Slurp(chan));
    ASSERT_EQ(lines.size(), 24u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        for (std::size_t k = 4; k < 7; ++k)
            EXPECT_LT(std::fabs(Numbers(lines[i])[k] - Numbers(lines[i - 1])[k]), 20.0) << "frame " << i << " " << k;
    // Columns compare the last frame with the first: 23 steps of 15° make 345°. An angle wrapped
    // into ±180° would show a difference of 15° instead. The absolute value leaves the direction
    // of the roll open.
    EXPECT_NEAR(std::fabs(Numbers(lines[23])[6] - Numbers(lines[0])[6]), 345.0, 1e-3);
    const json doc = json::parse(Slurp(gltf));
    // Sampler 1 is taken to be the rotation; the check for VEC4 makes the test stop if it is not,
    // before the data is read as quaternions.
    const json& acc = doc["accessors"][doc["animations"][0]["samplers"][1]["output"].get<std::size_t>()];
    ASSERT_EQ(acc["type"], "VEC4");
    const std::vector<float> q = AccessorFloats(doc, acc, 4 * 24);
    for (std::size_t i = 1; i < 24; ++i) {
        // The dot product of neighbouring unit quaternions is the cosine of half the angle between
        // them. It is positive when both have the sign that lets a linear reader take the short
        // way; for 15° it is about 0.99, and a flipped sign would give about -0.99.
        double dot = 0.0;
        for (std::size_t k = 0; k < 4; ++k) dot += static_cast<double>(q[4 * (i - 1) + k]) * q[4 * i + k];
        EXPECT_GT(dot, 0.0) << "frame " << i;
    }
}

// A level whip pan of 150 degrees a frame: the keyed angles cross the seam,
// and the quaternions made from them fall on opposite hemispheres unless
// they are turned back, which a LINEAR reader would then take the long way.
TEST_F(ExportTest, AWhipPanKeepsItsQuaternionsOnOneHemisphere) {
    const fs::path seq = Sample("whip", {"--motion", "whip", "--frames", "12"});
    const fs::path gltf = dir_ / "whip.gltf";
    const Result r = Run({"import", P(seq), "--format", "summary", "--export", P(gltf)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(Slurp(gltf));
    const json& acc = doc["accessors"][doc["animations"][0]["samplers"][1]["output"].get<std::size_t>()];
    ASSERT_EQ(acc["type"], "VEC4");
    const std::vector<float> q = AccessorFloats(doc, acc, 4 * 12);
    for (std::size_t i = 1; i < 12; ++i) {
        // The exact value is asked for and not just a positive one: a key of the wrong sign gives
        // -0.2588, and a pan whose step had been changed on the way would give another cosine.
        double dot = 0.0;
        for (std::size_t k = 0; k < 4; ++k) dot += static_cast<double>(q[4 * (i - 1) + k]) * q[4 * i + k];
        // 150 degrees apart, the short way: cos 75 degrees.
        EXPECT_NEAR(dot, 0.25881904510252074, 1e-6) << "frame " << i;
    }
}

// ---- The lens ----

TEST_F(ExportTest, TheRendersLensIsReportedAndCanBeExported) {
    // The frames are seen 60° across while the module keys a fixed 54.435°, so the two lenses
    // differ and the run must say so, report the render's figures and, with --lens render, export
    // them.
    const fs::path seq = Known();
    const fs::path report = dir_ / "report.json", chan = dir_ / "render.chan";
    const Result r = Run({"import", P(seq), "--format", "json", "--output", P(report), "--lens", "render", "--export",
                          P(chan), "--width", "1920", "--height", "1080"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // One notice with both figures and the zoom that matches: 960 / tan 30°.
    EXPECT_THAT(r.err, HasSubstr("notice: the render's lens differs from the module's: horizontal field of view "
                                 "60.000 degrees in the frames, 54.435 degrees in the host camera; a zoom of "
                                 "1662.769 pixels would match"));
    EXPECT_THAT(r.err, HasSubstr("wrote " + P(chan) +
                                 ": Nuke .chan, 4 keys on frames 0 to 3, render lens 60.000\u00b0 across"));
    // The notice and the "wrote" line and nothing more: the difference is told once and not once a
    // frame.
    EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
    const json lens = json::parse(Slurp(report))["render_lens"];
    EXPECT_NEAR(lens["horizontal_fov_degrees"].get<double>(), 60.0, 1e-5);
    // The zoom is in composition pixels, half the width over the tangent of half the angle: 960 /
    // tan 30° for a width of 1920.
    EXPECT_NEAR(lens["matching_zoom"].get<double>(), 1662.7687752661222, 1e-3);
    EXPECT_EQ(lens["frames"], 4);
    // The .chan holds the vertical angle, so the 60° across become 35.98° over 16:9.
    for (const std::string& line : Lines(Slurp(chan))) EXPECT_NEAR(Numbers(line)[7], kRender60VfovDegrees, 1e-5);
}

// A plain import reads the first frame's lens only, and still says it differs.
TEST_F(ExportTest, APlainImportStillNoticesTheRendersLens) {
    const Result r = Run({"import", P(Known()), "--format", "summary"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("notice: the render's lens differs from the module's: horizontal field of view "
                                 "60.000 degrees in the frames, 54.435 degrees in the host camera"));
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

// The sample command writes the module's lens by default, so render and module agree and standard
// error must be empty altogether. The pixel aspect of 10/11 is given to both commands; a zoom
// worked out without it would not match and would bring up the notice.
TEST_F(ExportTest, TheModulesOwnLensGivesNoNotice) {
    const fs::path seq = Sample("seq", {"--frames", "3", "--pixel-aspect", "10/11"});
    const fs::path report = dir_ / "report.json";
    const Result r = Run({"import", P(seq), "--format", "json", "--output", P(report), "--pixel-aspect", "10/11"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json doc = json::parse(Slurp(report));
    const json& lens = doc["render_lens"];
    EXPECT_NEAR(lens["horizontal_fov_degrees"].get<double>(), 54.4347, 1e-4);
    EXPECT_EQ(lens["frames"], 3);
    // With non-square pixels too, the matching zoom is the one the module keyed.
    EXPECT_NEAR(lens["matching_zoom"].get<double>(), doc["camera"]["zoom"].get<double>(), 1e-3);
}

TEST_F(ExportTest, ALensThatChangesIsReportedAndTheExportsKeepTheFirst) {
    // Frame 0 is neither the narrowest nor the widest, so the exported lens cannot be mistaken for
    // the range's minimum or maximum.
    const fs::path seq = Known("zoomed", {60.0, 50.0, 70.0, 60.0});
    const fs::path report = dir_ / "report.json", chan = dir_ / "cam.chan";
    const Result r = Run({"import", P(seq), "--format", "json", "--output", P(report), "--lens", "render", "--export",
                          P(chan), "--width", "1920", "--height", "1080"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("horizontal field of view 50.000 to 70.000 degrees along the sequence (frame 0: 60.000)"));
    EXPECT_THAT(r.err, HasSubstr("warning: the render's lens changes along the sequence"));
    EXPECT_THAT(r.err, HasSubstr("the exports keep frame 0's, 60.000 degrees"));
    const json lens = json::parse(Slurp(report))["render_lens"];
    EXPECT_NEAR(lens["horizontal_fov_range_degrees"][0].get<double>(), 50.0, 1e-5);
    EXPECT_NEAR(lens["horizontal_fov_range_degrees"][1].get<double>(), 70.0, 1e-5);
    // Each line carries frame 0's 60°, the frames rendered at 50° and 70° as well: the exports
    // hold one lens for the whole sequence.
    for (const std::string& line : Lines(Slurp(chan))) EXPECT_NEAR(Numbers(line)[7], kRender60VfovDegrees, 1e-5);
}

struct NoLensCase {
    const char* name;
    // Passed on to Frames, which repeats it along the sequence; an empty projection list leaves
    // the default type.
    std::vector<double> hfov;
    std::vector<std::uint32_t> projection;
    const char* message;
    // How many frames the report counts as having a lens. One frame of another projection among
    // four leaves 3.
    int frames;  // render_lens frames; 0: absent
};

void PrintTo(const NoLensCase& c, std::ostream* os) { *os << c.name; }

class NoRenderLens : public ExportTest, public ::testing::WithParamInterface<NoLensCase> {};

// Three runs on the same frames: asked for the render's lens the program refuses, a plain import
// still reports what it found, and without --lens the export is written.
TEST_P(NoRenderLens, RenderLensRefusesTheExportsAndModuleLensWrites) {
    const NoLensCase& c = GetParam();
    std::vector<rpfwriter::Matrix4> cameras;
    for (const KnownFrame& f : KnownFrames()) cameras.push_back(f.camera_to_world);
    const fs::path seq = Frames("seq", cameras, c.hfov, c.projection);
    const fs::path report = dir_ / "report.json", gltf = dir_ / "cam.gltf";

    const Result refused = Run(
        {"import", P(seq), "--format", "json", "--output", P(report), "--lens", "render", "--export", P(gltf)});
    // Exit code 1, since the option itself is valid and only the content of the frames rules it
    // out.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr(c.message));
    // One output refused leaves all of them unwritten.
    EXPECT_FALSE(fs::exists(gltf));
    EXPECT_FALSE(fs::exists(report));
    const Result plain = Run({"import", P(seq), "--format", "json"});
    const json doc = json::parse(plain.out);
    // The whole render_lens object is left out when no frame has a lens, so a reader of the report
    // tests for the key and not for zeros.
    if (c.frames == 0) EXPECT_FALSE(doc.contains("render_lens"));
    else EXPECT_EQ(doc["render_lens"]["frames"], c.frames);

    // No --lens here, so the program chooses for itself and must not fail as it did when the
    // render's lens was demanded. The run checks the exit code and the file, not which lens was
    // written.
    const Result written = Run({"import", P(seq), "--format", "summary", "--export", P(gltf)});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_TRUE(fs::exists(gltf));
}

// In the last case the projection is perspective and the angle is still no use: kx is half the 64
// pixel width over the tangent of half the angle, about 0.00003 pixels at 179.9999°. That shows
// the lens is judged by its scale as well as by its type.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, NoRenderLens,
    ::testing::Values(NoLensCase{"one_frame_not_perspective",
                                 {60.0},
                                 {0, 2, 0, 0},
                                 "frame 1 has projection type 2, which is not perspective and has no field of view",
                                 3},
                      NoLensCase{"no_frame_perspective", {60.0}, {1, 1, 1, 1}, "frame 0 has projection type 1", 0},
                      // kx = 32 · tan(0.00005°), far below one pixel.
                      NoLensCase{"scale_below_a_pixel", {179.9999}, {}, "no frame holds a render lens", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The plate: the composition from the frames, the rate, the lens ----

// The glTF's camera and key times.
struct GltfCamera {
    // yfov is in radians, as in the file; the tests convert it to degrees before they compare.
    double yfov = 0.0, aspect = 0.0;
    std::vector<float> times;
};

// Takes the first camera and the first sampler's key times. The buffer must be embedded as a data
// URI, so this reads a .gltf and not a .glb.
GltfCamera ReadGltf(const fs::path& file) {
    const json doc = json::parse(Slurp(file));
    GltfCamera g;
    g.yfov = doc["cameras"][0]["perspective"]["yfov"].get<double>();
    g.aspect = doc["cameras"][0]["perspective"]["aspectRatio"].get<double>();
    const std::string uri = doc["buffers"][0]["uri"].get<std::string>();
    const std::string bin = Base64Decode(uri.substr(uri.find(',') + 1));
    const json& acc = doc["accessors"][doc["animations"][0]["samplers"][0]["input"].get<std::size_t>()];
    // The view's offset defaults to 0, as glTF allows it to be left out.
    const json& view = doc["bufferViews"][acc["bufferView"].get<std::size_t>()];
    g.times = Floats(bin, view.value("byteOffset", 0u), acc["count"].get<std::size_t>());
    return g;
}

struct PlateCase {
    const char* name;
    std::vector<std::string> extra;  // after "import SEQ"
    // The line also says where each figure came from, the option, the frames or an assumption, so
    // a wrong source is caught even where the numbers would agree.
    const char* composition;         // the summary's line
    double aspect;
    double yfov_degrees;
};

void PrintTo(const PlateCase& c, std::ostream* os) { *os << c.name; }

class Plate : public ExportTest, public ::testing::WithParamInterface<PlateCase> {};

// Frames of 800 x 600 whose render saw 54.435° across, the module's own lens:
// the export matches the plate without being told its size.
TEST_P(Plate, TheCompositionTakesTheFramesSizeUnlessGiven) {
    const PlateCase& c = GetParam();
    const fs::path seq = dir_ / "s43";
    ASSERT_EQ(Run({"sample", P(seq), "--width", "800", "--height", "600", "--frames", "3"}).exit_code, 0);
    const fs::path gltf = dir_ / "cam.gltf";
    std::vector<std::string> args{"import", P(seq), "--format", "summary", "--export", P(gltf)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("Composition: ") + c.composition + "\n"));
    const GltfCamera g = ReadGltf(gltf);
    EXPECT_NEAR(g.aspect, c.aspect, 1e-12);
    // The angle proves that the composition's shape reached the lens: the same 54.435° across is
    // 42.19° high over 800 x 600 and 32.27° over 1920 x 1080.
    EXPECT_NEAR(g.yfov * 180.0 / 3.141592653589793, c.yfov_degrees, 1e-4);
}

// The last case gives the height alone, and it is the same as the frames' height. The numbers
// therefore equal the first case's, and what is tested is that each side is chosen and named on
// its own.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, Plate,
    ::testing::Values(
        // 2·atan(tan(54.435° / 2) · 600 / 800).
        PlateCase{"from_the_frames",
                  {},
                  "800 x 600 (the frames' size), pixel aspect 1/1 (the frames' camera block), 24 fps (assumed: RPF "
                  "frames store no rate)",
                  800.0 / 600.0,
                  42.186726},
        // The render's 54.435° across 1920 pixels over 1080.
        PlateCase{"given",
                  {"--width", "1920", "--height", "1080", "--fps", "25"},
                  "1920 x 1080 (--width, --height), pixel aspect 1/1 (the frames' camera block), 25 fps (--fps)",
                  1920.0 / 1080.0,
                  32.270429},
        PlateCase{"height_given",
                  {"--height", "600"},
                  "800 x 600 (--height; width the frames'), pixel aspect 1/1 (the frames' camera block), 24 fps "
                  "(assumed: RPF frames store no rate)",
                  800.0 / 600.0,
                  42.186726}),
    [](const auto& p) { return std::string(p.param.name); });

// Anamorphic frames: 1000 x 800 with pixels twice as wide as high (the block's
// ky = 2·kx), seen 54.4347° across. The composition takes their pixel aspect,
// so the plate is 2.5 wide to 1 high and 23.25° high; --pixel-aspect
// overrides it, and a disagreement gets one warning.
struct PixelAspectCase {
    const char* name;
    std::vector<std::string> extra;  // after "import SEQ"
    // Makes the sequence disagree with itself: frames 0 and 1 keep 2/1 and frame 2 becomes 1/1.
    bool square_last;                // the last frame written with square pixels
    const char* composition;         // in the summary's line
    double aspect;
    double yfov_degrees;
    const char* warning;  // "" for none about the pixel aspect
};

void PrintTo(const PixelAspectCase& c, std::ostream* os) { *os << c.name; }

class AnamorphicPlate : public ExportTest, public ::testing::WithParamInterface<PixelAspectCase> {};

TEST_P(AnamorphicPlate, TakesThePixelAspectOfTheFrames) {
    const PixelAspectCase& c = GetParam();
    const fs::path seq = dir_ / "wide";
    ASSERT_EQ(Run({"sample", P(seq), "--width", "1000", "--height", "800", "--frames", "3", "--pixel-aspect", "2/1"})
                  .exit_code,
              0);
    // The square frame comes from a second sequence of the same size and length, so the pixel
    // aspect is what sets the replaced file apart.
    if (c.square_last) {
        const fs::path square = dir_ / "square";
        ASSERT_EQ(Run({"sample", P(square), "--width", "1000", "--height", "800", "--frames", "3"}).exit_code, 0);
        // Removed first: mingw's copy_file does not overwrite.
        fs::remove(seq / "frame_0002.rpf");
        fs::copy_file(square / "frame_0002.rpf", seq / "frame_0002.rpf");
    }
    const fs::path gltf = dir_ / "cam.gltf";
    std::vector<std::string> args{"import", P(seq), "--format", "summary", "--export", P(gltf)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("Composition: 1000 x 800 (the frames' size), ") + c.composition));
    const GltfCamera g = ReadGltf(gltf);
    EXPECT_NEAR(g.aspect, c.aspect, 1e-12);
    EXPECT_NEAR(g.yfov * 180.0 / 3.141592653589793, c.yfov_degrees, 1e-4);
    // An empty string means that standard error must not mention the pixel aspect at all. Other
    // lines may still be there, such as the notice of an assumed rate.
    if (*c.warning) EXPECT_THAT(r.err, HasSubstr(std::string("warning: ") + c.warning));
    else EXPECT_THAT(r.err, Not(HasSubstr("pixel aspect")));
}

// The width counts in pixel aspect units: 1000 x 2 over 800 is 2.5, and 1000 over 800 is 1.25 when
// 1/1 is forced. The angle across stays 54.4347°, so the plate is 23.25° high in the first case
// and 44.73° in the other. "4/2" is echoed as given but gets no warning, since it is the same
// ratio as the frames' 2/1.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, AnamorphicPlate,
    ::testing::Values(
        PixelAspectCase{"from_the_frames",
                        {},
                        false,
                        "pixel aspect 2/1 (the frames' camera block)",
                        2.5,
                        23.249994,
                        ""},
        PixelAspectCase{"given_alike",
                        {"--pixel-aspect", "4/2"},
                        false,
                        "pixel aspect 4/2 (--pixel-aspect)",
                        2.5,
                        23.249994,
                        ""},
        PixelAspectCase{"given_otherwise",
                        {"--pixel-aspect", "1/1"},
                        false,
                        "pixel aspect 1/1 (--pixel-aspect)",
                        1.25,
                        44.729477,
                        "--pixel-aspect 1/1 is not the frames' pixel aspect (frame 0's camera block gives 2/1); the "
                        "composition takes --pixel-aspect"},
        PixelAspectCase{"frames_disagree",
                        {},
                        true,
                        "pixel aspect 2/1 (the frames' camera block)",
                        2.5,
                        23.249994,
                        "the frames' pixel aspect changes along the sequence (frame 0's camera block gives 2/1, "
                        "frame 2's 1/1); the composition takes frame 0's (--pixel-aspect sets it)"}),
    [](const auto& p) { return std::string(p.param.name); });

// A header may claim a window no composition can hold: 65,536 pixels across.
TEST_F(ExportTest, AFrameSizePastTheLargestCompositionIsRefusedUnlessGiven) {
    const fs::path seq = dir_ / "seq";
    fs::create_directories(seq);
    rpfwriter::FrameDesc desc;
    // Window bounds are inclusive: -32768 to 32767 is 65536 columns and 0 to 47 is 48 rows.
    desc.header_window = rpfwriter::Window{-32768, 32767, 0, 47};
    rpfwriter::WriteRpfFile(test_support::FramePath(seq, 0), desc);
    Result r = Run({"import", P(seq), "--format", "summary"});
    // Refused as a matter of the command line, with 2, because giving a size is what cures it. The
    // second run does so on the same frame and succeeds.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr("error: frame 0 (" + P(test_support::FramePath(seq, 0)) +
                                 ") has an active window of 65536 x 48 pixels, larger than a composition takes "
                                 "(30000 a side): give --width and --height"));
    EXPECT_EQ(r.out, "");
    r = Run({"import", P(seq), "--format", "summary", "--width", "1920", "--height", "1080"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Composition: 1920 x 1080 (--width, --height)"));
}

// The first frame that can be read gives the size; one whose window is empty
// gives none, and 1920 x 1080 is said to be assumed.
TEST_F(ExportTest, TheFirstReadableFrameGivesTheSizeOrAWarningSaysItIsAssumed) {
    const fs::path seq = dir_ / "seq";
    fs::create_directories(seq);
    rpfwriter::FrameDesc desc;
    desc.width = 40;
    desc.height = 30;
    rpfwriter::WriteRpfFile(seq / "b.rpf", desc);
    Spit(seq / "a.rpf", "short");  // no whole header
    // The list is tried in order: missing.rpf has no file, a.rpf has five bytes and no header, and
    // b.rpf then gives 40 x 30.
    Result r = Run({"import", P(seq / "missing.rpf"), P(seq / "a.rpf"), P(seq / "b.rpf"), "--format", "summary"});
    EXPECT_THAT(r.out, HasSubstr("Composition: 40 x 30 (the frames' size)"));

    desc.header_window = rpfwriter::Window{0, 39, 0, -1};  // top one below bottom: 0 rows
    rpfwriter::WriteRpfFile(seq / "empty.rpf", desc);
    // The empty window is in a header that can be read, so the search ends at this frame. The good
    // size of b.rpf behind it is not used; the program falls back to 1920 x 1080 and names the
    // size it could not take.
    r = Run({"import", P(seq / "empty.rpf"), P(seq / "b.rpf"), "--format", "summary"});
    EXPECT_THAT(r.out, HasSubstr("Composition: 1920 x 1080 (assumed: the first frame's size is 40 x 0)"));
    EXPECT_THAT(r.err, HasSubstr("warning: frame 0 (" + P(seq / "empty.rpf") +
                                 ") has an active window of 40 x 0 pixels; the composition is 1920 x 1080 (--width "
                                 "and --height set it)"));
}

struct RateCase {
    const char* name;
    std::vector<std::string> fps;  // the option, or none
    std::vector<double> seconds;   // of frames 0 to 3
    // The rate in lowest terms and not as typed: 29.97 comes back as 30000/1001, 23.98 as 1199/50
    // and 50/2 as 25.
    const char* rate;              // as the "wrote" line says it
    bool assumed;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class KeyTimes : public ExportTest, public ::testing::WithParamInterface<RateCase> {};

// glTF keys sit at frame x D / N seconds of the exact rate, not at the
// module's time scale (23976 for 24000/1001, which puts frame 3 at 0.125125).
TEST_P(KeyTimes, AreFramesOverTheExactRate) {
    const RateCase& c = GetParam();
    const fs::path gltf = dir_ / "cam.gltf", chan = dir_ / "cam.chan";
    std::vector<std::string> args{"import",   P(Known()), "--format", "summary",
                                  "--export", P(gltf),    "--export", P(chan)};
    args.insert(args.end(), c.fps.begin(), c.fps.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const GltfCamera g = ReadGltf(gltf);
    ASSERT_EQ(g.times.size(), 4u);
    // Equal and not just near: each key must be the float closest to the exact quotient, so a time
    // built up by adding frame lengths or taken from a rounded rate can fail here.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.times[i], static_cast<float>(c.seconds[i])) << i;
    EXPECT_THAT(r.err, HasSubstr("wrote " + P(gltf) + ": glTF 2.0, 4 keys at " + c.rate + " fps, render lens"));
    const std::string assumed = "notice: glTF keys are in seconds: 24 fps was assumed";
    // Only the default case leaves the rate open. There the notice must come once, though two
    // files are written, because a .chan counts in frames and needs no rate.
    if (c.assumed) {
        EXPECT_THAT(r.err, HasSubstr(assumed));
        EXPECT_EQ(r.err.find(assumed), r.err.rfind(assumed));
    } else {
        EXPECT_THAT(r.err, Not(HasSubstr(assumed)));
    }
    // The .chan keys frames, whatever the rate.
    std::vector<double> frames;
    for (const std::string& line : Lines(Slurp(chan))) frames.push_back(Numbers(line)[0]);
    EXPECT_EQ(frames, (std::vector<double>{0, 1, 2, 3}));
}

// 23.976 and 23.98 lie close together and are treated differently: the first is taken for
// 24000/1001, the second stays what it says, 2398/100 = 1199/50.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, KeyTimes,
    ::testing::Values(
        RateCase{"default", {}, {0.0, 1.0 / 24, 2.0 / 24, 3.0 / 24}, "24", true},
        RateCase{"ntsc_film",
                 {"--fps", "24000/1001"},
                 {0.0, 1001.0 / 24000, 2002.0 / 24000, 3003.0 / 24000},
                 "24000/1001",
                 false},
        // The NTSC rates' decimals mean N x 1000 / 1001, as every editing tool takes them.
        RateCase{"ntsc_video",
                 {"--fps", "29.97"},
                 {0.0, 1001.0 / 30000, 2002.0 / 30000, 3003.0 / 30000},
                 "30000/1001",
                 false},
        RateCase{"ntsc_film_decimal",
                 {"--fps", "23.976"},
                 {0.0, 1001.0 / 24000, 2002.0 / 24000, 3003.0 / 24000},
                 "24000/1001",
                 false},
        RateCase{"ntsc_high",
                 {"--fps", "59.940"},
                 {0.0, 1001.0 / 60000, 2002.0 / 60000, 3003.0 / 60000},
                 "60000/1001",
                 false},
        RateCase{"not_ntsc", {"--fps", "23.98"}, {0.0, 1 / 23.98, 2 / 23.98, 3 / 23.98}, "1199/50", false},
        RateCase{"reduced", {"--fps", "50/2"}, {0.0, 0.04, 0.08, 0.12}, "25", false}),
    [](const auto& p) { return std::string(p.param.name); });

// glTF holds seconds from 0 as 32-bit floats: frames below 0 are shifted to
// 0, and frames whose time would land on another frame are refused up front.
struct ShiftCase {
    const char* name;
    // Written into the file names, from which the program has to read the numbers back, negative
    // ones included.
    std::vector<long> frames;  // written as shot.%04d.rpf
    std::vector<std::string> args;
    int exit_code;
    std::vector<double> seconds;  // the glTF's key times
    // Checks that shifting touches the glTF alone: in the shifted cases the .chan still has the
    // numbers the files carry.
    std::vector<double> chan;     // the .chan's frame column
    std::string message;
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class GltfTimes : public ExportTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(GltfTimes, KeepEveryFrameOrAreRefusedBeforeTheImport) {
    const ShiftCase& c = GetParam();
    const fs::path seq = dir_ / "seq", gltf = dir_ / "cam.gltf", chan = dir_ / "cam.chan";
    fs::create_directories(seq);
    for (const long n : c.frames) {
        char name[64];
        // The width of four includes the sign, so frame -3 becomes shot.-003.rpf.
        std::snprintf(name, sizeof name, "shot.%04ld.rpf", n);
        rpfwriter::FrameDesc desc;
        desc.camera_to_world = rpfwriter::kIdentity;
        rpfwriter::WriteRpfFile(seq / name, desc);
    }
    std::vector<std::string> args{"import", P(seq), "--format", "summary", "--export", P(gltf), "--export", P(chan)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    if (c.exit_code != 0) {
        EXPECT_FALSE(fs::exists(gltf));
        EXPECT_FALSE(fs::exists(chan));
        // The summary's keyframe section is missing, so the refusal came before the frames were
        // imported and not while the glTF was being written.
        EXPECT_THAT(r.out, Not(HasSubstr("Keyframes")));  // refused before the import
        return;
    }
    std::vector<float> expected;
    for (const double t : c.seconds) expected.push_back(static_cast<float>(t));
    // Compared as vectors of floats, so the number of keys has to agree along with each value.
    EXPECT_EQ(ReadGltf(gltf).times, expected);
    std::vector<double> frames;
    for (const std::string& line : Lines(Slurp(chan))) frames.push_back(Numbers(line)[0]);
    EXPECT_EQ(frames, c.chan);
}

// At 1250000 s neighbouring 32-bit floats are 0.125 s apart, three frames at 24 fps. Frame
// 30000001 belongs at 1250000.04 s and would be rounded to 1250000 s, the time of frame 30000000.
// Shifted to zero the same two frames sit at 0 and 2/24 s, which keeps the gap between them.
// Frames below 0 are shifted without the option: -3 moves to 0 s and the others with it.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, GltfTimes,
    ::testing::Values(
        ShiftCase{"below_zero",
                  {-3, -2, -1, 0},
                  {},
                  0,
                  {0.0, 1.0 / 24, 2.0 / 24, 3.0 / 24},
                  {-3, -2, -1, 0},
                  "glTF 2.0, 4 keys at 24 fps, frame -3 at 0 s (every key later by 3 frames)"},
        ShiftCase{"shifted_to_zero",
                  {1001, 1002, 1003},
                  {"--shift-to-zero", "--fps", "25"},
                  0,
                  {0.0, 0.04, 0.08},
                  {1001, 1002, 1003},
                  "frame 1001 at 0 s (every key earlier by 1001 frames)"},
        ShiftCase{"on_their_numbers",
                  {1001, 1002},
                  {},
                  0,
                  {1001.0 / 24, 1002.0 / 24},
                  {1001, 1002},
                  "glTF 2.0, 2 keys at 24 fps, render lens"},
        ShiftCase{"large_numbers",
                  {30000001, 30000003},
                  {},
                  2,
                  {},
                  {},
                  "the glTF cannot keep frame 30000001 at 24 fps: its key time as a 32-bit float, 1250000 s, is "
                  "frame 30000000's; --shift-to-zero keys the first frame at 0 s"},
        ShiftCase{"the_largest_number", {2147483647}, {}, 2, {}, {}, "cannot keep frame 2147483647 at 24 fps"},
        ShiftCase{"large_numbers_shifted",
                  {30000001, 30000003},
                  {"--shift-to-zero"},
                  0,
                  {0.0, 2.0 / 24},
                  {30000001, 30000003},
                  "frame 30000001 at 0 s"}),
    [](const auto& p) { return std::string(p.param.name); });

// A .chan has frame numbers and no seconds, so the option would have nothing to act on. It is
// refused as a usage error instead of being passed over.
TEST_F(ExportTest, ShiftToZeroNeedsAGltf) {
    const Result r = Run({"import", P(Known()), "--export", P(dir_ / "cam.chan"), "--shift-to-zero"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, HasSubstr("--shift-to-zero shifts glTF key times: it needs a .gltf or .glb export"));
}

// --lens auto: the render's lens when the frames hold one, else the module's,
// and one notice that says which and why.
TEST_F(ExportTest, TheDefaultLensIsTheRendersWhereTheFramesHoldOne) {
    const fs::path chan = dir_ / "cam.chan";
    // No --lens and no size are given: the composition takes the frames' 64 x 48, which is why the
    // angles here differ from those of the 1920 x 1080 tests.
    Result r = Run({"import", P(Known()), "--format", "summary", "--export", P(chan)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 60° across 64 x 48 frames: 2·atan(tan 30° · 48 / 64).
    for (const std::string& line : Lines(Slurp(chan))) EXPECT_NEAR(Numbers(line)[7], 46.826449, 1e-5);
    EXPECT_THAT(r.err, HasSubstr("notice: the exports carry the render's lens, 60.000 degrees across, from the frames' "
                                 "camera blocks; the host camera's zoom gives 54.435 degrees (--lens module exports "
                                 "that)\n"));
    EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;  // that notice and the "wrote" line

    std::vector<rpfwriter::Matrix4> cameras;
    for (const KnownFrame& f : KnownFrames()) cameras.push_back(f.camera_to_world);
    // The same poses with projection type 1 on all four frames, so none holds a lens and the
    // choice falls to the module's. The run writes over the first .chan, so the angles read next
    // can come only from the second lens.
    const fs::path other = Frames("other", cameras, {60.0}, {1, 1, 1, 1});
    r = Run({"import", P(other), "--format", "summary", "--export", P(chan)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // 54.435° across 64 x 48.
    for (const std::string& line : Lines(Slurp(chan))) EXPECT_NEAR(Numbers(line)[7], 42.186726, 1e-5);
    EXPECT_THAT(r.err, HasSubstr("notice: the exports carry the module's lens, 54.435 degrees across the composition: "
                                 "frame 0 has projection type 1, which is not perspective\n"));
    EXPECT_THAT(r.err, HasSubstr("wrote " + P(chan) +
                                 ": Nuke .chan, 4 keys on frames 0 to 3, module lens 54.435\u00b0 "
                                 "across\n"));
}

// ---- Quiet, strict, version ----

TEST_F(ExportTest, QuietLeavesOutNoticesAndWroteLinesButNotWarnings) {
    const fs::path seq = Known();
    // The missing file brings a warning, while the assumed rate and the "wrote" line would be
    // notices. One line left on standard error shows that --quiet tells the two kinds apart.
    fs::remove(seq / "frame_0001.rpf");
    std::vector<std::string> args{"import"};
    for (int i = 0; i < 4; ++i) args.push_back(P(seq / ("frame_000" + std::to_string(i) + ".rpf")));
    args.insert(args.end(), {"--format", "summary", "--export", P(dir_ / "cam.gltf"), "--quiet"});
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "cam.gltf"));
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_THAT(lines[0], HasSubstr("warning: frame 1: no such file"));
}

// The int64 values of the first `name` array record of a binary FBX file.
std::vector<std::int64_t> FbxLongs(const std::string& bytes, const std::string& name) {
    // A binary FBX record holds its name after a length byte, and the first property starts with
    // its type code, 'l' for an array of 64-bit integers. Searching for all three, "\x07KeyTimel"
    // for KeyTime, avoids a match inside a longer name.
    const std::string at = std::string(1, static_cast<char>(name.size())) + name + "l";
    const std::size_t where = bytes.find(at);
    // An absent record gives an empty vector, which fails the caller's comparison without reading
    // past the data.
    if (where == std::string::npos) return {};
    const std::size_t data = where + at.size();
    // The array starts with three 32-bit fields: the number of elements, the encoding and the byte
    // length. The values follow after those 12 bytes. They are copied as they are, so this reads
    // arrays stored without compression.
    std::vector<std::int64_t> out(Le32(bytes, data));
    std::memcpy(out.data(), bytes.data() + data + 12, out.size() * 8);  // little-endian on every target
    return out;
}

// FBX keys FBX time and USD the time codes of the render's frame numbers: a
// folder numbered from 1001 with a hole at 1003, at 24000/1001.
TEST_F(ExportTest, FbxAndUsdKeyOnTheRenderFramesAtTheExactRate) {
    // Five numbers from 1001 less the hole leave 1001, 1002, 1004 and 1005, which is why the
    // messages below speak of 4 keys on frames 1001 to 1005.
    const fs::path seq = Sample("from1001", {"--frames", "5", "--first", "1001", "--drop", "1003"});
    const fs::path fbx = dir_ / "cam.fbx", usda = dir_ / "cam.usda", usdz = dir_ / "cam.usdz";
    const Result r = Run({"import", P(seq), "--fps", "24000/1001", "--format", "summary", "--export", P(fbx),
                          "--export", P(usda), "--export", P(usdz)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("wrote " + P(fbx) + ": FBX 7.4 binary, 4 keys on frames 1001 to 1005 at 24000/1001 fps"));
    EXPECT_THAT(r.err,
                HasSubstr("wrote " + P(usda) + ": USD text, 4 keys on time codes 1001 to 1005 at 24000/1001 fps"));
    EXPECT_THAT(r.err, HasSubstr("wrote " + P(usdz) + ": USD package (text), 4 keys on time codes 1001 to 1005"));
    // frame x 1001 / 24000 x 46186158000, rounded.
    EXPECT_EQ(FbxLongs(Slurp(fbx), "KeyTime"),
              (std::vector<std::int64_t>{1928274020923, 1930200368597, 1934053063943, 1935979411616}));
    const std::string text = Slurp(usda);
    for (const char* line : {"timeCodesPerSecond = 23.976023976023978\n", "framesPerSecond = 23.976023976023978\n",
                             "startTimeCode = 1001\n", "endTimeCode = 1005\n", "metersPerUnit = 0.01\n"})
        EXPECT_THAT(text, HasSubstr(line));
    std::vector<double> codes;
    // Cuts out the block from the attribute's name to its closing brace, so the time samples of
    // other attributes are not counted. Within it a key's line has the form "1001: (x, y, z)", and
    // the number before the colon is the time code.
    const std::size_t from = text.find("xformOp:translate.timeSamples");
    for (const std::string& line : Lines(text.substr(from, text.find('}', from) - from)))
        if (line.find(": (") != std::string::npos) codes.push_back(Numbers(line.substr(0, line.find(':')))[0]);
    // The hole stays without a key, and the codes are frame numbers and not seconds.
    EXPECT_EQ(codes, (std::vector<double>{1001, 1002, 1004, 1005}));
}

TEST_F(ExportTest, AnFbxTimePast64BitsWritesNoExport) {
    // 0.001 fps: frame 300000 is 3e8 s, past FBX's 2e8.
    const fs::path seq = Sample("slow", {"--frames", "2", "--first", "300000"});
    const fs::path fbx = dir_ / "cam.fbx", usda = dir_ / "cam.usda";
    // The USD file could hold the frame, as its time codes are frame numbers. It is asked for
    // together with the FBX to show that one export that cannot be made holds back the others.
    const Result r = Run(
        {"import", P(seq), "--fps", "1/1000", "--format", "summary", "--export", P(fbx), "--export", P(usda)});
    EXPECT_EQ(r.exit_code, 1);
    // Frame 300000 at 0.001 fps times 46186158000 units a second is about 1.4e19, past the 9.2e18
    // a signed 64-bit integer can hold.
    EXPECT_THAT(r.err, HasSubstr("no export written (" + P(fbx) + "): frame 300000's time does not fit FBX's"));
    EXPECT_THAT(r.err, HasSubstr("nothing written"));
    EXPECT_FALSE(fs::exists(fbx));
    EXPECT_FALSE(fs::exists(usda));
}

TEST_F(ExportTest, StrictRefusesTheExportsWhenAFrameGotNoKeys) {
    const fs::path seq = Known();
    std::vector<std::string> args{"import"};
    for (int i = 0; i < 4; ++i) args.push_back(P(seq / ("frame_000" + std::to_string(i) + ".rpf")));
    // The argument list is built once and used for both runs, so the files on disk are the one
    // thing that changes between them.
    args.insert(args.end(), {"--format", "summary", "--export", P(dir_ / "cam.gltf"), "--export", P(dir_ / "cam.chan"),
                             "--strict"});

    Result r = Run(args);  // every frame keyed: as without --strict
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "cam.gltf"));
    // The first run's exports have to go, or the final look at the folder could not tell them from
    // files written by the second.
    fs::remove(dir_ / "cam.gltf");
    fs::remove(dir_ / "cam.chan");

    fs::remove(seq / "frame_0001.rpf");
    fs::remove(seq / "frame_0002.rpf");
    r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    // The message names the first frame without keys and counts the others, here frame 2.
    EXPECT_THAT(r.err, HasSubstr("error: --strict: frame 1 is missing or does not open: " + P(seq / "frame_0001.rpf") +
                                 " (and 1 more); no export written"));
    // The import itself went through and its summary is printed; --strict stops the exports and
    // sets the exit code.
    EXPECT_THAT(r.out, HasSubstr("Footage: 4 files, 2 missing"));
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{".run", "known"}));
}

TEST_F(ExportTest, VersionNamesTheProgramAndTheModule) {
    // No sequence is given: the option works on its own and prints one line for the program and
    // one for the module it would load.
    const Result r = Run({"--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "camlift-host 1.0.0");
#ifdef _WIN32
    EXPECT_THAT(lines[1], HasSubstr("camlift.dll: version 1.0.0.0, plug-in version 1.0"));
#else
    // The version in the module is read in addition to the program's own, so a module left over
    // from another build can be told by its build id, 40 hex digits.
    EXPECT_THAT(lines[1],
                MatchesRegex(".*/camlift\\.so: version 1\\.0\\.0, plug-in version 1\\.0, build id [0-9a-f]{40}"));
    // A shared library that is no Camlift module carries no record.
    const Result other = Run({"--module", P(ExecutableDir() / "libcamlift_maker.so"), "--version"});
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_THAT(other.out, HasSubstr("libcamlift_maker.so: no version record, build id "));
#endif
    const Result missing = Run({"--module", P(dir_ / "none.so"), "--version"});
    // A module path that does not exist is a mistake in the arguments, so the exit code is 2,
    // unlike that of a library which merely has no record.
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_THAT(missing.err, HasSubstr("no such file: module " + P(dir_ / "none.so")));
}

// ---- inspect ----

TEST_F(ExportTest, InspectShowsNoCameraBlockInPlainRlaFromOpenImageIo) {
#ifdef _WIN32
    GTEST_SKIP() << "OpenImageIO's oiiotool runs in the native build only";
#else
    fs::path oiiotool;
    const char* path = std::getenv("PATH");
    // An unset PATH is null, which a string must not be made from, so it is taken as an empty
    // list.
    std::istringstream dirs(path ? path : "");
    // Searches the folders in order and stops at the first that has the tool, as a shell would.
    for (std::string d; oiiotool.empty() && std::getline(dirs, d, ':');)
        if (fs::exists(fs::path(d) / "oiiotool")) oiiotool = fs::path(d) / "oiiotool";
    // A missing tool fails the test and does not skip it, so a build machine without it cannot
    // pass unnoticed.
    ASSERT_FALSE(oiiotool.empty()) << "oiiotool (Debian package openimageio-tools) is not on PATH";
    for (const char* depth : {"uint8", "uint16"}) {
        SCOPED_TRACE(depth);
        const fs::path rla = dir_ / (std::string("plain-") + depth + ".rla");
        const Result made = RunProgram(oiiotool, {"--pattern", "checker", "64x48", "3", "-d", depth, "-o", P(rla)},
                                       dir_ / ".run");
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const Result r = Run({"inspect", P(rla)});
        // The exit code reports the refusal, while standard output still has to describe the
        // header, with the reason why there is no camera block.
        EXPECT_EQ(r.exit_code, 1);  // the module's reader refuses it
        EXPECT_THAT(r.out, HasSubstr("(names no render information)"));
        EXPECT_THAT(r.out, HasSubstr("camera block:    none: the program text names no render information"));
        EXPECT_THAT(r.out, Not(HasSubstr("projection")));
        EXPECT_THAT(r.out, Not(HasSubstr("field of view")));
    }
#endif
}

TEST_F(ExportTest, InspectShowsAProjectionWithoutAFieldOfView) {
    std::vector<rpfwriter::Matrix4> cameras;
    for (const KnownFrame& f : KnownFrames()) cameras.push_back(f.camera_to_world);
    // Two reasons for having no field of view, one a frame: a perspective projection whose kx is
    // far below a pixel, and type 3 with a kx that would be good, 32 / tan 30° = 55.4256.
    const fs::path seq = Frames("seq", {cameras[0], cameras[1]}, {179.9999, 60.0}, {0, 3});
    const Result r = Run({"inspect", "--verbose", P(seq / "frame_0000.rpf"), P(seq / "frame_0001.rpf")});
    // Both frames can be read, so inspect succeeds; a missing field of view is something it shows
    // and no failure.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("field of view:   none: kx is not a finite scale of at least one pixel"));
    EXPECT_THAT(r.out, HasSubstr("projection:      type 3, kx 55.4256"));
    EXPECT_THAT(r.out, HasSubstr("field of view:   none: projection type 3 is not perspective (0)"));
}

}  // namespace
}  // namespace tools_test
