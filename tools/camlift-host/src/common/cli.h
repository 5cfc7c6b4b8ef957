// What every subcommand of camlift-host shares: exit codes, usage errors,
// messages on stderr and output files.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace camlift_host {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A usage error found after parsing: the message says what is wrong.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line on stderr: "camlift-host: KIND: TEXT".
void Say(const std::string& kind, const std::string& text);

// Throws UsageError unless both are at least 1.
void CheckSize(int width, int height);

// A sequence directory to write: missing (it is made) or a directory.
void CheckDirectory(const std::filesystem::path& dir, const std::string& name);

// Opens an output file before the work starts, so a bad name is a usage error.
std::unique_ptr<std::ofstream> OpenOutput(const std::string& name, const char* what);
void WriteText(std::ofstream& out, const std::string& text, const std::string& name);

}  // namespace camlift_host
