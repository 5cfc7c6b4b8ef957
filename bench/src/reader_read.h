// The module's reader on one frame file, as the command's frame file does it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "rpf/rpf_reader.h"

namespace camlift_bench {

inline constexpr std::size_t kLargestReaderBuffer = 4096;

// fopen "rb" with a stream buffer of `buffer_size` bytes (the module's own by
// default, at most kLargestReaderBuffer), ExtractCameraData, fclose. True
// when the reader took a camera.
inline bool ReaderRead(SuiteCache& cache, const char* path, std::size_t buffer_size = kFrameStreamBufferSize) {
    char buffer[kLargestReaderBuffer > kFrameStreamBufferSize ? kLargestReaderBuffer : kFrameStreamBufferSize];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::setvbuf(file, buffer, _IOFBF, buffer_size);
    CameraMatrix matrix{};
    const ErrorCode code = ExtractCameraData(cache, file, matrix);
    std::fclose(file);
    return code == 0;
}

}  // namespace camlift_bench
