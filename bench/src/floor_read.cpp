/*
 * Reads the camera bytes of one .rpf file with a handful of system calls, and runs a reader of
 * that kind over a whole folder. The folder loop takes the reader as a function pointer, so
 * different programs can share its arguments, listing and exit codes. With one thread it reads
 * files as the listing yields them; with more it collects the paths first and lets the threads
 * take them from a shared index.
 */
#include "floor_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace camlift_bench {

namespace {
// Keeps the reads from being optimised away.
volatile unsigned char gSink;

// The name must be longer than the suffix, so a file called just ".rpf" is passed over, and so is
// mixed case such as "a.Rpf".
bool IsRpf(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 4 && (std::strcmp(name + n - 4, ".rpf") == 0 || std::strcmp(name + n - 4, ".RPF") == 0);
}
}  // namespace

bool FloorRead(const char* path) {
    unsigned char header[kFloorHeaderBytes];
    unsigned char block[kFloorBlockBytes];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    if (ok) {
        // Both scanline numbers are signed 16-bit values stored high byte first.
        const auto top = static_cast<std::int16_t>(header[14] << 8 | header[15]);
        const auto bottom = static_cast<std::int16_t>(header[12] << 8 | header[13]);
        // The header is followed by a four-byte offset for each scanline, both ends included: top
        // 4319 and bottom 0 give 740 + 4319 * 4 + 4 = 18020.
        const off_t at = static_cast<off_t>(sizeof header) + (top - bottom) * 4 + 4;
        ok = ::pread(fd, block, sizeof block, at) == static_cast<ssize_t>(sizeof block);
    }
    ::close(fd);
    gSink = block[sizeof block - 1];
    return ok;
}

int ReadEachFrame(const char* program, int argc, char** argv, bool (*read)(const char* path)) {
    long threads = 1;
    if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
        char* end = nullptr;
        threads = std::strtol(argv[2], &end, 10);
        // Zero marks a bad count, so that it ends in the usage message below.
        if (end == argv[2] || *end != '\0' || threads < 1 || threads > 1024) threads = 0;
        // Drops the option and its value, which leaves DIR in argv[1] for both forms of the
        // command line.
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || threads == 0) {
        std::fprintf(stderr, "usage: %s [--threads N] DIR\n", program);
        return 2;
    }
    DIR* dir = ::opendir(argv[1]);
    if (dir == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s\n", program, argv[1]);
        return 2;
    }
    std::string path = std::string(argv[1]) + "/";
    const std::size_t base = path.size();
    long done = 0, failed = 0;
    std::vector<std::string> paths;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRpf(entry->d_name)) continue;
        // Cuts off the previous name and keeps the folder prefix.
        path.resize(base);
        path += entry->d_name;
        if (threads > 1) paths.push_back(path);
        else if (read(path.c_str())) ++done;
        else ++failed;
    }
    ::closedir(dir);
    if (threads > 1) {
        std::atomic<std::size_t> next{0};
        std::atomic<long> ok{0}, bad{0};
        std::vector<std::thread> pool;
        for (long t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                // next++ hands each index to one thread, and a thread stops once its index is past
                // the end. The list of paths must not change while they run.
                for (std::size_t i; (i = next++) < paths.size();) {
                    if (read(paths[i].c_str())) ++ok;
                    else ++bad;
                }
            });
        }
        // The totals are final only once all threads have joined.
        for (std::thread& thread : pool) thread.join();
        done = ok;
        failed = bad;
    }
    std::printf("%ld frames read, %ld failed\n", done, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace camlift_bench
