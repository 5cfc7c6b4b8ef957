// Runs a program and collects its exit code, stdout and stderr, on POSIX and
// on Windows (also under wine), with UTF-8 arguments.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tools_test {

struct Result {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// `scratch` is a folder for the captured output; `cwd` empty: the current one.
// `while_running` (POSIX) is called with the child's process id once it is
// started, before it is waited for.
Result RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& scratch, const std::filesystem::path& cwd = {},
                  const std::function<void(long pid)>& while_running = nullptr);

// The folder of the running test executable.
std::filesystem::path ExecutableDir();

// UTF-8 text as a path, so that non-ASCII names work on Windows too.
std::filesystem::path U8Path(const std::string& text);
std::string PathText(const std::filesystem::path& path);

}  // namespace tools_test
