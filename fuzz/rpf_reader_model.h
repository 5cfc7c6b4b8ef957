// What the RPF reader must make of a frame file's bytes, written from the
// file layout alone: the code, the one message it shows and, on success, the
// matrix. Shared by the reader fuzzer and the whole-command fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace camlift_fuzz {

struct ReaderExpectation {
    std::int32_t code = 0;
    const char* message = nullptr;  // null: no message
    double m[16] = {};
};

inline constexpr std::int32_t kReaderFileRead = 0x13B002;
inline constexpr std::int32_t kReaderUnsupported = 0x13B003;
inline constexpr std::int32_t kReaderNoCameraData = 0x13B004;

inline const char* const kReaderEof = "Unexpected end of file.";
inline const char* const kReaderUnsupportedText = "Unsupported file type";
inline const char* const kReaderUnsupportedInReader =
    "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type";
inline const char* const kReaderNoCamera = "No camera data in the file.";

namespace reader_model_detail {

inline int Be16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

inline double Single(const std::uint8_t* p) {
    const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                               std::uint32_t{p[3]} << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
}

}  // namespace reader_model_detail

inline ReaderExpectation ModelRead(const std::uint8_t* d, std::size_t n) {
    using reader_model_detail::Be16;
    using reader_model_detail::Single;
    ReaderExpectation e;
    auto fail = [&](std::int32_t code, const char* message) {
        e.code = code;
        e.message = message;
        return e;
    };
    if (n < 740) return fail(kReaderFileRead, kReaderEof);
    if (d[18] != 0 || d[19] != 0) return fail(kReaderUnsupported, kReaderUnsupportedText);
    std::size_t end = 400;
    while (end < 740 && d[end] != 0) ++end;
    std::size_t open = 400;
    while (open < end && d[open] != '(') ++open;
    std::size_t close = open + 1;
    while (close < end && d[close] != ')') ++close;
    if (open >= end || close >= end || std::memchr(d + open + 1, 'P', close - open - 1) == nullptr)
        return fail(kReaderNoCameraData, kReaderNoCamera);
    const int top = Be16(d + 14), bottom = Be16(d + 12);
    // One offset a row, none when top is one below bottom; lower still, the
    // seek would go backwards.
    if (top < bottom - 1) return fail(kReaderUnsupported, kReaderUnsupportedText);
    const std::size_t s = 740 + static_cast<std::size_t>(top - bottom + 1) * 4;
    if (n < s + 2) return fail(kReaderUnsupported, kReaderUnsupportedInReader);
    const bool tagged = d[s] == 0xE8 && d[s + 1] == 0x03;
    const std::size_t block = tagged ? s + 2 : s;
    if (n < block + (tagged ? 260 : 244)) return fail(kReaderUnsupported, kReaderUnsupportedInReader);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) e.m[4 * r + c] = Single(d + block + 140 + 4 * (3 * r + c));
        e.m[4 * r + 3] = r == 3 ? 1.0 : 0.0;
    }
    return e;
}

}  // namespace camlift_fuzz
