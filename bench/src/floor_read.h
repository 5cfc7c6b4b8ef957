// The floor: the least a frame file can cost.
#pragma once

#include <cstddef>

namespace camlift_bench {

inline constexpr std::size_t kFloorHeaderBytes = 740;
inline constexpr std::size_t kFloorBlockBytes = 2 + 260;  // tag and tagged block

// open, read the header, read the tag and block where the header puts them
// (pread), close. False when the file cannot be opened or is too short.
bool FloorRead(const char* path);

// The whole-process programs' loop, `PROGRAM [--threads N] DIR`: `read` on
// each .rpf file of DIR, in directory order, or shared out among N threads
// (what readers in parallel could do at best); prints how many were read.
// Exit 0 when all were, 1 when one was not, 2 for a usage error or a folder
// that cannot be opened.
int ReadEachFrame(const char* program, int argc, char** argv, bool (*read)(const char* path));

}  // namespace camlift_bench
