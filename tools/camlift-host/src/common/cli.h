// What every subcommand of camlift-host shares: usage errors, checks of
// sizes and folders, and the standard output.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/diagnostics.h"

namespace camlift_host {

// A usage error found after parsing: the message says what is wrong.
struct UsageError : CommandError {
    explicit UsageError(const std::string& what) : CommandError(what, kExitUsage) {}
};

// Throws UsageError unless both are at least 1.
void CheckSize(int width, int height);

// A sequence directory to write: missing (it is made) or a directory.
void CheckDirectory(const std::filesystem::path& dir, const std::string& name);

// Writes `text` to stdout and flushes it; throws std::runtime_error with the
// system's reason when the write fails (a full disk, a closed pipe).
void WriteStdout(const std::string& text);
// The same with the bytes handed to `put` in pieces as `produce` makes them.
void WriteStdout(const std::function<void(const std::function<void(std::string_view)>& put)>& produce);

// At the end of every command: stdout flushed and checked; a failed write
// is an error that says why.
void CheckStdout(Diagnostics& diag);

}  // namespace camlift_host
