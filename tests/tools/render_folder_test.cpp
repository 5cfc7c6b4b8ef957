// The render folder rules, linked in: how names split, which names make one
// sequence and in which order, patterns, ranges and the missing-frame text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "footage/render_folder.h"

namespace tools_test {
namespace {

using camlift_host::FramePattern;
using camlift_host::TextBlock;

// Names are added in the order given, unsorted, so the ordering that the tests check has to come
// from the grouping itself.
TextBlock BlockOf(const std::vector<std::string>& names) {
    TextBlock block;
    for (const std::string& name : names) block.Add(name);
    return block;
}

// A sequence as its pattern and its names in frame order.
using Seen = std::pair<std::string, std::vector<std::string>>;

// Flattens what SequencesOf returns into plain strings, so that a whole grouping compares with one
// EXPECT_EQ and a failure prints readable names.
std::vector<Seen> SequencesIn(const std::vector<std::string>& names) {
    // The frames hold no text of their own: f.name is looked up in this block, so the block has to
    // stay alive and unchanged while the sequences are walked.
    const TextBlock block = BlockOf(names);
    std::vector<Seen> seen;
    for (const camlift_host::Sequence& s : camlift_host::SequencesOf(block)) {
        Seen one{camlift_host::PatternText(s), {}};
        for (const camlift_host::SequenceFrame& f : s.frames) one.second.emplace_back(block[f.name]);
        seen.push_back(std::move(one));
    }
    return seen;
}

// The expected value is compared as vectors, so the order of the sequences counts as well as the
// order of names within each. Sequences come by prefix, and for one prefix the narrower number
// first: "frame.rpf" stands before "frame#.rpf", although '#' sorts before '.' as text.
struct GroupCase {
    const char* name;
    std::vector<std::string> listed;  // as the folder lists them
    std::vector<Seen> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GroupCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

// Carries nothing but the parameter. Both TEST_P bodies below run for every GroupCase, so a new
// case has to hold for the bare grouping and for the footage made from it.
class Sequences : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Sequences, AreNamesThatDifferOnlyInTheirNumber) {
    EXPECT_EQ(SequencesIn(GetParam().listed), GetParam().expected);
}

// The width of a sequence is set by a name with a leading zero. With "frame_0999" it is 4, and
// "frame_10000" joins because it is longer and unpadded; beside "frame_0998", "frame_999" has only
// 3 digits and becomes a sequence of its own. A sign takes one place: "-003" fills "####". The
// lambda at the end makes each case name part of a test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, Sequences,
    ::testing::Values(GroupCase{"by_value_not_by_text",
                                {"frame_10.rpf", "frame_9.rpf", "frame_0.rpf", "frame_100.rpf"},
                                {{"frame_#.rpf", {"frame_0.rpf", "frame_9.rpf", "frame_10.rpf", "frame_100.rpf"}}}},
                      GroupCase{"padded", {"f0010.rpf", "f0002.rpf"}, {{"f####.rpf", {"f0002.rpf", "f0010.rpf"}}}},
                      // A leading zero fixes the padding; two paddings of one name are two sequences.
                      GroupCase{"two_paddings",
                                {"f01.rpf", "f2.rpf", "f1.rpf"},
                                {{"f#.rpf", {"f1.rpf", "f2.rpf"}}, {"f##.rpf", {"f01.rpf"}}}},
                      GroupCase{"a_render_rewritten_wider",
                                {"frame_0001.rpf", "frame_00006.rpf", "frame_0002.rpf", "frame_00007.rpf"},
                                {{"frame_####.rpf", {"frame_0001.rpf", "frame_0002.rpf"}},
                                 {"frame_#####.rpf", {"frame_00006.rpf", "frame_00007.rpf"}}}},
                      // A number without a leading zero fits any padding of its width or less.
                      GroupCase{"unpadded_widths",
                                {"frame_10.rpf", "frame_9.rpf"},
                                {{"frame_#.rpf", {"frame_9.rpf", "frame_10.rpf"}}}},
                      GroupCase{"padded_then_longer",
                                {"frame_10000.rpf", "frame_0999.rpf"},
                                {{"frame_####.rpf", {"frame_0999.rpf", "frame_10000.rpf"}}}},
                      GroupCase{"too_short_for_the_padding",
                                {"frame_0998.rpf", "frame_999.rpf"},
                                {{"frame_###.rpf", {"frame_999.rpf"}}, {"frame_####.rpf", {"frame_0998.rpf"}}}},
                      // Negative numbers, the sign counted in the width as printf writes it.
                      GroupCase{"across_zero",
                                {"shot.0001.rpf", "shot.-003.rpf", "shot.0000.rpf", "shot.-010.rpf", "shot.-1000.rpf"},
                                {{"shot.####.rpf",
                                  {"shot.-1000.rpf", "shot.-010.rpf", "shot.-003.rpf", "shot.0000.rpf",
                                   "shot.0001.rpf"}}}},
                      GroupCase{"a_dash_elsewhere_is_the_name",
                                {"shot-0003.rpf", "shot_-0010.rpf", "shot--2.rpf"},
                                {{"shot-####.rpf", {"shot-0003.rpf"}},
                                 {"shot--#.rpf", {"shot--2.rpf"}},
                                 {"shot_#####.rpf", {"shot_-0010.rpf"}}}},
                      // One number written twice stays in the sequence, side by side, for the refusal to name.
                      GroupCase{"one_number_twice", {"f_0.rpf", "f_-0.rpf"}, {{"f_#.rpf", {"f_-0.rpf", "f_0.rpf"}}}},
                      GroupCase{"digits_in_the_prefix",
                                {"shot2_10.rpf", "shot2_9.rpf", "shot3_1.rpf"},
                                {{"shot2_#.rpf", {"shot2_9.rpf", "shot2_10.rpf"}}, {"shot3_#.rpf", {"shot3_1.rpf"}}}},
                      GroupCase{"numbers_only", {"11.rpf", "2.rpf"}, {{"#.rpf", {"2.rpf", "11.rpf"}}}},
                      GroupCase{"utf8_prefix",
                                {"\xC3\xA9t\xC3\xA9_10.rpf", "\xC3\xA9t\xC3\xA9_9.rpf"},
                                {{"\xC3\xA9t\xC3\xA9_#.rpf", {"\xC3\xA9t\xC3\xA9_9.rpf", "\xC3\xA9t\xC3\xA9_10.rpf"}}}},
                      GroupCase{"extensions_apart",
                                {"f2.RPF", "f1.rpf", "f3.rla"},
                                {{"f#.RPF", {"f2.RPF"}}, {"f#.rla", {"f3.rla"}}, {"f#.rpf", {"f1.rpf"}}}},
                      GroupCase{"a_name_without_a_number",
                                {"frame2.rpf", "frame.rpf"},
                                {{"frame.rpf", {"frame.rpf"}}, {"frame#.rpf", {"frame2.rpf"}}}},
                      // Only the run just before the extension is the frame number.
                      GroupCase{"digits_after_the_number",
                                {"s1_v2.rpf", "s2_v2.rpf"},
                                {{"s1_v#.rpf", {"s1_v2.rpf"}}, {"s2_v#.rpf", {"s2_v2.rpf"}}}},
                      GroupCase{"no_names", {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The same names as a folder's listing, which keeps them as one sequence
// while they agree and groups them anew when one does not: one sequence is
// the footage, frames and gaps in number order; more are refused.
TEST_P(Sequences, MakeTheFootageOfTheirListing) {
    const GroupCase& c = GetParam();
    camlift_host::FolderListing listing;
    listing.names = BlockOf(c.listed);
    // Wrapped in a lambda so that the call, which may throw, happens inside EXPECT_THROW or the
    // try block below. Both optional arguments stay empty, so the listing alone decides the
    // result.
    const auto footage = [&] {
        return camlift_host::FootageOfListing(listing, "renders", "renders", std::nullopt, std::nullopt);
    };
    // This covers an empty listing as well as several sequences: with no names there is no footage
    // either, and the same exception is expected.
    if (c.expected.size() != 1) {
        EXPECT_THROW(footage(), camlift_host::FolderRefused);
        return;
    }
    // Declared outside the try block because the checks after it need it. An exception of another
    // type is not caught here and fails the test.
    camlift_host::Footage made;
    try {
        made = footage();
    } catch (const camlift_host::FolderRefused& e) {
        // One number twice is one sequence, and no footage.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("two files of one frame number"));
        // Nothing was assigned to made, so the checks below would have only a default value to
        // look at.
        return;
    }
    EXPECT_EQ(made.pattern, c.expected.front().first);
    // Paths are kept as UTF-16. The separator is a char on POSIX and a wchar_t on Windows, hence
    // the cast before it is appended.
    const std::u16string folder = camlift_host::Utf8ToUtf16("renders") +
                                  static_cast<char16_t>(std::filesystem::path::preferred_separator);
    std::vector<std::string> present;
    for (std::size_t i = 0; i < made.paths.size(); ++i) {
        // An ASSERT rather than an EXPECT, because the substr below throws when a path is shorter
        // than the folder text.
        ASSERT_EQ(made.paths[i].compare(0, folder.size(), folder), 0) << i;
        // The binary search relies on absent holding indices into paths in ascending order.
        if (!std::binary_search(made.absent.begin(), made.absent.end(), i))
            present.push_back(camlift_host::Utf16ToUtf8(made.paths[i].substr(folder.size())));
    }
    EXPECT_EQ(present, c.expected.front().second);
    // Each index of paths is either absent or present. The sum would be too large if absent named
    // an index twice or one past the end.
    EXPECT_EQ(made.paths.size(), made.absent.size() + present.size());
}

// A dash counts as the sign only after '.' or '_' in these cases. In "shot-0003" and at the very
// start of "-7" it stays in the prefix and the number is positive. Digits are kept as text, since
// their leading zeros carry the padding.
TEST(FrameNames, SplitAroundTheNumberAndItsSign) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* digits;
        bool negative;
    };
    for (const Case& c : std::vector<Case>{{"shot.-003.rpf", "shot.", "003", true},
                                           {"shot_-0010.rpf", "shot_", "0010", true},
                                           {"shot-0003.rpf", "shot-", "0003", false},
                                           {"shot.-.rpf", "shot.-", "", false},
                                           {"-7.rpf", "-", "7", false},
                                           {"a.b.rpf", "a.b", "", false}}) {
        const camlift_host::FrameName n = camlift_host::SplitFrameName(c.name);
        EXPECT_EQ(n.prefix, c.prefix) << c.name;
        EXPECT_EQ(n.digits, c.digits) << c.name;
        EXPECT_EQ(n.negative, c.negative) << c.name;
    }
}

TEST(FrameNames, AreRpfOrRlaInAnyCase) {
    for (const char* yes : {"a.rpf", "a.RPF", "a.Rpf", "a.rla", "a.RLA", ".rpf"})
        EXPECT_TRUE(camlift_host::IsFrameFileName(yes)) << yes;
    // The byte 0xD0 is 'P' (0x50) with the top bit set, so a case fold that drops this bit would
    // accept the name. The literal is split because the 'f' would otherwise be read as another hex
    // digit of the escape.
    for (const char* no : {"a.rp", "a.rpfx", "a.exr", "a_rpf",
                           "a.r\xD0"
                           "f",
                           "rpf", ""})
        EXPECT_FALSE(camlift_host::IsFrameFileName(no)) << no;
}

// An empty prefix optional means that the text is no pattern; suffix, width and names are then not
// looked at.
struct PatternCase {
    const char* text;
    std::optional<std::string> prefix, suffix;
    std::size_t width;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> names;  // and the number each gives
};

TEST(FramePatterns, MatchAsNukeAndPrintfWriteThem) {
    // Width 4 is a minimum that includes the sign, as in printf's %04d. "12345" is longer but
    // unpadded and matches, while "00007" is longer and padded and does not. "-007" fills the four
    // places, "-07" is too short and "-0007" is five places with padding. After the prefix "shot-"
    // no further sign is taken, so "shot--007" gives nothing. Text with no marker, with two runs
    // of '#' or with a bare '%' is no pattern.
    const std::vector<PatternCase> cases = {
        {"shot.####.rpf",
         "shot.",
         ".rpf",
         4,
         {{"shot.0007.rpf", 7},
          {"shot.12345.rpf", 12345},
          {"shot.007.rpf", std::nullopt},
          {"shot.00007.rpf", std::nullopt},
          {"shot.00a7.rpf", std::nullopt},
          {"shot.0007.rla", std::nullopt},
          {"shot.-007.rpf", -7},
          {"shot.-12345.rpf", -12345},
          {"shot.-0007.rpf", std::nullopt},
          {"shot.-07.rpf", std::nullopt}}},
        {"shot-####.rpf", "shot-", ".rpf", 4, {{"shot-0007.rpf", 7}, {"shot--007.rpf", std::nullopt}}},
        {"shot.%04d.rpf", "shot.", ".rpf", 4, {{"shot.0007.rpf", 7}, {"shot.10000.rpf", 10000}}},
        {"s%d.rpf", "s", ".rpf", 1, {{"s7.rpf", 7}, {"s1001.rpf", 1001}, {"s07.rpf", std::nullopt}}},
        {"#.rpf", "", ".rpf", 1, {{"3.rpf", 3}, {".rpf", std::nullopt}}},
        {"shot.0001.rpf", std::nullopt, std::nullopt, 0, {}},
        {"a#b#.rpf", std::nullopt, std::nullopt, 0, {}},
        {"100%.rpf", std::nullopt, std::nullopt, 0, {}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<FramePattern> p = camlift_host::ParseFramePattern(c.text);
        // Stops the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(p.has_value(), c.prefix.has_value());
        if (!p) continue;
        EXPECT_EQ(p->prefix, *c.prefix);
        EXPECT_EQ(p->suffix, *c.suffix);
        EXPECT_EQ(p->width, c.width);
        for (const auto& [name, number] : c.names) EXPECT_EQ(camlift_host::MatchFramePattern(*p, name), number) << name;
    }
}

TEST(FrameRanges, AreFirstToLastOrOneNumber) {
    // A dash after a number separates; one at the start or right after the separator is a sign. So
    // "-10--1" reads as -10 to -1, and "-4" as the single frame -4.
    const std::vector<std::pair<const char*, std::pair<std::int64_t, std::int64_t>>> good =
        {{"1001-1100", {1001, 1100}},
         {"7", {7, 7}},
         {"-10-100", {-10, 100}},
         {"-10--1", {-10, -1}},
         {"-4", {-4, -4}},
         {"0-0", {0, 0}},
         {"-2147483647-2147483647", {-2147483647, 2147483647}}};
    for (const auto& [text, expected] : good) {
        const camlift_host::FrameRange range = camlift_host::ParseFrameRange(text);
        EXPECT_EQ(std::pair(range.first, range.last), expected) << text;
    }
    // "1--2" is well formed but runs from 1 down to -2, so it is refused like "5-3". The limits
    // are symmetric: -2147483648 is refused although it would fit in 32 bits.
    for (const char* bad : {"", "-", "5-3", "a-b", "1-", "1-2-3", "0-99999999999", "1 -2", "--5", "1--2", "-1-",
                            "0-2147483648", "-2147483648-0", "+5"})
        EXPECT_THROW(camlift_host::ParseFrameRange(bad), camlift_host::FolderRefused) << bad;
}

TEST(MissingFrames, AreNamedAsRanges) {
    // Consecutive numbers collapse into first and last, joined by an en dash in UTF-8. The literal
    // is split before "14" because those digits would extend the hex escape.
    EXPECT_EQ(camlift_host::NumberRanges({7, 12, 13, 14}), "7, 12\xE2\x80\x93"
                                                           "14");
    EXPECT_EQ(camlift_host::NumberRanges({0}), "0");
    EXPECT_EQ(camlift_host::NumberRanges({-3, -2, -1, 1}), "-3\xE2\x80\x93-1, 1");
    // The second argument limits how many ranges are written out: of the four here two are named
    // and the other two only counted.
    EXPECT_EQ(camlift_host::NumberRanges({1, 3, 5, 7}, 2), "1, 3 and 2 more ranges");
}

}  // namespace
}  // namespace tools_test
