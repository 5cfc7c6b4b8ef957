#include "floor_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace camlift_bench {

namespace {
// Keeps the reads from being optimised away.
volatile unsigned char gSink;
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

}  // namespace camlift_bench
