/*
 * Checks sizes and folders for the commands and writes standard output so that a failed write is
 * noticed. WriteStdout throws at once, while CheckStdout reports failures left over at the end,
 * including those of text sent through std::cout.
 */
#include "common/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>

#include "common/text.h"

namespace camlift_host {

void CheckSize(int width, int height) {
    if (width <= 0 || height <= 0)
        throw UsageError("non-positive size " + std::to_string(width) + " x " + std::to_string(height) +
                         ": --width and --height must be at least 1");
}

void CheckDirectory(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        throw UsageError("not a directory: " + name);
}

void WriteStdout(const std::string& text) {
    WriteStdout([&text](const std::function<void(std::string_view)>& put) { put(text); });
}

void WriteStdout(const std::function<void(const std::function<void(std::string_view)>& put)>& produce) {
    // Text already given to std::cout goes out before the bytes written below.
    std::cout.flush();
    errno = 0;
    bool written = true;
    produce([&written](std::string_view piece) {
        // After a short write later pieces are dropped, though produce still runs to its end.
        if (written) written = std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    });
    if (!written || std::fflush(stdout) != 0) {
        const int error = errno;
        // Said once, by the exception.
        std::clearerr(stdout);
        std::cout.clear();
        throw std::runtime_error(std::string("cannot write the standard output: ") +
                                 (error != 0 ? std::strerror(error) : "the write failed"));
    }
}

void CheckStdout(Diagnostics& diag) {
    // cout's flush is stdout's, and the first failure carries the reason.
    errno = 0;
    std::cout.flush();
    int error = errno;
    const bool flushed = std::fflush(stdout) == 0;
    // The first flush's reason is kept, as the second may change errno.
    if (error == 0) error = errno;
    // ferror also catches an earlier failed write when both flushes succeed.
    if (flushed && !std::ferror(stdout) && std::cout) return;
    diag.Say(Level::Error, std::string("cannot write the standard output: ") +
                               (error != 0 ? std::strerror(error) : "an earlier write failed"));
}

}  // namespace camlift_host
