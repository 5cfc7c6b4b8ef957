// What the camlift-host black-box tests share: the executable beside them, a
// scratch folder a test, running the program there, and reading and writing
// whole files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "process.h"

namespace tools_test {

inline std::filesystem::path HostBinary() {
#ifdef _WIN32
    return ExecutableDir() / "camlift-host.exe";
#else
    return ExecutableDir() / "camlift-host";
#endif
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Spit(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A test with its own scratch folder dir_; the captured output goes to dir_/.run.
class HostProgramTest : public ::testing::Test {
protected:
    explicit HostProgramTest(const char* scratch_prefix) : scratch_(scratch_prefix) {}

    void SetUp() override { std::filesystem::create_directories(dir_ / ".run"); }

    Result Run(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) {
        return RunProgram(HostBinary(), args, dir_ / ".run", cwd);
    }

    std::string P(const std::filesystem::path& path) const { return PathText(path); }

    test_support::ScratchDir scratch_;
    const std::filesystem::path dir_ = scratch_.path();
};

}  // namespace tools_test
