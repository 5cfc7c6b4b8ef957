// Y_UTF16To8String and its failure control.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;

namespace {

// Converts UTF-16 text to UTF-8 through the library and compares the bytes, then checks the
// control that makes a chosen conversion throw. The two helpers copy unit by unit between standard
// strings and the library's string types, without interpreting anything, so malformed input
// reaches the converter unchanged.
WideString Wide(std::u16string_view units) { return WideString(units.begin(), units.end()); }
std::string Narrow(const ByteString& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Both texts are strings with a length rather than C pointers, so the embedded NUL case keeps its
// third character.
struct Utf16Case {
    const char* name;
    std::u16string units;
    std::string utf8;
};

TEST(Utf16To8, ConvertsTable) {
    // A pair is joined before encoding: D83D DE00 gives 0x10000 + 0x3D·0x400 + 0x200 = U+1F600,
    // four bytes. A surrogate without its partner becomes EF BF BD by itself and must not swallow
    // the unit after it, so in high-high-low the second high still pairs.
    const Utf16Case cases[] = {
        {"empty", u"", ""},
        {"ascii path", u"C:\\frames\\cam_0001.rpf", "C:\\frames\\cam_0001.rpf"},
        {"two-byte after a long ascii run", u"C:\\frames\\cam\u00E9ra_0001.rpf", "C:\\frames\\cam\xC3\xA9ra_0001.rpf"},
        {"two-byte", u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {"first three-byte", u"\u0800", "\xE0\xA0\x80"},
        {"three-byte", u"\u20AC", "\xE2\x82\xAC"},
        {"last BMP", u"\uFFFF", "\xEF\xBF\xBF"},
        {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"first pair", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
        {"last pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high at end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"lone high before ascii", u"\xD83Dz", "\xEF\xBF\xBDz"},
        {"high high low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"lone low", u"\xDE00x", "\xEF\xBF\xBDx"},
        {"low then high", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(Y_UTF16To8String(Wide(c.units))), c.utf8);
    }
}

TEST(Utf16To8, ThrowsOnTheArmedCallOnly) {
    const long before = lib::GetCounters().utf16_calls;
    // The count starts at the arming, not at program start, so the first call below passes and the
    // second throws.
    lib::ThrowFromUtf16ConversionOnCall(2);
    EXPECT_EQ(Narrow(Y_UTF16To8String(Wide(u"one"))), "one");
    EXPECT_THROW(Y_UTF16To8String(Wide(u"two")), std::runtime_error);
    EXPECT_EQ(Narrow(Y_UTF16To8String(Wide(u"three"))), "three");  // disarmed
    // The call that throws is counted as well.
    EXPECT_EQ(lib::GetCounters().utf16_calls - before, 3);

    lib::ThrowFromUtf16ConversionOnCall(1);
    // Zero cancels the armed call before it happens.
    lib::ThrowFromUtf16ConversionOnCall(0);
    EXPECT_NO_THROW(Y_UTF16To8String(Wide(u"x")));
}

}  // namespace
