// camlift-host loses nothing and claims no false success: one table of
// commands, each with the files before, the files after (byte for byte where
// they must be untouched), the exit code and the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "host_program.h"
#include "rpfwriter/rpf_writer.h"
#include "support/readers_setting.h"

#ifndef _WIN32
#    include <fcntl.h>
#    include <signal.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr double kPi = 3.141592653589793;

// The test body skips the rows of the other platform at run time, so every row is still compiled
// everywhere. That is why the FIFO calls inside the setups sit behind #ifndef _WIN32 although
// their rows are already marked Posix.
enum class Where { Both, Posix, Windows };

// What a row's folder holds before the command.
using Setup = std::function<void(const fs::path& dir)>;
// Checks beyond the files, on the row's folder and the run.
using Check = std::function<void(const fs::path& dir, const Result& r)>;

// Rows are written as positional aggregates, so the order of the members is part of the table: a
// member inserted in the middle shifts every row. The trailing members have defaults, and a row
// that needs a late one spells out those before it, as in {}, {}, nullptr, true for a full stdout.
struct Row {
    // It also becomes the GoogleTest parameter name, so it has to be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    Where where;
    Setup before;
    std::vector<std::string> args;  // "@" is the row's folder
    // The signal rows expect 128 plus the signal's number: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    int exit_code;
    // Searched for as a substring after "@" is expanded, so a row may quote just the part it cares
    // about. When it is empty, stderr is only checked for the word "error"; warnings may still
    // appear there.
    std::string message;                      // on stderr; empty: no error
    // Names are relative to the row's folder. The bytes are taken after the setup and before the
    // command, so the setup has to create the files.
    std::vector<std::string> untouched = {};  // compared byte for byte with before
    std::vector<std::string> absent = {};
    // Runs last, after the exit code, the message and the files have been checked; null means
    // there is nothing more to look at.
    Check after = nullptr;
    // Looked at only when no signal is set, since the test body tries the signal branch first.
    bool stdout_full = false;  // stdout is /dev/full
    // POSIX: sent once a temporary output exists (a FIFO among the outputs
    // holds the run there); the system's temporary folder is the row's tmp/.
    int signal = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failing parameter would be printed as raw bytes instead of by name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A camera-to-world of field 0 as the frame stores it, as raw float bits.
std::array<std::uint32_t, 12> Bits(const std::array<float, 12>& rows) {
    std::array<std::uint32_t, 12> bits{};
    // Copying the bytes is the well-defined way to see a float's representation: 1.0f comes out as
    // 0x3F800000. A conversion by value would round to an integer and lose the shear of 0.5.
    std::memcpy(bits.data(), rows.data(), sizeof bits);
    return bits;
}

// Four frames of a camera at rest at (0, -10, 0) in dir/name; `odd` replaces
// the stored rotation rows of one frame; the files are named stem + number.
void Frames(const fs::path& dir, const std::string& name, int odd_frame = -1, const std::array<float, 9>& odd = {},
            const std::string& stem = "frame_") {
    fs::create_directories(dir / name);
    for (int i = 0; i < 4; ++i) {
        // A fresh description for each frame keeps the transform bits of the odd frame from
        // carrying over to the ones after it.
        rpfwriter::FrameDesc desc;
        desc.camera_to_world = rpfwriter::kIdentity;
        // Element 13 is the y of the translation, in the fourth row of a 4 x 4 matrix with rows of
        // four. In the twelve-float form below there are rows of three, so the same y is element
        // 10.
        desc.camera_to_world[13] = -10.0;
        // Frames are numbered 0 to 3, so the default of -1 matches none and all four stay plain.
        if (i == odd_frame) {
            // Zeroed first, because only the nine rotation values and the y of the position are
            // filled in; x and z of the position stay 0.
            std::array<float, 12> rows{};
            for (std::size_t k = 0; k < 9; ++k) rows[k] = odd[k];
            rows[10] = -10.0f;
            desc.transform_bits = Bits(rows);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%04d.rpf", i);
        rpfwriter::WriteRpfFile(dir / name / (stem + number), desc);
    }
}

// A function of its own because the table needs something callable with the folder alone: Frames'
// default arguments are lost when it is stored in a std::function.
void Seq(const fs::path& dir) { Frames(dir, "seq"); }

// Each text line gives one entry, cut off at the first word that is no number, so a line of plain
// text still counts but is empty. A file that cannot be opened gives no lines at all, which makes
// the callers' size checks fail rather than pass.
std::vector<std::vector<double>> ChanLines(const fs::path& file) {
    std::vector<std::vector<double>> lines;
    std::istringstream in(Slurp(file));
    for (std::string line; std::getline(in, line);) {
        std::vector<double> numbers;
        std::istringstream words(line);
        for (double v; words >> v;) numbers.push_back(v);
        lines.push_back(numbers);
    }
    return lines;
}

// The renderer-world view and up of a .chan line (rotation order ZXY:
// R = Ry·Rx·Rz, export world Y up = renderer (x, z, -y)).
struct ViewUp {
    std::array<double, 3> view, up;
};
// Builds the camera's rotation from the three angles at positions 4 to 6, so the line must hold at
// least seven numbers. Comparing directions instead of angles keeps the checks independent of
// which of several equal angle triples was written. The camera at rest, with angles (-90, 0, 0),
// gives view (0, 0, -1) and up (0, 1, 0).
ViewUp RendererViewUp(const std::vector<double>& line) {
    const double rx = line[4] * kPi / 180, ry = line[5] * kPi / 180, rz = line[6] * kPi / 180;
    using M = std::array<std::array<double, 3>, 3>;
    auto mul = [](const M& a, const M& b) {
        // The braces zero the result, which the loops below rely on because they only add to it.
        M c{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
        return c;
    };
    const M x{{{1, 0, 0}, {0, std::cos(rx), -std::sin(rx)}, {0, std::sin(rx), std::cos(rx)}}};
    const M y{{{std::cos(ry), 0, std::sin(ry)}, {0, 1, 0}, {-std::sin(ry), 0, std::cos(ry)}}};
    const M z{{{std::cos(rz), -std::sin(rz), 0}, {std::sin(rz), std::cos(rz), 0}, {0, 0, 1}}};
    // The matrices act on column vectors, so the rightmost is applied first: the turn about Z,
    // then X, then Y.
    const M r = mul(mul(y, x), z);
    // Undoes the export's change of axes: export (x, z, -y) goes back to (x, y, z). The export's
    // up axis (0, 1, 0) thus becomes the renderer's (0, 0, 1).
    auto to_renderer = [](double ex, double ey, double ez) { return std::array<double, 3>{ex, -ez, ey}; };
    // The camera looks along its own -Z and has +Y up, so the view is the negated third column and
    // the up vector the second one.
    return {to_renderer(-r[0][2], -r[1][2], -r[2][2]), to_renderer(r[0][1], r[1][1], r[2][1])};
}

void ExpectNear(const std::array<double, 3>& got, const std::array<double, 3>& want) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "component " << k;
}

// Serves two purposes in the test: while a signal row runs, a first hit shows that an output has
// been started, and after each row that was run the list has to be empty. Only names of entries
// below dir are compared, so the name of dir itself never counts.
std::vector<std::string> TemporariesIn(const fs::path& dir) {
    std::vector<std::string> found;
    // rfind with start position 0 can match only at the beginning, which makes this a test for the
    // prefix.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().rfind(".camlift-", 0) == 0) found.push_back(e.path().string());
    return found;
}

// 250 letters and the five characters of ".chan" sit exactly on the limit. The row that must be
// refused puts one more 'c' in front, which makes 256.
const std::string kLongName = std::string(250, 'c') + ".chan";  // 255 bytes

// Four frames of which frame 2 ends inside its header: the import stops there.
void SeqCutAtTwo(const fs::path& dir) {
    // Frames 0 and 1 stay whole and come before the damage, so a partial import has exactly those
    // two to write; frame 3 is good but lies beyond the point where the import stops.
    Seq(dir);
    const fs::path cut = dir / "seq" / "frame_0002.rpf";
    std::string bytes = Slurp(cut);
    bytes.resize(100);
    Spit(cut, bytes);
}

// The camera of an earlier, good run.
const std::string kGoodCamera = "1001 0 0 0 0 0 0 40\n1002 0 0 0 0 0 0 40\n";

// Opening a FIFO for writing blocks until somebody opens it for reading, which lets a row hold the
// program in the middle of its outputs. The ASSERT leaves only this helper, not the setup that
// called it.
void Fifo(const fs::path& path) {
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
#else
    (void)path;
#endif
}

// Builds the whole table. Among these rows exit code 2 goes with clashing paths, an overlong name,
// a missing folder, a module that cannot be loaded and an unforced repeat of sample; 1 goes with a
// failed import, a read-only target, --strict and a full stdout. Where a message lists several
// outputs, the order is report, plot, exports, whatever the order on the command line.
std::vector<Row> Rows() {
    return {
        // A failed rerun keeps the good camera of the run before it.
        {"failed_import_keeps_every_output",
         Where::Both,
         [](const fs::path& dir) {
             // Two of the outputs exist beforehand and new.svg does not, so the row covers both
             // halves of the promise: old files keep their bytes and new ones are not created.
             SeqCutAtTwo(dir);
             Spit(dir / "cut.chan", kGoodCamera);
             Spit(dir / "rep.txt", "an earlier report\n");
         },
         {"import", "@/seq", "--output", "@/rep.txt", "--export", "@/cut.chan", "--plot", "@/new.svg"},
         1,
         "nothing written: @/rep.txt, @/new.svg, @/cut.chan are left as before (the import failed; --partial "
         "writes what was keyed)",
         {"cut.chan", "rep.txt"},
         {"new.svg"}},
        {"no_camera_keeps_the_report",
         Where::Both,
         [](const fs::path& dir) {
             // The only frame is refused, so nothing is keyed at all, unlike the cut sequence,
             // where two frames are read before the import stops.
             fs::create_directories(dir / "seq");
             rpfwriter::FrameDesc desc;
             desc.storage_type = 1;  // the reader refuses it: no camera
             rpfwriter::WriteRpfFile(dir / "seq" / "frame_0000.rpf", desc);
             Spit(dir / "rep.txt", "an earlier report\n");
         },
         {"import", "@/seq", "--output", "@/rep.txt"},
         1,
         "nothing written: @/rep.txt is left as before",
         {"rep.txt"}},
        {"failed_import_partial",
         Where::Both,
         [](const fs::path& dir) {
             SeqCutAtTwo(dir);
             Spit(dir / "cut.chan", kGoodCamera);
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cut.chan", "--partial"},
         1,
         "warning: --partial: the import failed; @/cut.chan holds only what was keyed before it stopped",
         {},
         {},
         [](const fs::path& dir, const Result&) {
             // The earlier camera held frames 1001 and 1002. Finding exactly 0 and 1 shows that
             // the file was replaced and not appended to.
             std::vector<double> frames;
             for (const auto& line : ChanLines(dir / "cut.chan")) frames.push_back(line[0]);
             EXPECT_EQ(frames, (std::vector<double>{0, 1}));
         }},
        // Names under /proc and /dev go through the same checks as any other.
        {"proc_path_names_an_input",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--output", "/proc/self/root@/seq/frame_0002.rpf"},
         2,
         "--output /proc/self/root@/seq/frame_0002.rpf is frame 2 of the footage",
         {"seq/frame_0002.rpf"}},
        {"proc_path_read_only",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             // The contents have to be written before the mode changes, since a file without write
             // permission may refuse to be opened for writing.
             Spit(dir / "ro.chan", "kept\n");
             fs::permissions(dir / "ro.chan", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         {"import", "@/seq", "--export", "/proc/self/root@/ro.chan"},
         1,
         "is read-only: it is left as it is (--force replaces it)",
         {"ro.chan"}},
        {"proc_paths_on_one_file",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--export", "/proc/self/root@/a.chan", "--plot", "@/a.chan"},
         2,
         "are the same file",
         {},
         {"a.chan"}},
        {"proc_path_new_file",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--format", "summary", "--export", "/proc/self/root@/new.chan"},
         0,
         "",
         {},
         {},
         [](const fs::path& dir, const Result&) { EXPECT_EQ(ChanLines(dir / "new.chan").size(), 4u); }},
        {"report_and_plot_on_one_stream",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--output", "/dev/stdout", "--plot", "/dev/fd/1"},
         2,
         "--output /dev/stdout and --plot /dev/fd/1 are the same file"},
        {"plot_on_the_report_stream",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--plot", "/dev/stdout"},
         2,
         "--plot /dev/stdout is where stdout goes, which takes the report"},
        {"report_to_dev_stdout_and_null",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--format", "summary", "--output", "/dev/stdout", "--plot", "/dev/null"},
         0,
         "",
         {},
         {},
         [](const fs::path&, const Result& r) { EXPECT_THAT(r.out, HasSubstr("4 keyed frames")); }},
        // New files are told apart by the folder they land in, not by their text.
        {"new_files_through_a_symlinked_folder",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             fs::create_directories(dir / "out" / "real");
             // A relative link target is resolved from the folder the link is in, so "real" means
             // out/real. Neither r.txt exists yet, so there is no file whose identity could be
             // compared.
             fs::create_directory_symlink("real", dir / "out" / "link");
         },
         {"import", "@/seq", "--output", "@/out/real/r.txt", "--plot", "@/out/link/r.txt"},
         2,
         "--output @/out/real/r.txt and --plot @/out/link/r.txt are the same file",
         {},
         {"out/real/r.txt"}},
        {"new_files_through_dot_dot",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             // The folder has to exist, because a POSIX system walks through sub before it follows
             // "..".
             fs::create_directories(dir / "sub");
         },
         {"import", "@/seq", "--output", "@/sub/../x", "--plot", "@/x"},
         2,
         "--output @/sub/../x and --plot @/x are the same file",
         {},
         {"x"}},
        {"new_names_differing_in_case_through_dot_dot",
         Where::Windows,
         [](const fs::path& dir) {
             Seq(dir);
             fs::create_directories(dir / "sub");
         },
         {"import", "@/seq", "--export", "@/sub/../Cam.chan", "--export", "@/cam.CHAN"},
         2,
         "are the same file",
         {},
         {"cam.chan"}},
        // The Windows null device, under both of its names, takes what it is given.
        {"reserved_device_names",
         Where::Windows,
         Seq,
         {"import", "@/seq", "--format", "summary", "--output", "NUL", "--export", "NUL.chan"},
         0,
         "",
         {},
         {"NUL.chan"}},
        // Only an output with more than one link, or an input that is a symlink,
        // is looked for among the inputs on disk: both are still found.
        {"output_is_a_hard_link_of_an_input",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             // The alias shares neither folder nor name with the frame, so only the identity of
             // the file on disk can tell that writing it would destroy frame 2.
             fs::create_hard_link(dir / "seq" / "frame_0002.rpf", dir / "alias.chan");
         },
         {"import", "@/seq", "--export", "@/alias.chan"},
         2,
         "--export @/alias.chan is frame 2 of the footage",
         {"seq/frame_0002.rpf"}},
        {"input_is_a_symlink_to_an_output",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             // The real file moves out of the sequence and a link takes its place, so frame 2 is
             // read from kept.rpf. The link's target starts with ".." because it is resolved from
             // inside seq/.
             fs::rename(dir / "seq" / "frame_0002.rpf", dir / "kept.rpf");
             fs::create_symlink(fs::path("..") / "kept.rpf", dir / "seq" / "frame_0002.rpf");
         },
         {"import", "@/seq", "--output", "@/kept.rpf"},
         2,
         "--output @/kept.rpf is frame 2 of the footage",
         {"kept.rpf"}},
        // Stopped while the outputs wait on a FIFO: the temporary outputs and
        // the private links of a non-UTF-8 folder go with the run.
        {"interrupted",
         Where::Posix,
         [](const fs::path& dir) {
             // The byte 0xFF never occurs in UTF-8, so no decoding of this folder name can
             // succeed.
             Frames(dir, "bad\xFF");
             Spit(dir / "cam.chan", kGoodCamera);
             // Nobody reads this FIFO, so the run stays blocked on the plot while the camera is
             // still a temporary file. That is the moment the signal is meant to hit.
             Fifo(dir / "plot.fifo");
         },
         {"import", "@/bad\xFF", "--export", "@/cam.chan", "--plot", "@/plot.fifo"},
         130,
         "",
         {"cam.chan"},
         {},
         nullptr,
         false,
         SIGINT},
        {"terminated",
         Where::Posix,
         [](const fs::path& dir) {
             // Here cam.chan does not exist beforehand, where the row above has an earlier one: an
             // interrupted run must neither replace a camera nor leave a new one behind.
             Seq(dir);
             Fifo(dir / "plot.fifo");
         },
         {"import", "@/seq", "--export", "@/cam.chan", "--plot", "@/plot.fifo"},
         143,
         "",
         {},
         {"cam.chan"},
         nullptr,
         false,
         SIGTERM},
        {"stdout_write_error",
         Where::Posix,
         Seq,
         {"import", "@/seq", "--format", "json"},
         1,
         "cannot write the standard output: No space left on device",
         {},
         {},
         nullptr,
         true},
        {"stdout_write_error_of_inspect",
         Where::Posix,
         Seq,
         {"inspect", "@/seq"},
         1,
         "cannot write the standard output: No space left on device",
         {},
         {},
         nullptr,
         true},
        {"stdout_write_error_of_sample",
         Where::Posix,
         nullptr,
         {"sample", "@/new", "--frames", "2"},
         1,
         "cannot write the standard output: No space left on device",
         {},
         {},
         nullptr,
         true},
        {"same_path",
         Where::Both,
         Seq,
         {"import", "@/seq", "--output", "@/both.out", "--plot", "@/both.out"},
         2,
         "--output @/both.out and --plot @/both.out are the same file",
         {},
         {"both.out"}},
        {"report_and_export_on_one_file",
         Where::Both,
         Seq,
         {"import", "@/seq", "--output", "@/cam.chan", "--export", "@/cam.chan"},
         2,
         "are the same file",
         {},
         {"cam.chan"}},
        {"hard_link",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             Spit(dir / "rep.txt", "an earlier report\n");
             // Both names lead to the same bytes, so both are listed as untouched; a check by path
             // text alone would see two different files.
             fs::create_hard_link(dir / "rep.txt", dir / "alias.svg");
         },
         {"import", "@/seq", "--output", "@/rep.txt", "--plot", "@/alias.svg"},
         2,
         "--output @/rep.txt and --plot @/alias.svg are the same file",
         {"rep.txt", "alias.svg"}},
        {"names_differing_in_case",
         Where::Windows,
         Seq,
         {"import", "@/seq", "--export", "@/cam.chan", "--export", "@/CAM.chan"},
         2,
         "--export @/cam.chan and --export @/CAM.chan are the same file",
         {},
         {"cam.chan"}},
        {"output_names_an_input",
         Where::Both,
         Seq,
         {"import", "@/seq", "--output", "@/seq/frame_0002.rpf"},
         2,
         "--output @/seq/frame_0002.rpf is frame 2 of the footage",
         {"seq/frame_0002.rpf"}},
        {"failure_after_outputs_were_named",
         Where::Both,
         [](const fs::path& dir) {
             fs::create_directories(dir / "seq");
             rpfwriter::FrameDesc desc;
             desc.storage_type = 1;  // the reader refuses it: no camera
             rpfwriter::WriteRpfFile(dir / "seq" / "frame_0000.rpf", desc);
             Spit(dir / "rep.txt", "an earlier report\n");
             Spit(dir / "cam.chan", "an earlier camera\n");
         },
         {"import", "@/seq", "--output", "@/rep.txt", "--plot", "@/new.svg", "--export", "@/cam.chan"},
         1,
         "nothing written: @/rep.txt, @/new.svg, @/cam.chan are left as before",
         {"rep.txt", "cam.chan"},
         {"new.svg"}},
        {"module_that_does_not_load",
         Where::Both,
         [](const fs::path& dir) {
             // A frame file stands in for the module. It exists and can be read but is no shared
             // library, so the failure comes from loading it and not from a missing path.
             Seq(dir);
             Spit(dir / "rep.txt", "an earlier report\n");
         },
         {"--module", "@/seq/frame_0000.rpf", "import", "@/seq", "--output", "@/rep.txt", "--plot", "@/new.svg"},
         2,
         "cannot load the module",
         {"rep.txt"},
         {"new.svg"}},
        {"output_is_the_module",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             // The contents could not be loaded either, yet the message expected is the one about
             // the clash of paths, not the one about loading.
             Spit(dir / "module.bin", "not a module\n");
         },
         {"--module", "@/module.bin", "import", "@/seq", "--output", "@/module.bin"},
         2,
         "--output @/module.bin is @/module.bin: an output may not replace an input",
         {"module.bin"}},
        {"read_only_target",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             Spit(dir / "ro.chan", "kept\n");
             fs::permissions(dir / "ro.chan", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         {"import", "@/seq", "--export", "@/ro.chan", "--plot", "@/new.svg"},
         1,
         "--export @/ro.chan is read-only: it is left as it is (--force replaces it)",
         {"ro.chan"},
         {"new.svg"}},
        {"read_only_target_forced",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             Spit(dir / "ro.chan", "kept\n");
             fs::permissions(dir / "ro.chan", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/ro.chan", "--force"},
         0,
         "",
         {},
         {},
         [](const fs::path& dir, const Result&) {
             // The old contents, "kept", would count as a single line without numbers, so four
             // lines show that the new camera is in place.
             EXPECT_EQ(ChanLines(dir / "ro.chan").size(), 4u);
             // Still read-only: --force replaces the contents, not the mode.
             const fs::perms perms = fs::status(dir / "ro.chan").permissions();
             EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);
         }},
        {"symlinked_target",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             fs::create_directories(dir / "real");
             Spit(dir / "real" / "cam.chan", "stale\n");
             // The target is relative to the link's own folder, so the link points at
             // real/cam.chan.
             fs::create_symlink(fs::path("real") / "cam.chan", dir / "link.chan");
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/link.chan"},
         0,
         "",
         {},
         {},
         [](const fs::path& dir, const Result&) {
             // Renaming a finished file onto the link's own name would replace the link and leave
             // the stale camera behind it. Both checks are needed to show that the export went to
             // the file the link points at.
             EXPECT_TRUE(fs::is_symlink(dir / "link.chan"));
             EXPECT_EQ(ChanLines(dir / "real" / "cam.chan").size(), 4u);
         }},
        {"name_of_255_bytes",
         Where::Both,
         Seq,
         {"import", "@/seq", "--format", "summary", "--export", "@/" + kLongName},
         0,
         "",
         {},
         {},
         [](const fs::path& dir, const Result&) { EXPECT_EQ(ChanLines(dir / kLongName).size(), 4u); }},
        {"name_of_256_bytes",
         Where::Both,
         Seq,
         {"import", "@/seq", "--format", "summary", "--export", "@/c" + kLongName, "--plot", "@/new.svg"},
         2,
         "the name is 256 bytes long, more than the 255 its folder allows",
         {},
         {"new.svg"}},
        {"export_into_a_missing_folder",
         Where::Both,
         Seq,
         {"import", "@/seq", "--export", "@/nowhere/cam.gltf", "--plot", "@/new.svg"},
         2,
         "the folder @/nowhere does not exist: --export @/nowhere/cam.gltf",
         {},
         {"new.svg", "nowhere"}},
        {"fifo_in_a_folder",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             // mkfifo fails on a name that already exists, so the plain frame has to go first.
             fs::remove(dir / "seq" / "frame_0001.rpf");
#ifndef _WIN32
             ASSERT_EQ(::mkfifo((dir / "seq" / "frame_0001.rpf").c_str(), 0644), 0);
#endif
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "frame 1: is a FIFO, not a regular file: @/seq/frame_0001.rpf (not opened; that frame is a gap)",
         {},
         {},
         [](const fs::path& dir, const Result& r) {
             EXPECT_THAT(r.out, HasSubstr("3 keyed frames"));
             std::vector<double> frames;
             for (const auto& line : ChanLines(dir / "cam.chan")) frames.push_back(line[0]);
             // The gap stays a gap in the export: no line is made up for frame 1, and the later
             // frames keep their own numbers.
             EXPECT_EQ(frames, (std::vector<double>{0, 2, 3}));
         }},
        {"fifo_inspected",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             fs::remove(dir / "seq" / "frame_0001.rpf");
#ifndef _WIN32
             ASSERT_EQ(::mkfifo((dir / "seq" / "frame_0001.rpf").c_str(), 0644), 0);
#endif
         },
         {"inspect", "@/seq"},
         0,
         "warning: @/seq/frame_0001.rpf: not read: is a FIFO, not a regular file",
         {},
         {},
         [](const fs::path&, const Result& r) {
             // The frame before the FIFO is still read and described, so a file that is not opened
             // costs only its own entry.
             EXPECT_THAT(r.out, HasSubstr("frame_0000.rpf: tagged camera block, 45.000 degrees across, storage type "
                                          "0 (8-bit colour), reader: camera read\n"));
         }},
        // The module opens it as what it is: no read of a directory stops the
        // import (and blames the good frame after it).
        {"directory_named_like_a_frame",
         Where::Both,
         [](const fs::path& dir) {
             Seq(dir);
             fs::remove(dir / "seq" / "frame_0002.rpf");
             fs::create_directory(dir / "seq" / "frame_0002.rpf");
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "",
         {},
         {},
         [](const fs::path& dir, const Result& r) {
             EXPECT_THAT(r.err, Not(HasSubstr("hint")));
             std::vector<double> frames;
             for (const auto& line : ChanLines(dir / "cam.chan")) frames.push_back(line[0]);
             EXPECT_EQ(frames, (std::vector<double>{0, 1, 3}));
         }},
        // One frame sheared: its matrix is read through the same way.
        {"non_utf8_folder",
         Where::Posix,
         [](const fs::path& dir) {
             // The second rotation row becomes (0.5, 1, 0) instead of (0, 1, 0). The warning about
             // frame 1 can appear only if the matrix was really read through this folder name.
             Frames(dir, "bad\xFF", 1, {1, 0, 0, 0.5f, 1, 0, 0, 0, 1});
         },
         {"import", "@/bad\xFF", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "frame 1: the camera matrix is no rotation",
         {},
         {},
         [](const fs::path& dir, const Result& r) {
             EXPECT_THAT(r.out, HasSubstr("4 keyed frames"));
             EXPECT_THAT(r.out, HasSubstr("Composition: 64 x 48 (the frames' size)"));
             EXPECT_EQ(ChanLines(dir / "cam.chan").size(), 4u);
         }},
        {"non_utf8_names",
         Where::Posix,
         [](const fs::path& dir) {
             // In UTF-8 0xE9 announces a three-byte character, and '_' cannot continue one, so the
             // file names are invalid too. The underscore also ends the hex escape in the source,
             // as it is no hex digit.
             Frames(dir, "seq", 2, {1, 0, 0, 0.5f, 1, 0, 0, 0, 1}, "shot\xE9_");
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "frame 2: the camera matrix is no rotation",
         {},
         {},
         [](const fs::path& dir, const Result& r) {
             EXPECT_THAT(r.out, HasSubstr("4 keyed frames"));
             EXPECT_EQ(ChanLines(dir / "cam.chan").size(), 4u);
         }},
        {"no_camera_built",
         Where::Posix,
         [](const fs::path& dir) {
             Frames(dir, "seq");
             // All four frames become FIFOs, one more than the message names: it spells out the
             // first three and counts the last as "1 more".
             for (int i = 0; i < 4; ++i) {
                 char name[32];
                 std::snprintf(name, sizeof name, "frame_%04d.rpf", i);
                 fs::remove(dir / "seq" / name);
#ifndef _WIN32
                 ASSERT_EQ(::mkfifo((dir / "seq" / name).c_str(), 0644), 0);
#endif
             }
         },
         {"import", "@/seq", "--format", "summary"},
         1,
         "error: no camera layer was built: no frame could be read (@/seq/frame_0000.rpf: is a FIFO, not a regular "
         "file; @/seq/frame_0001.rpf: is a FIFO, not a regular file; @/seq/frame_0002.rpf: is a FIFO, not a regular "
         "file and 1 more)"},
        {"sheared_frame",
         Where::Both,
         [](const fs::path& dir) {
             // The first two rows are (1, 0, 0) and (0.5, 1, 0). Their product is 0.5, and divided
             // by the second row's length, the square root of 1.25, this gives the 0.4472 of the
             // message.
             Frames(dir, "seq", 1, {1, 0, 0, 0.5f, 1, 0, 0, 0, 1});
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "frame 1: the camera matrix is no rotation (largest deviation from orthogonal 0.4472, frame 1)",
         {},
         {},
         [](const fs::path& dir, const Result& r) {
             EXPECT_THAT(r.err, HasSubstr("the exports carry only the rotation nearest to the camera matrix for "
                                          "frame 1"));
             const auto lines = ChanLines(dir / "cam.chan");
             // An ASSERT, because the lines are indexed right below; an EXPECT would carry on and
             // read past the end of a short export.
             ASSERT_EQ(lines.size(), 4u);
             // The shear of 0.5 split evenly: the up vector turns atan(1/4) towards +X, the view stays.
             const ViewUp clean = RendererViewUp(lines[0]), nearest = RendererViewUp(lines[1]);
             ExpectNear(clean.view, {0, 0, -1});
             ExpectNear(clean.up, {0, 1, 0});
             // For the upper 2 x 2 block the nearest rotation has the tangent (0.5 - 0) / (1 + 1)
             // = 0.25, about 14.04 degrees. The up vector becomes about (0.2425, 0.9701, 0), while
             // the third row, which gives the view, is not touched by the shear.
             const double turn = std::atan(0.25);
             ExpectNear(nearest.view, {0, 0, -1});
             ExpectNear(nearest.up, {std::sin(turn), std::cos(turn), 0});
         }},
        {"sheared_frame_strict",
         Where::Both,
         [](const fs::path& dir) {
             Frames(dir, "seq", 1, {1, 0, 0, 0.5f, 1, 0, 0, 0, 1});
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan", "--strict"},
         1,
         "error: --strict: frame 1: the camera matrix is no rotation; no export written",
         {},
         {"cam.chan"}},
        {"singular_frame",
         Where::Both,
         [](const fs::path& dir) {
             // The middle row is all zeros, so the determinant is 0 and the frame counts as
             // singular.
             Frames(dir, "seq", 2, {1, 0, 0, 0, 0, 0, 0, 0, 1});
         },
         {"import", "@/seq", "--format", "summary", "--export", "@/cam.chan"},
         0,
         "frame 2: the camera matrix is no rotation (largest deviation from orthogonal 1.0000, frame 2; 1 singular)",
         {},
         {},
         [](const fs::path& dir, const Result&) {
             const auto lines = ChanLines(dir / "cam.chan");
             ASSERT_EQ(lines.size(), 4u);
             // The two rows left are the camera at rest: so is the nearest rotation.
             const ViewUp nearest = RendererViewUp(lines[2]);
             ExpectNear(nearest.view, {0, 0, -1});
             ExpectNear(nearest.up, {0, 1, 0});
         }},
        {"repeated_sample",
         Where::Both,
         [](const fs::path& dir) {
             // Two frames are asked for but four are present, and the refusal counts all of them
             // along with camera.json, not just the two that would be overwritten.
             Frames(dir, "seq");
             Spit(dir / "seq" / "camera.json", "{}\n");
         },
         {"sample", "@/seq", "--frames", "2"},
         2,
         "@/seq already holds 4 frame files and camera.json: sample would overwrite them (--force writes over them)",
         {"seq/frame_0000.rpf", "seq/frame_0001.rpf", "seq/camera.json"}},
        {"repeated_sample_forced_over_a_symlink",
         Where::Posix,
         [](const fs::path& dir) {
             Seq(dir);
             Spit(dir / "outside.rpf", "not the sample's\n");
             fs::remove(dir / "seq" / "frame_0001.rpf");
             // Writing through this link would change a file outside the sample's folder. The
             // forced run has to put a file of its own in the link's place, which is why
             // outside.rpf is listed as untouched.
             fs::create_symlink(fs::path("..") / "outside.rpf", dir / "seq" / "frame_0001.rpf");
         },
         {"sample", "@/seq", "--frames", "2", "--force"},
         0,
         "",
         {"outside.rpf"},
         {},
         [](const fs::path& dir, const Result&) {
             EXPECT_FALSE(fs::is_symlink(dir / "seq" / "frame_0001.rpf"));
             // The text behind the link is only 17 bytes long, so the size shows that a frame now
             // stands under this name.
             EXPECT_GT(fs::file_size(dir / "seq" / "frame_0001.rpf"), 740u);
         }},
        {"repeated_sample_forced",
         Where::Both,
         Seq,
         {"sample", "@/seq", "--frames", "2", "--force"},
         0,
         "2 other frame files that this sample did not write",
         {"seq/frame_0002.rpf"}},
        {"repeated_sample_forced_one_other",
         Where::Both,
         Seq,
         {"sample", "@/seq", "--frames", "3", "--force"},
         0,
         "holds 1 other frame file that this sample did not write",
         {"seq/frame_0003.rpf"}},
    };
}

// Every row gets a fixture and so a scratch folder of its own. Its files live in work/, while the
// captured output goes to .run and the signal rows' temporary folder is tmp/, both beside it.
// Scanning work/ for leftovers therefore sees nothing of the test's own bookkeeping.
class NothingLost : public HostProgramTest, public ::testing::WithParamInterface<Row> {
protected:
    NothingLost() : HostProgramTest("camlift-nothing-lost-") {}

    // Puts the path of the row's folder in place of each '@', in arguments and expected messages
    // alike. No separator is added, so "/proc/self/root@/a.chan" relies on the folder's path
    // beginning with '/'.
    std::string Expand(std::string text) const {
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
            const std::string dir = P(dir_ / "work");
            text.replace(at, 1, dir);
            // Moves to the last character put in, so that the next search starts right behind it
            // and an '@' inside the folder's own path is not expanded again. With "/t/work" for
            // "@/a" the position goes from 0 to 6 and the search resumes at 7.
            at += dir.size() - 1;
        }
        return text;
    }
};

// Takes one row through its life: the setup fills work/, the files to be kept are read into
// memory, the command runs in one of three ways (signalled, with a full stdout, or plainly), and
// then exit code, message and files are compared. The checks after the run are EXPECTs, so one run
// reports everything that differs.
TEST_P(NothingLost, KeepsEveryFileOrSaysWhy) {
    const Row& row = GetParam();
#ifdef _WIN32
    if (row.where == Where::Posix) GTEST_SKIP() << "a POSIX file system's row";
#else
    if (row.where == Where::Windows) GTEST_SKIP() << "a row of a file system that folds case";
#endif
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    // May be empty, as in the sample row that starts without files; calling an empty std::function
    // would throw.
    if (row.before) row.before(work);
    std::map<std::string, std::string> kept;
    // Has to stay between the setup and the command, since these bytes are the only record of what
    // the files held before.
    for (const std::string& name : row.untouched) kept[name] = Slurp(work / U8Path(name));

    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(Expand(a));
    Result r;
    if (row.signal != 0) {
#ifndef _WIN32
        fs::create_directories(dir_ / "tmp");
        // Set before the program starts, because a process gets its environment at launch. With a
        // temporary folder of its own, the check for emptiness below sees this run's links and
        // nobody else's.
        const test_support::EnvSetting tmp("TMPDIR", P(dir_ / "tmp").c_str());
        // Should the signal not end it, a reader of the FIFO lets the run go
        // on to its own end, and the row fails instead of hanging.
        std::atomic<bool> done{false};
        // Declared outside the callback because the thread outlives it. It uses done and work by
        // reference, so it has to be joined before they go out of scope; destroying a thread that
        // is still joinable would end the whole test program.
        std::thread unblock;
        r = RunProgram(HostBinary(), args, dir_ / ".run", {}, [&](long pid) {
            // Polls every 5 ms, for about 10 seconds at most, then sends the signal whether or not
            // a temporary file was seen.
            for (int waited = 0; waited < 2000 && TemporariesIn(work).empty(); ++waited) ::usleep(5000);
            ::kill(static_cast<pid_t>(pid), row.signal);
            // The wait runs in a thread of its own so that the callback can return while the
            // program is being stopped.
            unblock = std::thread([&] {
                // Gives the program about 10 seconds (200 times 50 ms) to end by the signal before
                // the FIFO is opened for it.
                for (int waited = 0; waited < 200 && !done; ++waited) ::usleep(50000);
                if (done) return;
                // Opening the reading end releases a writer blocked in its open. O_NONBLOCK lets
                // this call return at once even if there is no writer, so the thread cannot get
                // stuck here itself.
                const int fd = ::open((work / "plot.fifo").c_str(), O_RDONLY | O_NONBLOCK);
                if (fd < 0) return;
                // The reading end is held open for up to 10 seconds more, because a writer whose
                // last reader has gone gets SIGPIPE or a write error instead of reaching its own
                // end.
                for (int waited = 0; waited < 200 && !done; ++waited) ::usleep(50000);
                ::close(fd);
            });
        });
        // Set before the join, so that the thread leaves its wait at the next 50 ms step instead
        // of sitting out the full time.
        done = true;
        // The thread exists only if the callback was called, and joining one that was never
        // started would throw.
        if (unblock.joinable()) unblock.join();
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "links left in the temporary folder";
#endif
    } else if (row.stdout_full) {
        // The redirection needs a shell, and exec replaces that shell with the program, so the
        // exit code is the program's own. The single quotes hold as long as no path or argument
        // contains one.
        std::string line = "exec '" + P(HostBinary()) + "'";
        for (const std::string& a : args) line += " '" + a + "'";
        // Every write to /dev/full fails with ENOSPC, which is where the "No space left on device"
        // in the expected messages comes from.
        r = RunProgram("/bin/sh", {"-c", line + " > /dev/full"}, dir_ / ".run");
    } else {
        r = Run(args);
    }
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    // A successful run may still print warnings, so without an expected message only the word
    // "error" is ruled out.
    if (row.message.empty()) EXPECT_THAT(r.err, Not(HasSubstr("error")));
    else EXPECT_THAT(r.err, HasSubstr(Expand(row.message)));

    for (const auto& [name, bytes] : kept) EXPECT_EQ(Slurp(work / U8Path(name)), bytes) << name << " was touched";
    for (const std::string& name : row.absent) EXPECT_FALSE(fs::exists(work / U8Path(name))) << name;
    // Holds for every row that runs, whether the command succeeded, refused or was stopped: no
    // temporary output may stay behind.
    EXPECT_EQ(TemporariesIn(work), std::vector<std::string>{});
    if (row.after) row.after(work, r);
}

INSTANTIATE_TEST_SUITE_P(CamliftHost, NothingLost, ::testing::ValuesIn(Rows()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tools_test
