// Fuzz target for ExtractCameraData. Besides the sanitizers, every input is
// checked against a small model of the file layout: the code, the one message
// and, on success, every double of the matrix; on failure the caller's matrix
// must be left as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input_file.h"
#include "maker_library.h"
#include "rpf_reader.h"
#include "standin/host.h"
#include "string_table.h"
#include "suite_cache.h"

namespace {

struct Expected {
    ErrorCode code = 0;
    const char* message = nullptr;  // null: no message
    double m[16] = {};
};

const char* const kEof = "Unexpected end of file.";
const char* const kUnsupported = "Unsupported file type";
const char* const kUnsupportedInReader = "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type";
const char* const kNoCamera = "No camera data in the file.";

int Be16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

double Single(const std::uint8_t* p) {
    const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                               std::uint32_t{p[3]} << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
}

// What a frame file of these bytes must give, written from the layout alone.
Expected Model(const std::uint8_t* d, std::size_t n) {
    Expected e;
    auto fail = [&](ErrorCode code, const char* message) {
        e.code = code;
        e.message = message;
        return e;
    };
    if (n < 740) return fail(kErrFileRead, kEof);
    if (d[18] != 0 || d[19] != 0) return fail(kErrUnsupported, kUnsupported);
    std::size_t end = 400;
    while (end < 740 && d[end] != 0) ++end;
    std::size_t open = 400;
    while (open < end && d[open] != '(') ++open;
    std::size_t close = open + 1;
    while (close < end && d[close] != ')') ++close;
    if (open >= end || close >= end || std::memchr(d + open + 1, 'P', close - open - 1) == nullptr)
        return fail(kErrNoCameraData, kNoCamera);
    const int top = Be16(d + 14), bottom = Be16(d + 12);
    if (top < bottom - 1) return fail(kErrUnsupported, kUnsupported);  // the seek would go backwards
    const std::size_t s = 740 + static_cast<std::size_t>(top - bottom + 1) * 4;
    if (n < s + 2) return fail(kErrUnsupported, kUnsupportedInReader);
    const bool tagged = d[s] == 0xE8 && d[s + 1] == 0x03;
    const std::size_t block = tagged ? s + 2 : s;
    if (n < block + (tagged ? 260 : 244)) return fail(kErrUnsupported, kUnsupportedInReader);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) e.m[4 * r + c] = Single(d + block + 140 + 4 * (3 * r + c));
        e.m[4 * r + 3] = r == 3 ? 1.0 : 0.0;
    }
    return e;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "reader fuzz oracle: %s\n", what.c_str());
    std::abort();
}

void RegisterStrings() {
    static const bool registered = Y_ZRegisterLStrCache(&gStringTable, 0) == 0;
    if (!registered) Fail("cannot register the string table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RegisterStrings();
    // A Host of its own for each input, with the call log off: every input
    // frees what it allocates, so libFuzzer's leak check stays cheap and exact.
    standin::Host host;
    host.SetCallLogging(false);
    const Expected expected = Model(data, size);

    CameraMatrix matrix;
    std::memset(&matrix, 0x5A, sizeof matrix);
    const CameraMatrix before = matrix;
    const std::size_t alerts = host.alerts().size();
    ErrorCode code;
    {
        camlift_fuzz::InputFile file(data, size);
        SuiteCache cache(host.basic());
        code = ExtractCameraData(cache, file.get(), matrix);
    }

    if (code != expected.code)
        Fail("code " + std::to_string(code) + ", expected " + std::to_string(expected.code));
    const std::size_t shown = host.alerts().size() - alerts;
    if (expected.message == nullptr) {
        if (shown != 0) Fail("message on success: " + host.alerts().back());
        for (int i = 0; i < 16; ++i)
            if (std::memcmp(&matrix.m[i], &expected.m[i], sizeof(double)) != 0)
                Fail("matrix element " + std::to_string(i) + " differs");
    } else {
        if (shown != 1) Fail(std::to_string(shown) + " messages for one failure");
        if (host.alerts().back() != expected.message)
            Fail("message \"" + host.alerts().back() + "\", expected \"" + expected.message + "\"");
        if (std::memcmp(&matrix, &before, sizeof matrix) != 0) Fail("matrix written on failure");
    }
    if (!host.outstanding().clean()) Fail("leak: " + host.LeakReport());
    return 0;
}
