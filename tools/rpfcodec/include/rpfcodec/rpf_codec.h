// The leading bytes of an RLA/RPF frame, decoded: the 740-byte big-endian
// header and the renderer's little-endian camera block behind the scanline
// offset table. Pure functions over bytes; whoever reads the file decides how.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rpfcodec {

inline constexpr std::size_t kHeaderSize = 740;
inline constexpr std::size_t kTaggedBlockSize = 260;
inline constexpr std::size_t kUntaggedBlockSize = 244;
inline constexpr std::uint16_t kBlockTag = 1000;
inline constexpr std::size_t kTransformOffsetInBlock = 140;  // camera-to-world, field 0
inline constexpr std::size_t kProgramOffset = 400;
inline constexpr std::size_t kProgramFieldSize = 64;
// What a reader takes at the block's place to learn both forms: tag and the larger block.
inline constexpr std::size_t kBlockReadSize = 2 + kTaggedBlockSize;

std::uint16_t GetBe16(const unsigned char* p);
std::uint32_t GetBe32(const unsigned char* p);
std::uint16_t GetLe16(const unsigned char* p);
std::uint32_t GetLe32(const unsigned char* p);
float LeFloat(const unsigned char* p);

// The header fields a reader looks at.
struct RpfHeader {
    std::int16_t left = 0, right = 0, bottom = 0, top = 0;  // active window
    std::uint16_t storage_type = 0;
    int color_channels = 0, matte_channels = 0, aux_channels = 0;
    std::uint16_t revision = 0;
    std::string program;  // up to the first NUL or the end of the header
};
// `header` holds at least kHeaderSize bytes.
RpfHeader DecodeHeader(const unsigned char* header);

// The active window's size; 0 or less for an empty or inverted window.
int WindowWidth(const RpfHeader& header);
int WindowHeight(const RpfHeader& header);

// Where the tag (or an untagged block) lies: behind one 4-byte offset a row.
// None when the window's top lies more than one row below its bottom.
std::optional<std::size_t> CameraBlockOffset(const RpfHeader& header);

struct CameraBlock {
    std::uint32_t projection_type = 0;
    float kx = 0, ky = 0, centre_x = 0, centre_y = 0;
    std::int32_t field_render = 0, field_odd = 0;
    std::int32_t render_time[2] = {0, 0};
    // world-to-camera field 0, field 1, camera-to-world field 0, field 1
    std::array<std::array<float, 12>, 4> matrices{};
    std::array<std::uint32_t, 4> matrix_flags{};
    bool has_region = false;
    std::int32_t region[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// Parses a camera block of 244 or 260 bytes; throws std::runtime_error for another size.
CameraBlock DecodeCameraBlock(const unsigned char* data, std::size_t size);

// The block found at its offset S, from the `got` bytes read there (up to kBlockReadSize).
struct BlockAt {
    bool tag_read = false;  // at least the two bytes of a tag were there
    bool tagged = false;
    std::size_t start = 0, size = 0;  // file offset and length of the block
    std::size_t missing = 0;          // bytes of it past the end of what was read
    CameraBlock block;                // when missing is 0
};
BlockAt DecodeBlockAt(std::size_t offset, const unsigned char* bytes, std::size_t got);

}  // namespace rpfcodec
