// The order in which camlift-host takes a folder's frames: numbered sequences
// through their numbers alone, everything else through natural keys; both
// must give the same order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "import/folder_order.h"

namespace tools_test {
namespace {

using camlift_host::NaturalOrder;
using camlift_host::NaturalOrderByKeys;
using camlift_host::NumberedOrder;
using camlift_host::TextBlock;

// A name's position in the vector is its index in the block, so the orders computed from the block
// can be looked up in the same vector by InOrder.
TextBlock BlockOf(const std::vector<std::string>& names) {
    TextBlock block;
    for (const std::string& name : names) block.Add(name);
    return block;
}

// Turns an order of indices back into names, so a failed comparison shows file names. An order
// that drops or repeats an index gives a list unlike the expected one, and at() throws on an index
// past the end.
std::vector<std::string> InOrder(const std::vector<std::string>& names, const std::vector<std::uint32_t>& order) {
    std::vector<std::string> out;
    for (const std::uint32_t index : order) out.push_back(names.at(index));
    return out;
}

struct OrderCase {
    const char* name;
    std::vector<std::string> listed;    // as the folder lists them
    std::vector<std::string> expected;  // natural order
    // Whether NumberedOrder must give an order at all. It is also false for a single name and for
    // numbers that do not fit 64 bits: 9999999999999999999 still counts as numbered,
    // 99999999999999999999 does not.
    bool numbered;                      // one prefix, one run of digits, one suffix
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// struct's raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class FolderOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FolderOrder, BothWaysGiveTheNaturalOrder) {
    const OrderCase& c = GetParam();
    const TextBlock block = BlockOf(c.listed);
    EXPECT_EQ(InOrder(c.listed, NaturalOrder(block)), c.expected);
    EXPECT_EQ(InOrder(c.listed, NaturalOrderByKeys(block)), c.expected);
    const auto numbered = NumberedOrder(block);
    // A refusal is checked as strictly as an order: names that are no single sequence must give
    // nullopt, even where the order would have come out right. Cases without an order end here, so
    // nullopt is never dereferenced.
    ASSERT_EQ(numbered.has_value(), c.numbered);
    if (numbered) {
        EXPECT_EQ(InOrder(c.listed, *numbered), c.expected);
    }
}

// Ties between equal numbers turn on the byte after the shorter run of zeros. In s0.rpf against
// s00.rpf, '.' sorts below '0', so fewer zeros come first; in s0a.rpf against s00a.rpf, 'a' sorts
// above '0', so more zeros come first.
INSTANTIATE_TEST_SUITE_P(
    CamliftHost, FolderOrder,
    ::testing::Values(
        OrderCase{"unequal_digit_counts",
                  {"frame_10.rpf", "frame_9.rpf", "frame_0.rpf", "frame_100.rpf", "frame_1.rpf"},
                  {"frame_0.rpf", "frame_1.rpf", "frame_9.rpf", "frame_10.rpf", "frame_100.rpf"},
                  true},
        OrderCase{"zero_padded",
                  {"f0010.rpf", "f0002.rpf", "f0001.rpf"},
                  {"f0001.rpf", "f0002.rpf", "f0010.rpf"},
                  true},
        // One number written with more or fewer zeros: the names' bytes decide.
        OrderCase{"leading_zero_ties",
                  {"f1.rpf", "f01.rpf", "f2.rpf", "f001.rpf"},
                  {"f001.rpf", "f01.rpf", "f1.rpf", "f2.rpf"},
                  true},
        OrderCase{"zeros_before_a_dot", {"s000.rpf", "s0.rpf", "s00.rpf"}, {"s0.rpf", "s00.rpf", "s000.rpf"}, true},
        OrderCase{"zeros_before_a_letter",
                  {"s0a.rpf", "s000a.rpf", "s00a.rpf"},
                  {"s000a.rpf", "s00a.rpf", "s0a.rpf"},
                  true},
        OrderCase{"digits_in_the_prefix",
                  {"shot2_10.rpf", "shot2_9.rpf", "shot2_1.rpf"},
                  {"shot2_1.rpf", "shot2_9.rpf", "shot2_10.rpf"},
                  true},
        OrderCase{"one_length_shared_digits",
                  {"f1210.rpf", "f1203.rpf", "f1201.rpf"},
                  {"f1201.rpf", "f1203.rpf", "f1210.rpf"},
                  true},
        OrderCase{"shared_leading_digit", {"x13.rpf", "x1.rpf", "x12.rpf"}, {"x1.rpf", "x12.rpf", "x13.rpf"}, true},
        OrderCase{"numbers_only",
                  {"111.rpf", "11.rpf", "2.rpf", "1.rpf"},
                  {"1.rpf", "2.rpf", "11.rpf", "111.rpf"},
                  true},
        OrderCase{"far_apart",
                  {"f1000000.rpf", "f5.rpf", "f1.rpf", "f9999999999999999999.rpf"},
                  {"f1.rpf", "f5.rpf", "f1000000.rpf", "f9999999999999999999.rpf"},
                  true},
        OrderCase{"many_zeros_small_number",
                  {"f000000000000000000000002.rpf", "f000000000000000000000001.rpf"},
                  {"f000000000000000000000001.rpf", "f000000000000000000000002.rpf"},
                  true},
        OrderCase{"utf8_prefix",
                  {"\xC3\xA9t\xC3\xA9_10.rpf", "\xC3\xA9t\xC3\xA9_9.rpf"},
                  {"\xC3\xA9t\xC3\xA9_9.rpf", "\xC3\xA9t\xC3\xA9_10.rpf"},
                  true},
        // These are no single numbered sequence and take the keys.
        OrderCase{"beyond_64_bits",
                  {"f100000000000000000000.rpf", "f99999999999999999999.rpf", "f3.rpf"},
                  {"f3.rpf", "f99999999999999999999.rpf", "f100000000000000000000.rpf"},
                  false},
        OrderCase{"extension_in_two_cases", {"f2.RPF", "f10.rpf", "f1.rpf"}, {"f1.rpf", "f2.RPF", "f10.rpf"}, false},
        OrderCase{"two_runs_of_digits",
                  {"s2_f1.rpf", "s1_f10.rpf", "s1_f2.rpf"},
                  {"s1_f2.rpf", "s1_f10.rpf", "s2_f1.rpf"},
                  false},
        OrderCase{"two_prefixes", {"b1.rpf", "a2.rpf", "a10.rpf"}, {"a2.rpf", "a10.rpf", "b1.rpf"}, false},
        OrderCase{"a_name_without_a_number",
                  {"frame2.rpf", "frame.rpf", "frame10.rpf"},
                  {"frame.rpf", "frame2.rpf", "frame10.rpf"},
                  false},
        OrderCase{"one_name", {"only1.rpf"}, {"only1.rpf"}, false}, OrderCase{"no_names", {}, {}, false}));

// Numbered folders of every shape the generator can make: random zero
// padding, digit counts, prefixes and suffixes; the numbers' order must be
// the keys' order, ties included.
TEST(FolderOrderNumbered, MatchesTheKeysOnRandomSequences) {
    // The seed is fixed and the draws use plain remainders, not library distributions, so each run
    // tests the same names and a failing round can be repeated.
    std::mt19937 gen(20261223);
    // No prefix ends in a digit and no suffix starts with one, or those digits would join the
    // number. Digits elsewhere, as in shot2_v or x1.rpf, are shared by all names of a round.
    const std::vector<std::string> prefixes = {"", "frame_", "shot2_v", "a", "render.", "cam-01_"};
    const std::vector<std::string> suffixes = {".rpf", "_beauty.rpf", "a.RPF", "..rpf", "x1.rpf"};
    for (int round = 0; round < 300; ++round) {
        const std::string prefix = prefixes[gen() % prefixes.size()];
        const std::string suffix = suffixes[gen() % suffixes.size()];
        // Dense rounds draw from 0 to 49, so one number often turns up with different padding and
        // the ties get tested.
        const std::uint32_t span = round % 3 == 0 ? 1000000000u : 50u;  // sparse or dense numbers
        // From 2 to 41 names, since a single name is not taken as a sequence.
        const int count = 2 + static_cast<int>(gen() % 40);
        std::vector<std::string> names;
        // This ends even in dense rounds: 50 numbers with 4 paddings make 200 distinct names, well
        // above 41.
        while (static_cast<int>(names.size()) < count) {
            std::string digits = std::to_string(gen() % span);
            // Puts zero to three zeros in front, so 7 may become 7, 07, 007 or 0007.
            digits.insert(0, gen() % 4, '0');
            const std::string name = prefix + digits + suffix;
            // Repeated names are drawn again, as a folder cannot list one name twice.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        const TextBlock block = BlockOf(names);
        const auto numbered = NumberedOrder(block);
        ASSERT_TRUE(numbered.has_value()) << names[0];
        EXPECT_EQ(InOrder(names, *numbered), InOrder(names, NaturalOrderByKeys(block))) << prefix << " " << suffix;
    }
}

}  // namespace
}  // namespace tools_test
