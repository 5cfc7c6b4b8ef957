// The floor: the least a frame file can cost.
#pragma once

#include <cstddef>

namespace camlift_bench {

inline constexpr std::size_t kFloorHeaderBytes = 740;
inline constexpr std::size_t kFloorBlockBytes = 2 + 260;  // tag and tagged block

// open, read the header, read the tag and block where the header puts them
// (pread), close. False when the file cannot be opened or is too short.
bool FloorRead(const char* path);

}  // namespace camlift_bench
