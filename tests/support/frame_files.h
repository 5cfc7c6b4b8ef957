// Frame file names as the sequences of these tests (and `camlift-host
// sample`) spell them: frame_0000.rpf, frame_0001.rpf, ...
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace test_support {

inline std::string FrameName(long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04ld.rpf", index);
    return name;
}

inline std::filesystem::path FramePath(const std::filesystem::path& dir, long index) { return dir / FrameName(index); }

}  // namespace test_support
