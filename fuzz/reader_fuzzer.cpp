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
#include "library/maker_library.h"
#include "rpf/rpf_reader.h"
#include "rpf_reader_model.h"
#include "standin/host.h"
#include "strings/string_table.h"
#include "suites/suite_cache.h"

namespace {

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
    const camlift_fuzz::ReaderExpectation expected = camlift_fuzz::ModelRead(data, size);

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

    if (code != expected.code) Fail("code " + std::to_string(code) + ", expected " + std::to_string(expected.code));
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
