// camlift-reader-floor DIR: the module's own reading of a sequence and nothing
// else, as a whole process beside camlift-floor and `camlift-host import DIR`.
// For each .rpf file of DIR, in directory order, what the command does with a
// frame file: fopen "rb" with the module's stream buffer, ExtractCameraData,
// fclose. No host calls, no keyframes: what is left between this and the
// import is the host's, camlift-host's and the rest of the module's.
#include "floor_read.h"
#include "reader_read.h"
#include "standin/host.h"

namespace {

SuiteCache* gCache = nullptr;  // the reader reports through it, on errors only

bool ReadFrame(const char* path) { return camlift_bench::ReaderRead(*gCache, path); }

}  // namespace

int main(int argc, char** argv) {
    standin::Host host;
    SuiteCache cache(host.basic());
    gCache = &cache;
    return camlift_bench::ReadEachFrame("camlift-reader-floor", argc, argv, ReadFrame);
}
