// The render folder rules, linked in: how names split, which names make one
// sequence and in which order, patterns, ranges and the missing-frame text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "footage/render_folder.h"

namespace tools_test {
namespace {

using camlift_host::FramePattern;
using camlift_host::TextBlock;

TextBlock BlockOf(const std::vector<std::string>& names) {
    TextBlock block;
    for (const std::string& name : names) block.Add(name);
    return block;
}

// A sequence as its pattern and its names in frame order.
using Seen = std::pair<std::string, std::vector<std::string>>;

std::vector<Seen> SequencesIn(const std::vector<std::string>& names) {
    const TextBlock block = BlockOf(names);
    std::vector<Seen> seen;
    for (const camlift_host::Sequence& s : camlift_host::SequencesOf(block)) {
        Seen one{camlift_host::PatternText(s), {}};
        for (const camlift_host::SequenceFrame& f : s.frames) one.second.emplace_back(block[f.name]);
        seen.push_back(std::move(one));
    }
    return seen;
}

struct GroupCase {
    const char* name;
    std::vector<std::string> listed;  // as the folder lists them
    std::vector<Seen> expected;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class Sequences : public ::testing::TestWithParam<GroupCase> {};

TEST_P(Sequences, AreNamesThatDifferOnlyInTheirNumber) {
    EXPECT_EQ(SequencesIn(GetParam().listed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    CamliftHost, Sequences,
    ::testing::Values(
        GroupCase{"by_value_not_by_text",
                  {"frame_10.rpf", "frame_9.rpf", "frame_0.rpf", "frame_100.rpf"},
                  {{"frame_#.rpf", {"frame_0.rpf", "frame_9.rpf", "frame_10.rpf", "frame_100.rpf"}}}},
        GroupCase{"padded", {"f0010.rpf", "f0002.rpf"}, {{"f####.rpf", {"f0002.rpf", "f0010.rpf"}}}},
        // One number written twice stays in the sequence, side by side, for the refusal to name.
        GroupCase{"one_number_twice", {"f01.rpf", "f2.rpf", "f1.rpf"}, {{"f#.rpf", {"f01.rpf", "f1.rpf", "f2.rpf"}}}},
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

TEST(FrameNames, AreRpfOrRlaInAnyCase) {
    for (const char* yes : {"a.rpf", "a.RPF", "a.Rpf", "a.rla", "a.RLA", ".rpf"})
        EXPECT_TRUE(camlift_host::IsFrameFileName(yes)) << yes;
    for (const char* no : {"a.rp", "a.rpfx", "a.exr", "a_rpf",
                           "a.r\xD0"
                           "f",
                           "rpf", ""})
        EXPECT_FALSE(camlift_host::IsFrameFileName(no)) << no;
}

struct PatternCase {
    const char* text;
    std::optional<std::string> prefix, suffix;
    std::size_t width;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> names;  // and the number each gives
};

TEST(FramePatterns, MatchAsNukeAndPrintfWriteThem) {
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
          {"shot.0007.rla", std::nullopt}}},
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
        ASSERT_EQ(p.has_value(), c.prefix.has_value());
        if (!p) continue;
        EXPECT_EQ(p->prefix, *c.prefix);
        EXPECT_EQ(p->suffix, *c.suffix);
        EXPECT_EQ(p->width, c.width);
        for (const auto& [name, number] : c.names) EXPECT_EQ(camlift_host::MatchFramePattern(*p, name), number) << name;
    }
}

TEST(FrameRanges, AreFirstToLastOrOneNumber) {
    const auto range = camlift_host::ParseFrameRange("1001-1100");
    EXPECT_EQ(range.first, 1001u);
    EXPECT_EQ(range.last, 1100u);
    EXPECT_EQ(camlift_host::ParseFrameRange("7").first, 7u);
    EXPECT_EQ(camlift_host::ParseFrameRange("7").last, 7u);
    for (const char* bad : {"", "-", "5-3", "a-b", "1-", "-4", "1-2-3", "0-99999999999", "1 -2"})
        EXPECT_THROW(camlift_host::ParseFrameRange(bad), camlift_host::FolderRefused) << bad;
}

TEST(MissingFrames, AreNamedAsRanges) {
    EXPECT_EQ(camlift_host::NumberRanges({7, 12, 13, 14}), "7, 12\xE2\x80\x93"
                                                           "14");
    EXPECT_EQ(camlift_host::NumberRanges({0}), "0");
    EXPECT_EQ(camlift_host::NumberRanges({1, 3, 5, 7}, 2), "1, 3 and 2 more ranges");
}

}  // namespace
}  // namespace tools_test
