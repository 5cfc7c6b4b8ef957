// camlift-floor DIR: the least that reading a sequence's cameras can cost, as a
// whole process beside `camlift-host import DIR`. For each .rpf file of DIR,
// in directory order: open, read the header, pread the tag and block where the
// header puts them, close. Prints how many files it read.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "floor_read.h"

namespace {

bool IsRpf(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 4 && (std::strcmp(name + n - 4, ".rpf") == 0 || std::strcmp(name + n - 4, ".RPF") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: camlift-floor DIR\n");
        return 2;
    }
    DIR* dir = ::opendir(argv[1]);
    if (dir == nullptr) {
        std::fprintf(stderr, "camlift-floor: cannot open %s\n", argv[1]);
        return 2;
    }
    std::string path = std::string(argv[1]) + "/";
    const std::size_t base = path.size();
    long read = 0, failed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRpf(entry->d_name)) continue;
        path.resize(base);
        path += entry->d_name;
        if (camlift_bench::FloorRead(path.c_str())) ++read;
        else ++failed;
    }
    ::closedir(dir);
    std::printf("%ld frames read, %ld failed\n", read, failed);
    return failed == 0 ? 0 : 1;
}
