// The property-list reader: a good list read field by field, and each way a
// list can be broken refused with a message that says where.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "property_list_bytes.h"
#include "standin/property_list.h"

namespace {

using namespace platform_test;
using standin::FourCC;
using standin::ParsePropertyList;
using standin::Property;
using standin::PropertyListError;
using ::testing::HasSubstr;

const std::uint32_t kVendor = FourCC("4PQZ");

// Encodes to 118 bytes, with properties starting at 10, 30, 54, 74 and 102. The damage cases rely
// on this layout: cutting 8 bytes leaves 110, inside the last header, and cutting 18 leaves 100,
// inside the padding at 99..101 of property 3. Changing a data length here shifts those offsets.
std::vector<Property> SampleProperties() {
    return {
        {kVendor, FourCC("kind"), 0, Text("xgXH")},
        {kVendor, FourCC("name"), 0, CText("abcde")},  // 6 bytes: two of padding
        {kVendor, FourCC("vers"), 7, U32(0x00010000)},
        {kVendor, FourCC("8664"), 0, CText("GPMain_X")},  // 9 bytes: three of padding
        {kVendor, FourCC("none"), 0, {}},
    };
}

TEST(PropertyList, FourCharacterCodesAreStoredReversed) {
    // The first character is the highest byte, so writing the number low byte first reverses the
    // text in the file.
    EXPECT_EQ(FourCC("8664"), 0x38363634u);
    const Bytes bytes = Encode({{kVendor, FourCC("kind"), 0, {}}});
    // Bytes 10..17 are the first property's vendor and key, right after the 10-byte list header.
    EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 18), Text("ZQP4dnik"));
    EXPECT_EQ(standin::FourCCText(FourCC("hxRD")), "hxRD");
    // Bytes that do not print come out as hex escapes, so a damaged key stays readable in a
    // message.
    EXPECT_EQ(standin::FourCCText(0x41000142u), "A\\x00\\x01B");
}

TEST(PropertyList, ReadsEveryPropertyInOrderWithoutPadding) {
    const std::vector<Property> expected = SampleProperties();
    const standin::PropertyList list = ParsePropertyList(Encode(expected));
    EXPECT_EQ(list.version, 0u);
    // Must be fatal, since the loop below indexes the parsed list by the expected size.
    ASSERT_EQ(list.properties.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(standin::FourCCText(expected[i].key));
        EXPECT_EQ(list.properties[i].vendor, expected[i].vendor);
        EXPECT_EQ(list.properties[i].key, expected[i].key);
        EXPECT_EQ(list.properties[i].id, expected[i].id);
        EXPECT_EQ(list.properties[i].data, expected[i].data);
    }
}

// The ten header bytes alone, with a count of 0, form a complete list.
TEST(PropertyList, EmptyListIsValid) { EXPECT_TRUE(ParsePropertyList(Encode({})).properties.empty()); }

TEST(PropertyList, FindsByKeyAndReadsStrings) {
    const standin::PropertyList list = ParsePropertyList(Encode(SampleProperties()));
    const Property* entry = standin::FindProperty(list, FourCC("8664"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(standin::PropertyCString(*entry), "GPMain_X");
    EXPECT_EQ(standin::FindProperty(list, FourCC("hxFL")), nullptr);
    // Text stops at the first NUL; a value with none is not a string.
    EXPECT_EQ(standin::PropertyCString({kVendor, FourCC("name"), 0, {'a', 0, 'b', 0}}), "a");
    // The "kind" value is four characters with no terminator, so reading it as a string must throw
    // instead of running on.
    EXPECT_THROW(standin::PropertyCString(*standin::FindProperty(list, FourCC("kind"))), PropertyListError);
}

// One way to break a good list: damage edits the encoded bytes in place, and message is a part of
// the error text that must appear.
struct Malformed {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
};

// GoogleTest finds this by argument type and prints the case name for a parameter instead of its
// raw bytes.
void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.name; }

// Overwrites four bytes low byte first and keeps the list's size, so only the chosen field
// changes. The caller must keep at + 3 inside the list. One case writes length 0xFFFFFFFD at 22:
// with its three padding bytes that sums to 2^32, which would wrap to 0 in 32-bit arithmetic and
// seem to fit.
void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t((v >> (8 * i)) & 0xFF);
}

// Offsets into Encode(SampleProperties()): header 0..9, first property's
// header 10..25 with its length at 22, its data 26..29, the second's header at 30.
const Malformed kMalformed[] = {
    {"empty", [](Bytes& b) { b.clear(); }, "offset 0: truncated header: 0 bytes"},
    {"header cut short", [](Bytes& b) { b.resize(9); }, "truncated header: 9 bytes, need 10"},
    {"marker not 1", [](Bytes& b) { b[0] = 2; }, "starts with 2, expected 1"},
    {"marker big-endian",
     [](Bytes& b) {
         // The bytes 00 01 read low byte first are 256, the number the message reports.
         b[0] = 0;
         b[1] = 1;
     },
     "starts with 256, expected 1"},
    {"unknown version", [](Bytes& b) { SetU32(b, 2, 1); }, "offset 2: unsupported version 1"},
    {"count too large to fit", [](Bytes& b) { SetU32(b, 6, 0xFFFFFFFFu); }, "offset 6: count 4294967295 does not fit"},
    {"count one too many", [](Bytes& b) { SetU32(b, 6, 6); }, "property 5: truncated header"},
    {"count one too few", [](Bytes& b) { SetU32(b, 6, 4); }, "16 bytes after the last of 4 properties"},
    {"trailing bytes", [](Bytes& b) { b.insert(b.end(), 4, 0); }, "4 bytes after the last of 5 properties"},
    {"cut inside a property header", [](Bytes& b) { b.resize(b.size() - 8); },
     "offset 102: property 4: truncated header"},
    {"length past the end", [](Bytes& b) { SetU32(b, 22, 1000); },
     "offset 22: property 0 ('kind'): length 1000 runs past the end"},
    {"length overflowing the size", [](Bytes& b) { SetU32(b, 22, 0xFFFFFFFDu); },
     "length 4294967293 runs past the end"},
    {"padding cut off", [](Bytes& b) { b.resize(b.size() - 18); }, "property 3 ('8664'): padding runs past the end"},
};

class PropertyListMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(PropertyListMalformed, IsRefusedWithWhereAndWhat) {
    Bytes bytes = Encode(SampleProperties());
    // Each case damages its own fresh encoding, so no case sees another's changes.
    GetParam().damage(bytes);
    try {
        ParsePropertyList(bytes);
        // Reached only when the parser did not throw. An exception of another type is not caught
        // below and fails the test too.
        FAIL() << "accepted";
    } catch (const PropertyListError& error) {
        // Matching a part lets a case leave out the offset or property prefix where it is not the
        // point.
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertyListMalformed, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& case_info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "marker not 1" becomes
                             // "marker_not_1", so two cases must not differ in punctuation alone.
                             std::string name;
                             for (const char* c = case_info.param.name; *c != '\0'; ++c) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values other than EOF, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
