// The export files as they are streamed, linked in: a long .chan is made in
// pieces on several threads and put in order, a .gltf's buffer is base64 a
// block at a time. Expected values are the keys themselves, read back from
// the text by the C library and a base64 decoder of this test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/export.h"
#include "output/export_chan.h"
#include "output/export_gltf.h"

namespace tools_test {
namespace {

// Keys whose every value differs from the others', so that a line or a
// float put twice, left out or out of order shows.
camlift_host::ExportCamera Keys(std::size_t count) {
    camlift_host::ExportCamera camera;
    camera.name = "RPF Camera";
    camera.yfov = 0.6;
    for (std::size_t i = 0; i < count; ++i) {
        camlift_host::ExportKey key;
        const double x = static_cast<double>(i);
        key.frame = 1001 + static_cast<long>(i);
        key.seconds = static_cast<double>(key.frame) / 24.0;
        key.translation = {x / 3.0, -x * 1.25 - 0.1, x / 7.0 + 1e-9};
        const double half = std::fmod(x * 0.01, 3.0);
        key.rotation = {0.0, std::sin(half / 2.0), 0.0, std::cos(half / 2.0)};
        key.angles_zxy = {x / 11.0, -x / 13.0, x * 0.72};
        camera.keys.push_back(key);
    }
    return camera;
}

std::vector<double> Numbers(const std::string& line) {
    std::vector<double> out;
    const char* at = line.c_str();
    char* end = nullptr;
    for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
        out.push_back(v);
        at = end;
    }
    return out;
}

TEST(ExportText, ALongChanHoldsEveryKeyOnceInOrderWithTheDigitsToReadBack) {
    const camlift_host::ExportCamera camera = Keys(5000);
    std::string text;
    std::size_t pieces = 0;
    camlift_host::StreamChan(camera, [&](std::string_view piece) {
        text += piece;
        ++pieces;
    });
    EXPECT_GT(pieces, 4u);  // made in pieces, not whole
    const double vfov = camera.yfov * 180.0 / 3.141592653589793;
    std::istringstream lines(text);
    std::string line;
    std::size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, camera.keys.size()) << line;
        const camlift_host::ExportKey& k = camera.keys[i];
        const std::vector<double> want = {static_cast<double>(k.frame),
                                          k.translation[0],
                                          k.translation[1],
                                          k.translation[2],
                                          k.angles_zxy[0],
                                          k.angles_zxy[1],
                                          k.angles_zxy[2],
                                          vfov};
        ASSERT_EQ(Numbers(line), want) << "line " << i << ": " << line;
    }
    EXPECT_EQ(i, camera.keys.size());
    EXPECT_EQ(text.back(), '\n');
}

TEST(ExportText, WhatTakingAPieceThrowsStopsTheChanAndComesOut) {
    const camlift_host::ExportCamera camera = Keys(20000);
    std::size_t put = 0;
    try {
        camlift_host::StreamChan(camera, [&](std::string_view) {
            if (++put == 3) throw std::runtime_error("the disk is full");
        });
        FAIL() << "no error came out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the disk is full");
    }
    EXPECT_EQ(put, 3u);  // no piece taken after the one that failed
}

std::vector<unsigned char> FromBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int have = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos) throw std::runtime_error(std::string("not base64: ") + c);
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out.push_back(static_cast<unsigned char>((bits >> have) & 0xFF));
        }
    }
    return out;
}

float FloatAt(const std::vector<unsigned char>& bytes, std::size_t at) {
    const std::uint32_t bits = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                               (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Buffer lengths of each remainder by 3 (the padding), in one block and in several.
class GltfBuffer : public testing::TestWithParam<std::size_t> {};

TEST_P(GltfBuffer, HoldsEveryKeyInItsDataUri) {
    const camlift_host::ExportCamera camera = Keys(GetParam());
    const nlohmann::json doc = nlohmann::json::parse(camlift_host::GltfText(camera));
    const std::string uri = doc["buffers"][0]["uri"];
    const std::string prefix = "data:application/octet-stream;base64,";
    ASSERT_EQ(uri.rfind(prefix, 0), 0u);
    const std::string data = uri.substr(prefix.size());
    EXPECT_EQ(data.size() % 4, 0u);
    const std::vector<unsigned char> bytes = FromBase64(data);
    const std::size_t n = camera.keys.size();
    ASSERT_EQ(bytes.size(), 32 * n);
    EXPECT_EQ(doc["buffers"][0]["byteLength"], 32 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const camlift_host::ExportKey& k = camera.keys[i];
        ASSERT_EQ(FloatAt(bytes, 4 * i), static_cast<float>(k.seconds)) << "key " << i;
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(FloatAt(bytes, 4 * n + 12 * i + 4 * c), static_cast<float>(k.translation[c])) << "key " << i;
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_EQ(FloatAt(bytes, 16 * n + 16 * i + 4 * c), static_cast<float>(k.rotation[c])) << "key " << i;
    }
}

// 32 bytes a key: 1 and 5002 keys leave 2 bytes past a multiple of 3, 2 and
// 5000 leave 1, 3 leaves none; the long ones take several blocks.
INSTANTIATE_TEST_SUITE_P(Keys, GltfBuffer, testing::Values(1, 2, 3, 5000, 5002));

}  // namespace
}  // namespace tools_test
