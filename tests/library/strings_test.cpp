// Y_CopyString, Y_SubString and Y_ShortSwap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;

namespace {

// Exercises the two bounded string writers and the byte swap. Buffers are filled with this
// character beforehand, so a test can tell a byte the library wrote from one it left alone. The
// writers share a pattern: a text that does not fit gives an error code and an empty string, never
// a shortened one, and nothing lands beyond the stated capacity. The fixture clears the forced
// failure after each test, since that setting stays in the library between calls.
constexpr char kFill = '#';

struct CopyCase {
    const char* name;
    const char* source;
    // Counts the terminating NUL: "abcd" fits in 5 and "abcde" does not.
    std::int32_t capacity;
    std::int32_t expected;      // 0, or the code
    const char* expected_text;  // null: the buffer is left as it was
};

class StringsTest : public ::testing::Test {
protected:
    void TearDown() override { lib::ForceStringFailure(0); }
    // The 64 bytes contain no NUL, so finding an empty string in the buffer afterwards proves that
    // a terminator was written.
    std::vector<char> Buffer() const { return std::vector<char>(64, kFill); }
};

TEST_F(StringsTest, CopyFitsOrFailsWithEmptyText) {
    const CopyCase cases[] = {
        {"fits with room", "abc", 10, 0, "abc"},
        {"exactly fits", "abcd", 5, 0, "abcd"},
        {"one short", "abcde", 5, lib::kErrStringDoesNotFit, ""},
        {"empty source in one byte", "", 1, 0, ""},
        {"one char in one byte", "a", 1, lib::kErrStringDoesNotFit, ""},
        {"zero capacity", "a", 0, lib::kErrStringArgument, nullptr},
        {"negative capacity", "a", -4, lib::kErrStringArgument, nullptr},
        {"null source", nullptr, 10, lib::kErrStringArgument, ""},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer = Buffer();
        EXPECT_EQ(Y_CopyString(c.source, c.capacity, buffer.data()), c.expected);
        // With a capacity of zero or less there is no room even for a NUL, so the error code is
        // the only sign of failure and the buffer must stay untouched.
        if (c.expected_text == nullptr) {
            EXPECT_EQ(buffer[0], kFill);
        } else {
            EXPECT_STREQ(buffer.data(), c.expected_text);
        }
        // Nothing is written past the capacity.
        const std::size_t limit = c.capacity > 0 ? static_cast<std::size_t>(c.capacity) : 0;
        // For capacity 5, bytes 5 to 63 must still hold the fill. For capacity 0 or -4 the limit
        // is 0 and the whole buffer is checked.
        for (std::size_t i = limit; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kFill) << i;
    }
}

// Only a non-zero result is required here; the particular code is left open.
TEST_F(StringsTest, CopyRejectsNullDestination) { EXPECT_NE(Y_CopyString("abc", 10, nullptr), 0); }

TEST_F(StringsTest, CopyOfMessageIntoThe1024ByteBuffer) {
    char buffer[1024];
    buffer[0] = '\0';
    ASSERT_EQ(Y_CopyString("Unexpected end of file.", 1024, buffer), 0);
    EXPECT_STREQ(buffer, "Unexpected end of file.");

    // 1023 characters plus the NUL fill the buffer exactly; one more character must fail.
    const std::string fits(1023, 'x');
    EXPECT_EQ(Y_CopyString(fits.c_str(), 1024, buffer), 0);
    EXPECT_EQ(std::strlen(buffer), 1023u);
    const std::string too_long(1024, 'x');
    EXPECT_EQ(Y_CopyString(too_long.c_str(), 1024, buffer), lib::kErrStringDoesNotFit);
    // The buffer held 1023 characters from the call before, so this shows that a failed copy
    // removes old text instead of leaving it to be mistaken for the new one.
    EXPECT_STREQ(buffer, "");
}

TEST_F(StringsTest, SubStringJoinsInOrderWithColons) {
    char buffer[1024];
    buffer[0] = '\0';
    ASSERT_EQ(Y_SubString(buffer, 1024, "RPF Camera Import", "Cmalift_ExtractCameraData", "Unsupported file type"), 0);
    EXPECT_STREQ(buffer, "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type");

    // The library keeps the arguments of the latest call, which lets other tests check what was
    // passed without parsing the joined text.
    const lib::SubStringArgs args = lib::LastSubStringArgs();
    EXPECT_EQ(args.first, "RPF Camera Import");
    EXPECT_EQ(args.second, "Cmalift_ExtractCameraData");
    EXPECT_EQ(args.third, "Unsupported file type");
    EXPECT_EQ(args.capacity, 1024);
}

TEST_F(StringsTest, SubStringCapacityEdges) {
    // "a: bb: ccc" is 10 characters, 11 bytes with its NUL.
    struct Case {
        std::int32_t capacity;
        std::int32_t expected;
        const char* text;
    } const cases[] = {
        {64, 0, "a: bb: ccc"},
        {11, 0, "a: bb: ccc"},
        {10, lib::kErrStringDoesNotFit, ""},
        {1, lib::kErrStringDoesNotFit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::vector<char> buffer = Buffer();
        EXPECT_EQ(Y_SubString(buffer.data(), c.capacity, "a", "bb", "ccc"), c.expected);
        EXPECT_STREQ(buffer.data(), c.text);
        // The failing rows are checked too: capacity 1 leaves room for the NUL alone, so bytes 1
        // to 63 must keep the fill.
        for (std::size_t i = static_cast<std::size_t>(c.capacity); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kFill) << i;
        }
    }
    std::vector<char> buffer = Buffer();
    EXPECT_EQ(Y_SubString(buffer.data(), 0, "a", "b", "c"), lib::kErrStringArgument);
    EXPECT_EQ(buffer[0], kFill);
    EXPECT_EQ(Y_SubString(nullptr, 64, "a", "b", "c"), lib::kErrStringArgument);
    // Unlike the zero capacity above, there is room for a terminator here, so a null text yields
    // the argument code and an empty string.
    EXPECT_EQ(Y_SubString(buffer.data(), 64, "a", nullptr, "c"), lib::kErrStringArgument);
    EXPECT_STREQ(buffer.data(), "");
}

TEST_F(StringsTest, SubStringMayTakeItsOwnBufferAsFirstText) {
    char buffer[64] = "abc";
    // Source and destination overlap completely. The function has to read the first text before it
    // clears or overwrites the buffer, or "abc" would be lost.
    ASSERT_EQ(Y_SubString(buffer, 64, buffer, "x", "y"), 0);
    EXPECT_STREQ(buffer, "abc: x: y");
}

TEST_F(StringsTest, ForcedFailureReturnsItsCodeAndWritesEmptyText) {
    lib::ForceStringFailure(77);
    char buffer[64] = "old";
    // The text would fit easily, so the code can only come from the forced setting.
    EXPECT_EQ(Y_CopyString("abc", 64, buffer), 77);
    EXPECT_STREQ(buffer, "");
    // The copy has just emptied the buffer; putting text back makes the next check show that
    // Y_SubString clears it by itself.
    std::strcpy(buffer, "old");
    EXPECT_EQ(Y_SubString(buffer, 64, "a", "b", "c"), 77);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(lib::LastSubStringArgs().second, "b");  // recorded even when failing

    lib::ForceStringFailure(0);
    EXPECT_EQ(Y_CopyString("abc", 64, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(StringsTest, CountsCalls) {
    const lib::Counters before = lib::GetCounters();
    char buffer[16];
    Y_CopyString("a", 16, buffer);
    // Fails because of its zero capacity but is still counted, which gives the two copy calls
    // expected below.
    Y_CopyString("a", 0, buffer);
    Y_SubString(buffer, 16, "a", "b", "c");
    const lib::Counters after = lib::GetCounters();
    EXPECT_EQ(after.copy_calls - before.copy_calls, 2);
    EXPECT_EQ(after.substring_calls - before.substring_calls, 1);
}

TEST(ShortSwap, ExchangesTheTwoBytes) {
    EXPECT_EQ(Y_ShortSwap(0x1234), 0x3412);
    // The expected 0xFF00 is compared as 65280, so the result must be unsigned; a signed 16-bit
    // result would be -256 and fail.
    EXPECT_EQ(Y_ShortSwap(0x00FF), 0xFF00);
    EXPECT_EQ(Y_ShortSwap(0xFFFE), 0xFEFF);
    EXPECT_EQ(Y_ShortSwap(0), 0);
    // Swapping twice must restore the value, so one function serves both directions of a byte
    // order conversion.
    EXPECT_EQ(Y_ShortSwap(Y_ShortSwap(0xBEEF)), 0xBEEF);
}

}  // namespace
