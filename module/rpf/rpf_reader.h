// Reads the camera transform out of one RPF frame file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rpf/camera_matrix.h"
#include "suites/suite_cache.h"

inline constexpr ErrorCode kErrFileRead = 0x13B002;
inline constexpr ErrorCode kErrUnsupported = 0x13B003;
inline constexpr ErrorCode kErrNoCameraData = 0x13B004;

// Spelled as the host's users see it in the reader's messages; not a typo to mend.
inline constexpr const char* kReaderContext = "Cmalift_ExtractCameraData";

// The RLA header that starts every frame file.
inline constexpr std::size_t kRpfHeaderSize = 740;

// The stream buffer that the caller gives a frame file (setvbuf, before the
// first read). At half the header's size, the header (two whole buffers)
// goes straight into the reader's buffer, and the tag and block come in with
// one more read of 370 bytes. The default buffer costs a stat, and the first
// seek drops what it had read.
inline constexpr std::size_t kFrameStreamBufferSize = kRpfHeaderSize / 2;

// Why a frame file gives no camera; each has its own message and code.
enum class FrameRefusal {
    kNone,
    kShortHeader,      // the header was not read whole
    kUnsupportedType,  // a nonzero storage type, or a window whose table size is negative
    kNoCameraData,     // the program text fails its test
    kCutBlock,         // the tag or the block was not read whole, or a seek failed
};

// A frame file's bytes as the reader takes them: the header, a skip over the
// scanline table, then the tag and the block.
class FrameBytes {
public:
    // Up to `size` bytes from where the file stands; fewer only at its end or
    // on an error.
    virtual std::size_t Read(unsigned char* to, std::size_t size) = 0;
    // Moves `distance` bytes on; false where the file cannot (a pipe).
    virtual bool Skip(std::uint32_t distance) = 0;

protected:
    ~FrameBytes() = default;
};

// The file half, safe on any thread: it calls neither the host nor the maker's
// library. Fills `matrix` only when the frame reads.
FrameRefusal ReadCameraBlock(FrameBytes& bytes, CameraMatrix& matrix);
// The same through a stream, open for reading ("rb") at its start.
FrameRefusal ReadCameraBlock(std::FILE* file, CameraMatrix& matrix);

// The report half, on the thread that runs the command: shows the refusal's
// message and returns its code; 0 for none, without a call.
ErrorCode ReportRefusal(SuiteCache& cache, FrameRefusal refusal);

// Both halves on one file: returns 0 and fills `matrix`, or shows the file's
// message and returns its code, leaving `matrix` untouched.
ErrorCode ExtractCameraData(SuiteCache& cache, std::FILE* file, CameraMatrix& matrix);

// The program text test: the first "(" group must hold a "P".
bool ProgramTextHasCameraData(const unsigned char* text, std::size_t length);
