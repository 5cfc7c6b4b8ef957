// camlift-reader-floor DIR: the module's own reading of a sequence and nothing
// else, as a whole process beside camlift-floor and `camlift-host import DIR`.
// For each .rpf file of DIR, in directory order, what the command does with a
// frame file: its open, read and close (ReadFrameFile), and the report of a
// refusal. No host calls, no keyframes: what is left between this and the
// import is the host's, camlift-host's and the rest of the module's.
#include "command/read_ahead.h"
#include "floor_read.h"
#include "rpf/rpf_reader.h"
#include "standin/host.h"

namespace {

SuiteCache* gCache = nullptr;  // the reader reports through it, on errors only

bool ReadFrame(const char* path) {
    const FrameResult frame = ReadFrameFile(path);
    return frame.opened && ReportRefusal(*gCache, frame.refusal) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    standin::Host host;
    SuiteCache cache(host.basic());
    gCache = &cache;
    return camlift_bench::ReadEachFrame("camlift-reader-floor", argc, argv, ReadFrame);
}
