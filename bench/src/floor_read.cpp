#include "floor_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace camlift_bench {

namespace {
// Keeps the reads from being optimised away.
volatile unsigned char gSink;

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
        const auto top = static_cast<std::int16_t>(header[14] << 8 | header[15]);
        const auto bottom = static_cast<std::int16_t>(header[12] << 8 | header[13]);
        const off_t at = static_cast<off_t>(sizeof header) + (top - bottom) * 4 + 4;
        ok = ::pread(fd, block, sizeof block, at) == static_cast<ssize_t>(sizeof block);
    }
    ::close(fd);
    gSink = block[sizeof block - 1];
    return ok;
}

int ReadEachFrame(const char* program, int argc, char** argv, bool (*read)(const char* path)) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", program);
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
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRpf(entry->d_name)) continue;
        path.resize(base);
        path += entry->d_name;
        if (read(path.c_str())) ++done;
        else ++failed;
    }
    ::closedir(dir);
    std::printf("%ld frames read, %ld failed\n", done, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace camlift_bench
