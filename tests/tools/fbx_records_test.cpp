// The binary FBX record writer, linked in: each record against bytes written
// out by hand, and FBX time at the rates renders use.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "output/fbx_records.h"

namespace tools_test {
namespace {

using camlift_host::fbx::File;
using camlift_host::fbx::KTime;
using camlift_host::fbx::Node;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

std::string Record(const Node& node, std::size_t at = 0) {
    std::string out(at, '\0');
    node.AppendTo(out, at);
    return out.substr(at);
}

const std::string kNull(13, '\0');

TEST(FbxRecords, ANodeWithPropertiesAndNoChildrenHasNoNullRecord) {
    Node node("KeyVer");
    node.Int(4008);
    EXPECT_EQ(Record(node),
              Bytes({24, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 6}) + "KeyVer" + Bytes({'I', 0xA8, 0x0F, 0, 0}));
}

TEST(FbxRecords, EmptyNodesAndBlocksEndInANullRecord) {
    // No properties, no children: "References: { }".
    Node empty("References");
    EXPECT_EQ(Record(empty), Bytes({36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10}) + "References" + kNull);
    // Properties and an empty child list: "AnimationLayer: 7, "", "" { }".
    Node layer("AnimationLayer");
    layer.Long(7).String("").Block();
    EXPECT_EQ(Record(layer), Bytes({54, 0, 0, 0, 2, 0, 0, 0, 14, 0, 0, 0, 14}) + "AnimationLayer" +
                                 Bytes({'L', 7, 0, 0, 0, 0, 0, 0, 0, 'S', 0, 0, 0, 0}) + kNull);
}

TEST(FbxRecords, ChildrenCarryFileOffsetsAndTheListEndsInANullRecord) {
    Node type("ObjectType");
    type.String("Model");
    type.Add("Count").Int(1);
    // Placed at offset 27, right behind the file's header: the child starts
    // at 27 + 33 and ends at 83, the parent after the null record at 96.
    EXPECT_EQ(Record(type, 27),
              Bytes({96, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 10}) + "ObjectType" + Bytes({'S', 5, 0, 0, 0}) + "Model" +
                  Bytes({83, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 5}) + "Count" + Bytes({'I', 1, 0, 0, 0}) + kNull);
}

TEST(FbxRecords, ScalarsAndStringsAreTypedLittleEndian) {
    Node node("n");
    node.Bool(true).Short(-2).Long(-1).Float(1.5f).Double(-0.5).String("ab").Raw(std::string("\0\xff", 2));
    const std::string props = Bytes({'C', 1, 'Y', 0xFE, 0xFF, 'L', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     'F', 0, 0,   0xC0, 0x3F, 'D', 0,    0,    0,    0,    0,    0,    0xE0, 0xBF,
                                     'S', 2, 0,   0,    0,    'a', 'b',  'R',  2,    0,    0,    0,    0,    0xFF});
    EXPECT_EQ(Record(node), Bytes({static_cast<int>(14 + props.size()), 0, 0, 0, 7, 0, 0, 0,
                                   static_cast<int>(props.size()), 0, 0, 0, 1}) +
                                "n" + props);
}

TEST(FbxRecords, ArraysAreUncompressedWithCountEncodingAndLength) {
    Node node("a");
    node.Floats({1.0f, -2.0f}).Longs({1, -1}).Ints({258}).Doubles({2.0});
    const std::string props = Bytes({'f', 2, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}) +
                              Bytes({'l', 2, 0, 0, 0, 0, 0,    0,    0,    16,   0,    0,    0,    1,   0,
                                     0,   0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
                              Bytes({'i', 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 1, 0, 0}) +
                              Bytes({'d', 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40});
    EXPECT_EQ(Record(node).substr(14), props);
}

TEST(FbxRecords, TheFileHasHeaderTopLevelNullRecordAndFooter) {
    const std::string header = std::string("Kaydara FBX Binary  \0\x1a\0", 23) + Bytes({0xE8, 0x1C, 0, 0});
    const std::string foot_id = Bytes(
        {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66, 0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e});
    const std::string magic = Bytes(
        {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e, 0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b});
    const std::string tail = Bytes({0xE8, 0x1C, 0, 0}) + std::string(120, '\0') + magic;
    // Nothing but the null record: the id and 4 zero bytes end at 60, padded to 64.
    EXPECT_EQ(File({}), header + kNull + foot_id + std::string(4, '\0') + std::string(4, '\0') + tail);
    // A 20-byte node puts the end of the id at 80, aligned already: a whole 16 bytes of padding.
    Node node("ab");
    node.Int(0);
    EXPECT_EQ(File({&node}),
              header + Record(node, 27) + kNull + foot_id + std::string(4, '\0') + std::string(16, '\0') + tail);
    EXPECT_EQ(Record(node, 27).substr(0, 4), Bytes({47, 0, 0, 0}));
}

TEST(FbxTime, IsFrameOverTheExactRateInTicksRounded) {
    struct Case {
        std::int64_t frame, num, den, ticks;
    };
    for (const Case& c : {
             Case{1, 24, 1, 1924423250},
             Case{1, 25, 1, 1847446320},
             Case{1, 30, 1, 1539538600},
             Case{1, 60, 1, 769769300},
             Case{7, 50, 1, 6466062120},
             Case{1, 24000, 1001, 1926347673},        // .25 down
             Case{1, 30000, 1001, 1541078139},        // .6 up
             Case{1001, 24000, 1001, 1928274020923},  // frames from 1001
             Case{-3, 24000, 1001, -5779043020},      // below 0, .75 away from 0
             Case{1000, 2997, 100, 1541079679680},    // 29.97 as given
             Case{1, 32, 1, 1443317438},              // a half, away from 0
             Case{-1, 32, 1, -1443317438},
             Case{0, 24000, 1001, 0},
         })
        EXPECT_EQ(KTime(c.frame, c.num, c.den), c.ticks) << c.frame << " at " << c.num << "/" << c.den;
}

TEST(FbxTime, ATimePast64BitsThrows) {
    // A million frames at 0.001 fps is 1e9 seconds, 4.6e19 ticks.
    EXPECT_THROW(KTime(1000000, 1, 1000), std::range_error);
    EXPECT_THROW(KTime(-1000000, 1, 1000), std::range_error);
    EXPECT_EQ(KTime(199699919, 1, 1), 199699919 * camlift_host::fbx::kTicksPerSecond);
}

}  // namespace
}  // namespace tools_test
