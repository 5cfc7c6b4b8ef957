// Every output of two small folders held against files kept in golden/: the
// table, summary, CSV and JSON reports and the .chan and glTF exports, byte
// for byte. One folder is a plain orbit from frame 0; the other starts at
// frame 1001, has a hole, an untagged camera block, a whip that turns past
// half a turn between frames, and a rate of 25.
//
// CAMLIFT_UPDATE_GOLDEN=1 writes the outputs over the golden files instead
// (natively only); a change there is a change of the program's output.
//
// Under wine the C library's trigonometry differs in the last bits, which
// shows in values next to 0: there numbers are held to 1e-12 and the glTF
// buffer's floats to 1e-6, and paths may use '\'.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_program.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = U8Path(CAMLIFT_GOLDEN_DIR);

bool Updating() {
    const char* v = std::getenv("CAMLIFT_UPDATE_GOLDEN");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

#ifdef _WIN32
// Text split into numbers and everything between them.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool number_start = std::isdigit(static_cast<unsigned char>(text[i])) ||
                                  (text[i] == '-' && i + 1 < text.size() &&
                                   std::isdigit(static_cast<unsigned char>(text[i + 1])));
        std::size_t end = i + 1;
        if (number_start) {
            char* stop = nullptr;
            std::strtod(text.c_str() + i, &stop);
            end = static_cast<std::size_t>(stop - text.c_str());
        } else {
            while (end < text.size() && !std::isdigit(static_cast<unsigned char>(text[end])) && text[end] != '-') ++end;
        }
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

std::vector<float> Base64Floats(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos) break;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
        }
    }
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// The glTF buffer's floats apart, then the rest token by token.
void ExpectClose(const std::string& got_text, const std::string& want_text) {
    std::string got = got_text, want = want_text;
    for (std::size_t at; (at = got.find("\\\\")) != std::string::npos;) got.replace(at, 2, "/");
    static const std::string data = "base64,";
    const std::size_t got_data = got.find(data), want_data = want.find(data);
    if (got_data != std::string::npos && want_data != std::string::npos) {
        const std::vector<float> a = Base64Floats(got.substr(got_data + data.size()));
        const std::vector<float> b = Base64Floats(want.substr(want_data + data.size()));
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << "buffer float " << k;
        got.erase(got_data, got.find('"', got_data) - got_data);
        want.erase(want_data, want.find('"', want_data) - want_data);
    }
    const std::vector<std::string> a = Tokens(got), b = Tokens(want);
    ASSERT_EQ(a.size(), b.size()) << got;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char* end = nullptr;
        const double x = std::strtod(a[k].c_str(), &end);
        const bool number = end != a[k].c_str() && *end == '\0';
        if (!number || a[k] == b[k]) {
            EXPECT_EQ(a[k], b[k]) << "token " << k;
            continue;
        }
        const double y = std::strtod(b[k].c_str(), nullptr);
        EXPECT_NEAR(x, y, 1e-12 * std::max(1.0, std::fabs(y))) << "token " << k << ": " << a[k] << " vs " << b[k];
    }
}
#endif

struct GoldenCase {
    const char* name;
    std::vector<std::string> sample;  // camlift-host sample's arguments after its folder
    std::vector<std::string> import;  // import's own options for every output
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public HostProgramTest, public ::testing::WithParamInterface<GoldenCase> {
protected:
    Golden() : HostProgramTest("camlift-golden-") {}

    // The import's stdout with `extra`, run in the test's folder on the
    // folder by its relative name, so that the reports name no scratch path.
    std::string Import(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"import", GetParam().name};
        args.insert(args.end(), GetParam().import.begin(), GetParam().import.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args, dir_);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }

    void Check(const std::string& leaf, const std::string& got) {
        const fs::path golden = kGolden / GetParam().name / leaf;
        if (Updating()) {
#ifndef _WIN32
            fs::create_directories(golden.parent_path());
            Spit(golden, got);
#endif
            return;
        }
        ASSERT_TRUE(fs::exists(golden)) << P(golden) << " is missing (CAMLIFT_UPDATE_GOLDEN=1 writes it)";
#ifdef _WIN32
        ExpectClose(got, Slurp(golden));
#else
        EXPECT_EQ(got, Slurp(golden)) << "output differs from " << P(golden);
#endif
    }
};

TEST_P(Golden, EveryOutputAsKept) {
    std::vector<std::string> sample = {"sample", GetParam().name};
    sample.insert(sample.end(), GetParam().sample.begin(), GetParam().sample.end());
    const Result made = Run(sample, dir_);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    Check("table.txt", Import({}));
    Check("summary.txt", Import({"--format", "summary"}));
    Check("report.csv", Import({"--format", "csv"}));
    Check("report.json", Import({"--format", "json"}));
    Import({"--format", "summary", "--export", "camera.gltf", "--export", "camera.chan"});
    Check("camera.gltf", Slurp(dir_ / "camera.gltf"));
    Check("camera.chan", Slurp(dir_ / "camera.chan"));
}

INSTANTIATE_TEST_SUITE_P(
    CamliftHost, Golden,
    ::testing::Values(GoldenCase{"orbit", {"--frames", "4", "--width", "64", "--height", "48"}, {}},
                      GoldenCase{"shot",
                                 {"--frames", "5", "--first", "1001", "--drop", "1003", "--motion", "whip",
                                  "--untagged", "--width", "32", "--height", "24"},
                                 {"--fps", "25"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tools_test
