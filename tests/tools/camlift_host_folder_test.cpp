// camlift-host on render folders, from the outside: which files make the
// footage, in which place, with which render frame numbers and gaps; what is
// refused; what the user is told. Each frame carries its own marker in its
// camera's x position, so a frame keyed in the wrong place shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host_program.h"
#include "rpfwriter/rpf_writer.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

// printf-style names of the numbers first..last, less those in `without`.
std::vector<std::string> Names(const char* format, int first, int last, const std::vector<int>& without = {}) {
    // Both bounds are inclusive, so 0..9 without 4 gives nine names in rising order, and a first
    // above last gives an empty list. Numbers in `without` that lie outside the range have no
    // effect.
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) {
        if (std::find(without.begin(), without.end(), n) != without.end()) continue;
        // The format must hold a single int conversion. snprintf cuts a name longer than 127
        // characters instead of writing past the buffer. The width in a format such as %04d counts
        // the minus sign, so -3 becomes "-003" and, with %05d, -10 becomes "-0010"; the expected
        // names of the cases below 0 rely on this.
        char name[128];
        std::snprintf(name, sizeof name, format, n);
        names.push_back(name);
    }
    return names;
}

// Returns longs because the render frames in the report are read back as a vector of long and
// compared whole. Both ends are included: Numbers(-3, -1) gives -3, -2, -1.
std::vector<long> Numbers(long first, long last) {
    std::vector<long> numbers;
    for (long n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

// `a` is a copy, so the caller's list stays as it was. T is deduced from the first argument alone
// when the second is a braced list, which is what lets a case append {"preview.rpf"} to a call of
// Names.
template <typename T>
std::vector<T> Plus(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table below. Rows are filled by position, and several neighbouring members are
// vectors that accept {}, so swapping two members here can still compile while the rows mean
// something else.
struct FolderCase {
    const char* name;
    std::string folder;              // UTF-8, under the test's scratch folder
    // The position in this list, not the number in the name, decides the marker a frame gets, so a
    // list written out of number order still shows which file was keyed.
    std::vector<std::string> files;  // written as frames, in this order
    std::vector<std::string> args;   // after "import"; "@" stands for the folder
    // With a code other than 0 the test stops after the messages and the check that no report
    // exists, so such rows leave paths, render_frames and gaps empty.
    int exit_code;
    // For exit 0: the footage's file names in index order, their render
    // frames, and the indices that are gaps.
    std::vector<std::string> paths;
    // Has an entry for gaps as well, so it is as long as paths. For an explicit list it may jump,
    // as in 1001, 1003, 1004, or fall back to the footage indices 0, 1, 2.
    std::vector<long> render_frames;
    // Positions in paths, not render frame numbers. In a footage that runs from -10 to 3, the
    // missing render frame -4 is index -4 - (-10) = 6, and 0 and 2 are indices 10 and 12.
    std::vector<int> gaps;
    std::vector<std::string> messages;          // each somewhere on stderr
    // The default lets rows leave this member out, as it is the last one. A name given here must
    // not also be in files, since both are made in the same folder.
    std::vector<std::string> directories = {};  // made in the folder beside the frames
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, a struct with no printer is shown as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam() to a fixture that is already a test class, so the folder
// helpers and the parameters meet in one type.
class RenderFolders : public HostProgramTest, public ::testing::WithParamInterface<FolderCase> {
protected:
    RenderFolders() : HostProgramTest("camlift-host-folder-") {}
};

TEST_P(RenderFolders, GiveTheFootageTheHostWouldRead) {
    const FolderCase& c = GetParam();
    const fs::path folder = dir_ / U8Path(c.folder);
    fs::create_directories(folder);
    // Filled while the frames are written and read back when the keys are checked. The third file
    // of a case, for example, gets x = 102, and no marker equals the 0 that an identity matrix
    // holds there.
    std::map<std::string, double> marker;  // file name -> x of its camera
    for (std::size_t k = 0; k < c.files.size(); ++k) {
        rpfwriter::FrameDesc desc;
        desc.camera_to_world = rpfwriter::kIdentity;
        // Element 12 is the x of the translation. The import carries x over unchanged, while y and
        // z trade places and one changes sign, so x can be compared with the key directly.
        desc.camera_to_world[12] = 100.0 + static_cast<double>(k);
        rpfwriter::WriteRpfFile(folder / U8Path(c.files[k]), desc);
        marker[c.files[k]] = 100.0 + static_cast<double>(k);
    }
    // Comes after the frames are written. In the case that uses it, the file list leaves out
    // number 2, and the directory shot.0002.rpf takes that place.
    for (const std::string& d : c.directories) fs::create_directories(folder / U8Path(d));
    // The report lies beside the case's folder, not in it, so it cannot turn up among the files
    // that the import scans.
    const fs::path report = dir_ / ".run" / "import.json";
    std::vector<std::string> args{"import"};
    for (const std::string& a : c.args) {
        std::string arg = a;
        // Replaces the first '@' of an argument, which may be followed by more text: "@/s.##.rpf"
        // becomes the folder's path with the pattern behind it. Arguments without '@', such as
        // "--frames", pass through as they are.
        if (const std::size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, P(folder));
        args.push_back(arg);
    }
    args.insert(args.end(), {"--format", "json", "--output", P(report)});
    const Result r = Run(args);
    // Has to be an ASSERT: after an unexpected exit code the report may not exist, and parsing it
    // would hide the real message, which is printed here from stderr.
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& m : c.messages) EXPECT_THAT(r.err, HasSubstr(m));
    // A refused import must leave no report behind. The return also keeps the code below from
    // parsing a file that is not there.
    if (c.exit_code != 0) {
        EXPECT_FALSE(fs::exists(report));
        return;
    }

    const json doc = json::parse(Slurp(report));
    const json& footage = doc["footage"];
    std::vector<std::string> names;
    for (const json& p : footage["paths"]) {
        // The report must hold paths with the folder in front of them, gaps included, so the
        // parent is checked here and just the file name is kept for the comparison with the case.
        const fs::path path = U8Path(p.get<std::string>());
        EXPECT_EQ(PathText(path.parent_path()), P(folder));
        names.push_back(PathText(path.filename()));
    }
    EXPECT_EQ(names, c.paths);
    EXPECT_EQ(footage["render_frames"].get<std::vector<long>>(), c.render_frames);
    EXPECT_EQ(footage["missing"].get<std::vector<int>>(), c.gaps);

    // Every other index is keyed, with the camera of the file in its place.
    std::vector<int> keyed;
    for (const json& key : doc["camera"]["keyframes"]["position"]) {
        // Keys are timed in units of 1000 to the frame, so a time_value of 3000 belongs to footage
        // index 3.
        const int index = key["time_value"].get<int>() / 1000;
        keyed.push_back(index);
        // Must stop the test before names is indexed. A negative index also fails, because the
        // cast to an unsigned type turns it into a very large number.
        ASSERT_LT(static_cast<std::size_t>(index), names.size());
        // If a gap were keyed, its name would not be in the map and at() would throw, which
        // GoogleTest reports as a failure. The comparison can be exact because 100 + k is a whole
        // number that a double holds without rounding.
        EXPECT_EQ(key["value"][0].get<double>(), marker.at(names[static_cast<std::size_t>(index)])) << index;
    }
    // With ten paths and a gap at 4 this is 0 to 3 and 5 to 9. Comparing the whole list also
    // proves that the keys come in rising order without duplicates.
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(c.paths.size()); ++i)
        if (std::find(c.gaps.begin(), c.gaps.end(), i) == c.gaps.end()) expected.push_back(i);
    EXPECT_EQ(keyed, expected);
    // A footage without holes must not mention missing frames at all, so a needless warning fails
    // the case.
    if (c.gaps.empty()) {
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("missing")));
    }
}

