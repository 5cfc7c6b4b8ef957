// What every subcommand of camlift-host shares: exit codes, usage errors,
// messages on stderr and the standard output.
#pragma once

#include <filesystem>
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

// One line on stderr: "camlift-host: KIND: TEXT". Notices are left out
// while quiet; warnings and errors never are.
void Say(const std::string& kind, const std::string& text);

// One line on stderr, "camlift-host: TEXT", for what was done (a file
// written); left out while quiet.
void Tell(const std::string& text);

// --quiet: no notices, no progress, no "wrote" lines.
void SetQuiet(bool quiet);
bool Quiet();

// Throws UsageError unless both are at least 1.
void CheckSize(int width, int height);

// A sequence directory to write: missing (it is made) or a directory.
void CheckDirectory(const std::filesystem::path& dir, const std::string& name);

// Writes `text` to stdout and flushes it; throws std::runtime_error with the
// system's reason when the write fails (a full disk, a closed pipe).
void WriteStdout(const std::string& text);

// At the end of every command: stdout flushed and checked. A failed write
// turns `status` 0 into 1 and says why.
int FinishStdout(int status);

}  // namespace camlift_host
