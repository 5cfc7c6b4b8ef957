// camlift-reader-floor DIR: the module's own reading of a sequence and nothing
// else, as a whole process beside camlift-floor and `camlift-host import DIR`.
// For each .rpf file of DIR, in directory order, what the command does with a
// frame file: fopen "rb" with the module's stream buffer, ExtractCameraData,
// fclose. No host calls, no keyframes: what is left between this and the
// import is the host's, camlift-host's and the rest of the module's.
#include <cstdio>

#include "floor_read.h"
#include "rpf_reader.h"
#include "standin/host.h"

namespace {

SuiteCache* gCache = nullptr;  // the reader reports through it, on errors only

bool ReaderRead(const char* path) {
    char buffer[kFrameStreamBufferSize];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    CameraMatrix matrix{};
    const ErrorCode code = ExtractCameraData(*gCache, file, matrix);
    std::fclose(file);
    return code == 0;
}

}  // namespace

int main(int argc, char** argv) {
    standin::Host host;
    host.SetCallLogging(false);
    SuiteCache cache(host.basic());
    gCache = &cache;
    return camlift_bench::ReadEachFrame("camlift-reader-floor", argc, argv, ReaderRead);
}
