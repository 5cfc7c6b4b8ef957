/*
 * Decodes header and camera-block bytes that a caller has already read; nothing here opens a file.
 * Values are put together byte by byte, so neither the machine's byte order nor the alignment of
 * the buffer matters. DecodeHeader yields the window, CameraBlockOffset turns its row count into a
 * file offset, and DecodeBlockAt takes the bytes read there, settles which form they have and
 * passes them to DecodeCameraBlock.
 */
#include "rpfcodec/rpf_codec.h"

#include <cstring>
#include <stdexcept>

namespace rpfcodec {

std::uint16_t GetBe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t GetBe32(const unsigned char* p) {
    // Each byte is widened to unsigned first; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t GetLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t GetLe32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
float LeFloat(const unsigned char* p) {
    const std::uint32_t bits = GetLe32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

RpfHeader DecodeHeader(const unsigned char* h) {
    RpfHeader header;
    header.left = static_cast<std::int16_t>(GetBe16(h + 8));
    header.right = static_cast<std::int16_t>(GetBe16(h + 10));
    header.bottom = static_cast<std::int16_t>(GetBe16(h + 12));
    header.top = static_cast<std::int16_t>(GetBe16(h + 14));
    header.storage_type = GetBe16(h + 18);
    header.color_channels = static_cast<std::int16_t>(GetBe16(h + 20));
    header.matte_channels = static_cast<std::int16_t>(GetBe16(h + 22));
    header.aux_channels = static_cast<std::int16_t>(GetBe16(h + 24));
    header.revision = GetBe16(h + 26);
    std::size_t end = kProgramOffset;
    while (end < kHeaderSize && h[end] != 0) ++end;
    header.program.assign(reinterpret_cast<const char*>(h + kProgramOffset), end - kProgramOffset);
    return header;
}

// Both edges are inclusive, hence the + 1: left 0 and right 63 give 64.
int WindowWidth(const RpfHeader& header) { return header.right - header.left + 1; }
int WindowHeight(const RpfHeader& header) { return header.top - header.bottom + 1; }

std::optional<std::size_t> CameraBlockOffset(const RpfHeader& header) {
    // Zero rows (top one below bottom) still pass and give 740. Anything lower would turn negative
    // and wrap in the cast below. A height of 48 gives 740 + 192 = 932.
    if (header.top < header.bottom - 1) return std::nullopt;
    return kHeaderSize + static_cast<std::size_t>(header.top - header.bottom + 1) * 4;
}

CameraBlock DecodeCameraBlock(const unsigned char* d, std::size_t size) {
    if (size != kTaggedBlockSize && size != kUntaggedBlockSize)
        throw std::runtime_error("camera block must be 244 or 260 bytes, got " + std::to_string(size));
    CameraBlock cb;
    cb.projection_type = GetLe32(d);
    cb.kx = LeFloat(d + 4);
    cb.ky = LeFloat(d + 8);
    cb.centre_x = LeFloat(d + 12);
    cb.centre_y = LeFloat(d + 16);
    cb.field_render = static_cast<std::int32_t>(GetLe32(d + 20));
    cb.field_odd = static_cast<std::int32_t>(GetLe32(d + 24));
    cb.render_time[0] = static_cast<std::int32_t>(GetLe32(d + 28));
    cb.render_time[1] = static_cast<std::int32_t>(GetLe32(d + 32));
    for (int k = 0; k < 4; ++k) {
        // Twelve floats and a flags word take 52 bytes, so k = 2 starts at 36 + 104 = 140, which
        // is kTransformOffsetInBlock.
        const unsigned char* m = d + 36 + 52 * k;
        for (int i = 0; i < 12; ++i) cb.matrices[k][i] = LeFloat(m + 4 * i);
        cb.matrix_flags[k] = GetLe32(m + 48);
    }
    cb.has_region = size == kTaggedBlockSize;
    if (cb.has_region)
        for (int i = 0; i < 4; ++i) cb.region[i] = static_cast<std::int32_t>(GetLe32(d + 244 + 4 * i));
    return cb;
}

BlockAt DecodeBlockAt(std::size_t offset, const unsigned char* bytes, std::size_t got) {
    BlockAt at;
    if (got < 2) return at;
    at.tag_read = true;
    at.tagged = GetLe16(bytes) == kBlockTag;
    const std::size_t skip = at.tagged ? 2 : 0;
    at.start = offset + skip;
    at.size = at.tagged ? kTaggedBlockSize : kUntaggedBlockSize;
    // A short read is reported, not thrown: a tagged block with 200 bytes read has 2 + 260 - 200 =
    // 62 missing, and `block` keeps its zeros.
    if (got < skip + at.size) {
        at.missing = skip + at.size - got;
        return at;
    }
    at.block = DecodeCameraBlock(bytes + skip, at.size);
    return at;
}

}  // namespace rpfcodec