// The bytes \xE2\x80\x93 are an en dash in UTF-8. The literal is split before a digit because a
// hex escape swallows the hex digits that follow it; before '-' no split is needed. Some expected
// values are worked out from the files: 0 to 5000000 is 5000001 frames, one range of 30 sequences
// lists 20 and counts 10 more, and files 8, 9, 10, 12 leave number 11 missing at index 3. The
// pattern s.##.rpf takes 100 but not 0101, whose leading zero fixes another padding.
const std::vector<FolderCase> kFolderCases = {
    // Holes: the footage keeps every number's place.
    {"hole_in_the_middle",
     "seq",
     Names("shot.%04d.rpf", 0, 9, {4}),
     {"@"},
     0,
     Names("shot.%04d.rpf", 0, 9),
     Numbers(0, 9),
     {4},
     {"frame 4 is missing from shot.####.rpf"}},
    {"holes_as_ranges",
     "seq",
     Names("shot.%04d.rpf", 0, 15, {7, 12, 13, 14}),
     {"@"},
     0,
     Names("shot.%04d.rpf", 0, 15),
     Numbers(0, 15),
     {7, 12, 13, 14},
     {"frames 7, 12\xE2\x80\x93"
      "14 are missing from shot.####.rpf"}},
    // A folder runs from its first number on disk; --frames reaches before it.
    {"starts_where_the_files_start",
     "seq",
     Names("shot.%04d.rpf", 1001, 1005),
     {"@"},
     0,
     Names("shot.%04d.rpf", 1001, 1005),
     Numbers(1001, 1005),
     {},
     {}},
    {"hole_at_the_start",
     "seq",
     Names("shot.%04d.rpf", 1, 5),
     {"@", "--frames", "0-5"},
     0,
     Names("shot.%04d.rpf", 0, 5),
     Numbers(0, 5),
     {0},
     {"frame 0 is missing"}},
    {"hole_at_the_end",
     "seq",
     Names("shot.%04d.rpf", 0, 5),
     {"@", "--frames", "0-7"},
     0,
     Names("shot.%04d.rpf", 0, 7),
     Numbers(0, 7),
     {6, 7},
     {"frames 6\xE2\x80\x93"
      "7 are missing"}},
    {"range_widened_both_ways",
     "seq",
     Names("shot.%04d.rpf", 3, 5),
     {"@", "--frames", "1-7"},
     0,
     Names("shot.%04d.rpf", 1, 7),
     Numbers(1, 7),
     {0, 1, 5, 6},
     {"frames 1\xE2\x80\x93"
      "2, 6\xE2\x80\x93"
      "7 are missing"}},
    {"range_limited",
     "seq",
     Names("shot.%04d.rpf", 0, 9),
     {"@", "--frames", "2-4"},
     0,
     Names("shot.%04d.rpf", 2, 4),
     Numbers(2, 4),
     {},
     {}},
    // Never guessed at.
    {"two_sequences",
     "seq",
     Plus(Names("beauty.%04d.rpf", 0, 2), Names("zdepth.%04d.rpf", 0, 2, {1})),
     {"@"},
     2,
     {},
     {},
     {},
     {"2 sequences",
      "beauty.####.rpf: frames 0\xE2\x80\x93"
      "2, 3 files",
      "zdepth.####.rpf: frames 0\xE2\x80\x93"
      "2, 2 files, missing 1",
      "name one with a pattern"}},
    {"a_stray_frame",
     "seq",
     Plus(Names("shot.%04d.rpf", 0, 2), {"preview.rpf"}),
     {"@"},
     2,
     {},
     {},
     {},
     {"belongs to no numbered sequence", "preview.rpf: a frame without a frame number",
      "shot.####.rpf: frames 0\xE2\x80\x93"
      "2, 3 files"}},
    {"one_number_twice",
     "seq",
     {"shot.0.rpf", "shot.-0.rpf", "shot.1.rpf"},
     {"@"},
     2,
     {},
     {},
     {},
     {"two files of one frame number", "frame 0 twice (shot.-0.rpf and shot.0.rpf)"}},
    // A leading zero fixes the padding: two paddings are two sequences, each
    // listed with its pattern.
    {"one_number_in_two_paddings",
     "seq",
     {"shot.3.rpf", "shot.0003.rpf", "shot.0004.rpf"},
     {"@"},
     2,
     {},
     {},
     {},
     {"2 sequences", "shot.#.rpf: frames 3, 1 file",
      "shot.####.rpf: frames 3\xE2\x80\x93"
      "4, 2 files"}},
    {"a_second_render_wider",
     "seq",
     Plus(Names("frame_%04d.rpf", 1, 5), Names("frame_%05d.rpf", 6, 8)),
     {"@"},
     2,
     {},
     {},
     {},
     {"2 sequences",
      "frame_####.rpf: frames 1\xE2\x80\x93"
      "5, 5 files",
      "frame_#####.rpf: frames 6\xE2\x80\x93"
      "8, 3 files"}},
    {"a_second_render_wider_picked",
     "seq",
     Plus(Names("frame_%04d.rpf", 1, 5), Names("frame_%05d.rpf", 6, 8)),
     {"@/frame_#####.rpf"},
     0,
     Names("frame_%05d.rpf", 6, 8),
     Numbers(6, 8),
     {},
     {}},
    // A refusal lists a screenful; --verbose lists all.
    {"many_sequences",
     "seq",
     Names("take%02d_0001.rpf", 1, 30),
     {"@"},
     2,
     {},
     {},
     {},
     {"30 sequences", "take20_####.rpf", "and 10 more sequences (--verbose lists them all)"}},
    {"many_sequences_verbose",
     "seq",
     Names("take%02d_0001.rpf", 1, 30),
     {"@", "--verbose"},
     2,
     {},
     {},
     {},
     {"30 sequences", "take30_####.rpf: frames 1, 1 file"}},
    {"a_huge_range",
     "seq",
     {"shot.0.rpf", "shot.5000000.rpf"},
     {"@"},
     2,
     {},
     {},
     {},
     {"5000001 frames, more than the 1000000", "--frames"}},
    {"a_huge_range_cut_down",
     "seq",
     {"shot.0.rpf", "shot.5000000.rpf"},
     {"@", "--frames", "0-2"},
     0,
     {"shot.0.rpf", "shot.1.rpf", "shot.2.rpf"},
     Numbers(0, 2),
     {1, 2},
     {}},
    {"a_huge_widening",
     "seq",
     Names("shot.%04d.rpf", 0, 2),
     {"@", "--frames", "0-1000000"},
     2,
     {},
     {},
     {},
     {"1000001 frames, more than the 1000000"}},
    // Below 0: a '-' after a '.' or '_' is a minus sign, and the footage runs
    // across 0 with its holes.
    {"negative_numbers",
     "seq",
     {"shot.-003.rpf", "shot.-002.rpf", "shot.-001.rpf"},
     {"@"},
     0,
     {"shot.-003.rpf", "shot.-002.rpf", "shot.-001.rpf"},
     Numbers(-3, -1),
     {},
     {}},
    {"across_zero_with_holes",
     "seq",
     Names("shot_%05d.rpf", -10, 3, {-4, 0, 2}),
     {"@"},
     0,
     Names("shot_%05d.rpf", -10, 3),
     Numbers(-10, 3),
     {6, 10, 12},
     {"frames -4, 0, 2 are missing from shot_#####.rpf"}},
    {"a_dash_in_the_name",
     "seq",
     Names("shot-%04d.rpf", 1, 3),
     {"@"},
     0,
     Names("shot-%04d.rpf", 1, 3),
     Numbers(1, 3),
     {},
     {}},
    {"negative_range",
     "seq",
     Names("shot.%04d.rpf", -3, 2),
     {"@", "--frames", "-5--1"},
     0,
     Names("shot.%04d.rpf", -5, -1),
     Numbers(-5, -1),
     {0, 1},
     {"frames -5\xE2\x80\x93-4 are missing"}},
    {"negative_range_joined",
     "seq",
     Names("shot.%04d.rpf", -3, 2),
     {"@", "--frames=-1-1"},
     0,
     Names("shot.%04d.rpf", -1, 1),
     Numbers(-1, 1),
     {},
     {}},
    {"negative_range_where_no_minus_can_be",
     "seq",
     Names("shot%04d.rpf", 1, 3),
     {"@", "--frames", "-2-2"},
     2,
     {},
     {},
     {},
     {"cannot hold frame numbers below 0"}},
    {"range_outside_the_footage",
     "seq",
     Names("shot.%04d.rpf", 1001, 1010),
     {"@", "--frames", "1-5"},
     2,
     {},
     {},
     {},
     {"--frames 1-5 holds no frame of", "runs from frame 1001 to frame 1010"}},
    // A directory named like a frame is a gap, never opened.
    {"a_directory_named_like_a_frame",
     "seq",
     Names("shot.%04d.rpf", 0, 4, {2}),
     {"@"},
     0,
     Names("shot.%04d.rpf", 0, 4),
     Numbers(0, 4),
     {2},
     {"frame 2: is a directory"},
     {"shot.0002.rpf"}},
    // Padding: a missing number is named as its neighbours are.
    {"unpadded",
     "seq",
     {"shot_8.rpf", "shot_9.rpf", "shot_10.rpf", "shot_12.rpf"},
     {"@"},
     0,
     {"shot_8.rpf", "shot_9.rpf", "shot_10.rpf", "shot_11.rpf", "shot_12.rpf"},
     Numbers(8, 12),
     {3},
     {}},
    {"padded_then_longer",
     "seq",
     {"f0998.rpf", "f1000.rpf", "f10000.rpf"},
     {"@", "--frames", "998-1001"},
     0,
     {"f0998.rpf", "f0999.rpf", "f1000.rpf", "f1001.rpf"},
     Numbers(998, 1001),
     {1, 3},
     {}},
    // Patterns.
    {"hash_pattern",
     "seq",
     Plus(Names("beauty.%04d.rpf", 0, 2), Names("zdepth.%04d.rpf", 5, 6)),
     {"@/zdepth.####.rpf"},
     0,
     Names("zdepth.%04d.rpf", 5, 6),
     Numbers(5, 6),
     {},
     {}},
    {"hash_pattern_takes_longer_numbers",
     "seq",
     {"s.98.rpf", "s.99.rpf", "s.100.rpf", "s.0101.rpf"},
     {"@/s.##.rpf"},
     0,
     {"s.98.rpf", "s.99.rpf", "s.100.rpf"},
     Numbers(98, 100),
     {},
     {}},
    {"printf_pattern_with_frames",
     "seq",
     Plus(Names("beauty.%04d.rpf", 0, 2), Names("zdepth.%04d.rpf", 0, 2)),
     {"@/beauty.%04d.rpf", "--frames", "1-3"},
     0,
     Names("beauty.%04d.rpf", 1, 3),
     Numbers(1, 3),
     {2},
     {"frame 3 is missing from beauty.####.rpf"}},
    {"pattern_matching_nothing",
     "seq",
     Names("beauty.%04d.rpf", 0, 2),
     {"@/other.####.rpf"},
     2,
     {},
     {},
     {},
     {"no file matches", "beauty.####.rpf: frames 0\xE2\x80\x93"
                         "2, 3 files"}},
    // Extensions.
    {"upper_case",
     "seq",
     Names("SHOT.%04d.RPF", 1, 3, {2}),
     {"@"},
     0,
     Names("SHOT.%04d.RPF", 1, 3),
     Numbers(1, 3),
     {1},
     {}},
    {"rla",
     "seq",
     Plus(Names("f.%04d.rla", 1, 2), {"notes.txt"}),
     {"@"},
     0,
     Names("f.%04d.rla", 1, 2),
     Numbers(1, 2),
     {},
     {}},
    // Wide names, a missing one made from its neighbours.
    {"non_ascii",
     "s\xC3\xA9quence \xE6\x97\xA5\xE6\x9C\xAC",
     {"cam\xC3\xA9ra.0001.rpf", "cam\xC3\xA9ra.0003.rpf"},
     {"@"},
     0,
     {"cam\xC3\xA9ra.0001.rpf", "cam\xC3\xA9ra.0002.rpf", "cam\xC3\xA9ra.0003.rpf"},
     Numbers(1, 3),
     {1},
     {}},
    // An explicit list keeps its order; its names give the render frames
    // only when they follow one pattern upwards.
    {"list_out_of_order",
     "seq",
     Names("shot.%04d.rpf", 1001, 1003),
     {"@/shot.1001.rpf", "@/shot.1003.rpf", "@/shot.1002.rpf"},
     0,
     {"shot.1001.rpf", "shot.1003.rpf", "shot.1002.rpf"},
     {0, 1, 2},
     {},
     {"footage indices"}},
    {"list_numbered_upwards",
     "seq",
     Names("shot.%04d.rpf", 1001, 1003),
     {"@/shot.1001.rpf", "@/shot.1003.rpf", "@/shot.1004.rpf"},
     0,
     {"shot.1001.rpf", "shot.1003.rpf", "shot.1004.rpf"},
     {1001, 1003, 1004},
     {2},
     {}},
};

// The case name becomes the last part of the test's name, so names must be unique and made of
// ASCII letters, digits and underscores. A new row in the table is picked up here without further
// changes.
INSTANTIATE_TEST_SUITE_P(CamliftHost, RenderFolders, ::testing::ValuesIn(kFolderCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tools_test
