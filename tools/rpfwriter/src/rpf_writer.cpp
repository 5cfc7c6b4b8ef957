/*
 * Builds synthetic RPF frames in memory, writes them to disk and parses them back into pixels and
 * camera data. WriteRpf validates the description, lays out a zeroed prefix of header, offset
 * table and optional camera block, then appends run-length encoded scanlines and fills in their
 * table entries as it goes. The offset helpers derive positions from the same description, so they
 * agree with the written layout. DecodeRpf walks the same path backwards with bounds checks,
 * taking the header and block decoding from rpfcodec. Rows are stored bottom first in the table
 * but top first in pixel buffers, so both directions flip them.
 */
#include "rpfwriter/rpf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace rpfwriter {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxProgram = kHeaderSize - kProgramOffset;  // 340
// WriteHeader and the pixel loops use this, but DecodeRpf compares the header's count with a
// literal 3 and PatternPixels sets exactly three bytes a pixel, so a change here has to reach
// those too.
constexpr int kChannels = 3;

// ---- byte order ----
void PutBe16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
    // The Put helpers overwrite bytes in place and never grow the vector, so the caller must have
    // sized it to cover the field.
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}
void PutBe32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
void PutLe16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void PutLe32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t FloatBits(float f) {
    // Copying the bits, not converting the value, is what lets PutLe32 store a float exactly.
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void PutText(std::vector<unsigned char>& b, std::size_t at, std::size_t field, const std::string& text) {
    // Text that fills its field or exceeds it is cut to field - 1 bytes. No NUL is written here:
    // the terminator is the zero already in the buffer, so this relies on WriteRpf's zero fill. In
    // the 8-byte aspect field, "100.0000" is stored as "100.000".
    std::size_t n = text.size() < field ? text.size() : field - 1;
    std::memcpy(b.data() + at, text.data(), n);
}

using rpfcodec::GetBe16;
using rpfcodec::GetBe32;
using rpfcodec::GetLe16;

// Runs before anything is allocated, so the functions after it can count on a positive size,
// program text that fits the header and an invertible matrix.
void Validate(const FrameDesc& s) {
    auto fail = [](const std::string& why) { throw std::invalid_argument("RPF writer: " + why); };
    if (s.width < 1 || s.width > 32767 || s.height < 1 || s.height > 32767)
        fail("width and height must be 1..32767, got " + std::to_string(s.width) + "x" + std::to_string(s.height));
    // The sum is done in int, so it cannot wrap before the test: left 32700 with width 100 gives
    // 32799 and is refused. The lower edges are int16 already and need no check.
    if (s.window_left + s.width - 1 > 32767 || s.window_bottom + s.height - 1 > 32767)
        fail("the window does not fit 16-bit coordinates");
    if (s.program.size() > kMaxProgram)
        fail("program text is " + std::to_string(s.program.size()) + " bytes, at most 340 fit");
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(s.hfov_degrees > 0 && s.hfov_degrees < 180)) fail("hfov must be in (0, 180) degrees");
    if (!(s.pixel_aspect > 0) || !std::isfinite(s.pixel_aspect)) fail("pixel aspect must be positive");
    const Matrix4& m = s.camera_to_world;
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1)
        fail("camera_to_world must have (0, 0, 0, 1) as its fourth column");
    for (double v : m)
        if (!std::isfinite(v)) fail("camera_to_world must be finite (use transform_bits for odd values)");
    InvertAffine(m);  // throws for a singular matrix
}

// Follows the image height, not header_window, because the table has one entry for each scanline
// really written.
std::size_t OffsetTableEnd(const FrameDesc& s) { return kHeaderSize + 4 * static_cast<std::size_t>(s.height); }

void WriteHeader(std::vector<unsigned char>& b, const FrameDesc& s) {
    const auto left = static_cast<std::uint16_t>(s.window_left);
    const auto right = static_cast<std::uint16_t>(s.window_left + s.width - 1);
    const auto bottom = static_cast<std::uint16_t>(s.window_bottom);
    const auto top = static_cast<std::uint16_t>(s.window_bottom + s.height - 1);
    for (std::size_t at : {std::size_t{0}, std::size_t{8}}) {  // full window, then active window
        PutBe16(b, at, left);
        PutBe16(b, at + 2, right);
        PutBe16(b, at + 4, bottom);
        PutBe16(b, at + 6, top);
    }
    // Replaces both windows written above, while the table and scanlines keep the real size. A
    // reader that goes by the header may then look for the camera block at another offset than
    // CameraBlockOffset gives.
    if (s.header_window) {
        const Window& w = *s.header_window;
        for (std::size_t at : {std::size_t{0}, std::size_t{8}}) {
            PutBe16(b, at, static_cast<std::uint16_t>(w.left));
            PutBe16(b, at + 2, static_cast<std::uint16_t>(w.right));
            PutBe16(b, at + 4, static_cast<std::uint16_t>(w.bottom));
            PutBe16(b, at + 6, static_cast<std::uint16_t>(w.top));
        }
    }
    PutBe16(b, 16, static_cast<std::uint16_t>(s.frame_number));
    PutBe16(b, 18, s.storage_type);
    PutBe16(b, 20, kChannels);  // colour
    PutBe16(b, 22, 0);          // matte
    PutBe16(b, 24, 0);          // aux
    PutBe16(b, 26, 0xFFFE);     // revision
    PutText(b, 28, 16, "2.2");
    PutText(b, 44, 24, "0.670 0.330");
    PutText(b, 68, 24, "0.210 0.710");
    PutText(b, 92, 24, "0.140 0.080");
    PutText(b, 116, 24, "0.310 0.316");
    PutBe32(b, 140, 0);  // job number
    PutText(b, 272, 128, "Camlift test frame");
    PutText(b, 464, 32, "camlift");
    PutText(b, 496, 32, "camlift");
    PutText(b, 528, 20, "Jan  1 00:00 2024");
    // Sixteen bytes bound the formatting; snprintf cuts longer numbers, and PutText then cuts to
    // the 8-byte field.
    char aspect[16];
    std::snprintf(aspect, sizeof aspect, "%.4f", s.pixel_aspect);
    PutText(b, 572, 8, aspect);
    PutText(b, 580, 32, "rgb");
    PutBe16(b, 612, 0);  // not field rendered
    PutText(b, 626, 32, "box");
    PutBe16(b, 658, 8);  // colour bits
    PutBe16(b, 660, 0);  // matte type
    PutBe16(b, 662, 8);  // matte bits
    PutBe16(b, 664, 0);  // aux type
    PutBe16(b, 666, 8);  // aux bits
    PutBe32(b, 736, 0);  // no next image
    // Last, so an over-long text really does run over the fields behind it.
    std::memcpy(b.data() + kProgramOffset, s.program.data(), s.program.size());
    // A text of 70 bytes ends at offset 469, replacing the first six letters of the "camlift" at
    // 464, and this zero lands on the seventh. A text of 340 bytes reaches the end of the header
    // and gets no terminator.
    if (s.program.size() < kMaxProgram) b[kProgramOffset + s.program.size()] = 0;
}

void PutMatrix(std::vector<unsigned char>& b, std::size_t at, const std::array<float, 12>& f, std::uint32_t flags) {
    // Twelve floats take 48 bytes and the flags 4 more, so consecutive matrices in the block lie
    // 52 bytes apart: 36, 88, 140 and 192.
    for (int i = 0; i < 12; ++i) PutLe32(b, at + 4 * i, FloatBits(f[i]));
    PutLe32(b, at + 48, flags);
}

// Drops the constant fourth column and narrows to float. Rows stay in order, so the position in
// m[12..14] ends up in f[9..11].
std::array<float, 12> ThreeColumns(const Matrix4& m) {
    std::array<float, 12> f{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) f[3 * r + c] = static_cast<float>(m[4 * r + c]);
    return f;
}

void WriteCameraBlock(std::vector<unsigned char>& b, std::size_t at, const FrameDesc& s) {
    // For the default 45 degrees and width 64 this is 32 / tan(22.5 degrees), about 77.25. It is
    // narrowed to float before ky is derived, so ky is based on the value a reader will see.
    const float kx = static_cast<float>(ProjectionScaleX(s.hfov_degrees, s.width));
    PutLe32(b, at + 0, s.projection_type);
    PutLe32(b, at + 4, FloatBits(kx));
    PutLe32(b, at + 8, FloatBits(static_cast<float>(kx * s.pixel_aspect)));
    PutLe32(b, at + 12, FloatBits(static_cast<float>(s.width / 2.0)));
    PutLe32(b, at + 16, FloatBits(static_cast<float>(s.height / 2.0)));
    PutLe32(b, at + 20, 0);  // not field rendered
    PutLe32(b, at + 24, 0);  // first field even
    PutLe32(b, at + 28, static_cast<std::uint32_t>(s.render_time));
    PutLe32(b, at + 32, static_cast<std::uint32_t>(s.render_time));
    const auto w2c = ThreeColumns(InvertAffine(s.camera_to_world));
    // Goes through TransformFloats so that transform_bits can replace these twelve values. Only
    // field 0 is affected: field 1 below and both world-to-camera matrices still come from
    // camera_to_world.
    const auto c2w = TransformFloats(s);
    PutMatrix(b, at + 36, w2c, 0);
    PutMatrix(b, at + 88, w2c, 0);
    PutMatrix(b, at + kTransformOffsetInBlock, c2w, 0);
    PutMatrix(b, at + 192, ThreeColumns(s.camera_to_world), 0);
    // The buffer ends with the block at this point, so writing the region for the 244-byte form
    // would run past its end. A 64x48 image gets 0, 0, 63, 47.
    if (s.block == BlockForm::Tagged) {  // region: the whole image
        PutLe32(b, at + 244, 0);
        PutLe32(b, at + 248, 0);
        PutLe32(b, at + 252, static_cast<std::uint32_t>(s.width - 1));
        PutLe32(b, at + 256, static_cast<std::uint32_t>(s.height - 1));
    }
}

}  // namespace

// For a tagged frame of height 48 the tag is at 740 + 192 = 932, the block at 934, its transform
// at 1074 and the first scanline at 1194. None of these helpers takes truncate_at into account.
std::size_t CameraBlockOffset(const FrameDesc& desc) { return OffsetTableEnd(desc); }

std::size_t CameraBlockSize(const FrameDesc& desc) {
    switch (desc.block) {
        case BlockForm::Tagged:
            return kTaggedBlockSize;
        case BlockForm::Untagged:
            return kUntaggedBlockSize;
        case BlockForm::None:
            return 0;
    }
    // Reached only by a value outside the enumerators; it gives such a value the same size as no
    // block.
    return 0;
}

std::size_t CameraBlockStart(const FrameDesc& desc) {
    return CameraBlockOffset(desc) + (desc.block == BlockForm::Tagged ? 2 : 0);
}

std::size_t TransformOffset(const FrameDesc& desc) { return CameraBlockStart(desc) + kTransformOffsetInBlock; }

std::size_t ScanlineDataOffset(const FrameDesc& desc) { return CameraBlockStart(desc) + CameraBlockSize(desc); }

std::array<float, 12> TransformFloats(const FrameDesc& desc) {
    if (!desc.transform_bits) return ThreeColumns(desc.camera_to_world);
    std::array<float, 12> f{};
    // Restores each pattern bit for bit, so NaN and infinity, which Validate refuses in
    // camera_to_world, can still be put into the block.
    for (int i = 0; i < 12; ++i) f[i] = BitsFloat((*desc.transform_bits)[i]);
    return f;
}

std::vector<unsigned char> WriteRpf(const FrameDesc& desc) {
    Validate(desc);
    const std::size_t width = static_cast<std::size_t>(desc.width);
    const std::size_t height = static_cast<std::size_t>(desc.height);
    const std::vector<unsigned char> pixels = PatternPixels(desc.pattern, desc.width, desc.height);

    // Sized to the end of the camera block so that the Put helpers have room, and zeroed so that
    // header fields nobody sets and text terminators read as 0. Scanlines are appended behind it.
    std::vector<unsigned char> out(ScanlineDataOffset(desc), 0);
    WriteHeader(out, desc);
    if (desc.block == BlockForm::Tagged) PutLe16(out, CameraBlockOffset(desc), kBlockTag);
    if (desc.block != BlockForm::None) WriteCameraBlock(out, CameraBlockStart(desc), desc);

    // Table index 0 is the bottom scanline, i.e. the last row of the top-down pixels.
    std::vector<unsigned char> plane(width);
    for (std::size_t i = 0; i < height; ++i) {
        // Tested before each row, since the size grows with every row and the cast below would
        // silently drop the high bits of an offset.
        if (out.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::invalid_argument("RPF writer: image too large for 32-bit scanline offsets");
        // The current size is where this row's first channel will begin. The other two channels
        // get no entry; a reader finds them by stepping over the lengths.
        PutBe32(out, kHeaderSize + 4 * i, static_cast<std::uint32_t>(out.size()));
        // Pixels run top down: with height 48, table entry 0 takes row 47 and entry 47 takes row
        // 0.
        const unsigned char* row = pixels.data() + (height - 1 - i) * width * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            for (std::size_t x = 0; x < width; ++x) plane[x] = row[x * kChannels + c];
            const std::vector<unsigned char> rle = EncodeRle(plane.data(), width);
            // The length goes big-endian in front of the data. Two bytes are enough: the worst
            // mix, single bytes between pairs, costs 4 bytes for 3 pixels, about 43,700 for the
            // widest row.
            out.push_back(static_cast<unsigned char>(rle.size() >> 8));
            out.push_back(static_cast<unsigned char>(rle.size()));
            out.insert(out.end(), rle.begin(), rle.end());
        }
    }
    // Done last, so the table keeps the offsets of the complete file and a cut file points past
    // its own end. A limit at or beyond the file's length changes nothing.
    if (desc.truncate_at && *desc.truncate_at < out.size()) out.resize(*desc.truncate_at);
    return out;
}

void WriteRpfFile(const std::filesystem::path& path, const FrameDesc& desc) {
    // Built before the file is opened, so a description that WriteRpf rejects does not empty an
    // existing file.
    const std::vector<unsigned char> bytes = WriteRpf(desc);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot create RPF file '" + path.u8string() + "'");
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows in the stream state
    // tested next.
    f.close();
    if (!f) throw std::runtime_error("cannot write RPF file '" + path.u8string() + "'");
}

// ---- camera helpers ----
Matrix4 LookAt(const std::array<double, 3>& eye, const std::array<double, 3>& target, const std::array<double, 3>& up) {
    using V = std::array<double, 3>;
    auto sub = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto norm = [](const V& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
    V forward = sub(target, eye);
    const double fl = norm(forward);
    if (!(fl > 0)) throw std::invalid_argument("LookAt: eye and target coincide");
    // The camera looks along its local -Z, so the z axis points from the target back to the eye.
    // With the eye at (0, -10, 0), the target at the origin and the default up, z is (0, -1, 0), x
    // is (1, 0, 0) and y is (0, 0, 1).
    const V z{-forward[0] / fl, -forward[1] / fl, -forward[2] / fl};
    V x = cross(up, z);
    const double xl = norm(x);
    // The cross product shrinks to zero as up nears the view direction. Looking straight down with
    // the default up ends here, so such a camera needs another up.
    if (!(xl > 1e-12)) throw std::invalid_argument("LookAt: up is parallel to the view direction");
    x = {x[0] / xl, x[1] / xl, x[2] / xl};
    // Already of unit length, since z and x are perpendicular unit vectors. This also lets the
    // caller pass an up that is only roughly upright.
    const V y = cross(z, x);
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, eye[0], eye[1], eye[2], 1};
}

Matrix4 InvertAffine(const Matrix4& m) {
    auto a = [&](int r, int c) { return m[4 * r + c]; };
    // Cofactors of the first row. They give the determinant and also serve as the first column of
    // the inverse.
    const double c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    const double c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    const double c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const double det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    // Guards the division below and catches NaN through the negated comparison. The limit is tiny,
    // so a very small uniform scale still passes: 1e-50 gives a determinant of 1e-150.
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det))
        throw std::invalid_argument("RPF writer: camera_to_world is not invertible");
    double inv[3][3] = {
        {c00, a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2), a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)},
        {c01, a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0), a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)},
        {c02, a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1), a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)},
    };
    Matrix4 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[4 * i + j] = inv[i][j] / det;
    // Row vectors: p' = p * A + t, so p = (p' - t) * A^-1.
    for (int j = 0; j < 3; ++j) r[12 + j] = -(a(3, 0) * r[j] + a(3, 1) * r[4 + j] + a(3, 2) * r[8 + j]);
    // The fourth column of the input is not read; the result simply gets (0, 0, 0, 1), so the
    // input has to be affine.
    r[15] = 1;
    return r;
}

// Dividing by 360 halves the angle and converts it to radians in one step. A field of view of 90
// degrees at width 64 gives 32 / tan(45 degrees) = 32, and FieldOfViewDegrees turns that back into
// 90.
double ProjectionScaleX(double hfov_degrees, int width) { return (width / 2.0) / std::tan(hfov_degrees * kPi / 360.0); }

double FieldOfViewDegrees(double kx, int width) { return 2.0 * std::atan((width / 2.0) / kx) * 180.0 / kPi; }

// ---- RLE ----
std::vector<unsigned char> EncodeRle(const unsigned char* data, std::size_t size) {
    std::vector<unsigned char> out;
    std::size_t i = 0;
    while (i < size) {
        // The bytes 5 5 5 7 8 become 2 5 for the run, then 254 7 8 for the two literals. A run
        // stops at 128 bytes because its count byte, 127, is the largest non-negative one.
        std::size_t run = 1;
        while (i + run < size && run < 128 && data[i + run] == data[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<unsigned char>(run - 1));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // The byte here differs from the next one or is the last, so the scan below takes at least
        // one byte and the count is never 0. It stops in front of the next equal pair, which the
        // outer loop then encodes as a run.
        const std::size_t start = i;
        while (i < size && i - start < 128 && !(i + 1 < size && data[i] == data[i + 1])) ++i;
        const std::size_t n = i - start;
        out.push_back(static_cast<unsigned char>(256 - n));  // -n as a signed byte
        out.insert(out.end(), data + start, data + i);
    }
    return out;
}

std::vector<unsigned char> DecodeRle(const unsigned char* data, std::size_t size, std::size_t expected) {
    std::vector<unsigned char> out;
    out.reserve(expected);
    std::size_t p = 0;
    while (out.size() < expected) {
        if (p >= size) throw std::runtime_error("RLE data ends before the scanline is full");
        // The sign selects the form: 2 means three copies of the next byte, while 254 reads as -2
        // and means two literal bytes. Each branch checks input and output room before it copies.
        const int c = static_cast<signed char>(data[p++]);
        if (c >= 0) {
            if (p >= size) throw std::runtime_error("RLE run without its byte");
            if (out.size() + c + 1 > expected) throw std::runtime_error("RLE run overruns the scanline");
            out.insert(out.end(), static_cast<std::size_t>(c + 1), data[p++]);
        } else {
            const std::size_t n = static_cast<std::size_t>(-c);
            if (p + n > size) throw std::runtime_error("RLE literal runs past its data");
            if (out.size() + n > expected) throw std::runtime_error("RLE literal overruns the scanline");
            out.insert(out.end(), data + p, data + p + n);
            p += n;
        }
    }
    // Leftover input is an error too, so the stored length has to match the encoded data exactly.
    if (p != size) throw std::runtime_error("RLE data longer than its scanline");
    return out;
}

std::vector<unsigned char> PatternPixels(Pattern pattern, int width, int height) {
    std::vector<unsigned char> px(static_cast<std::size_t>(width) * height * kChannels);
    const double cx = width / 2.0, cy = height / 2.0;
    // A third of the shorter side keeps the disc inside the image: 64x48 gives a radius of 16.
    const double radius = (width < height ? width : height) / 3.0;
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &px[(static_cast<std::size_t>(r) * width + x) * kChannels];
            if (pattern == Pattern::Gradient) {
                // Integer ramp from 0 to exactly 255 at the right edge; at width 64, x = 1 gives
                // 255 / 63 = 4. A single column would divide by zero, so it gets 0.
                p[0] = static_cast<unsigned char>(width > 1 ? x * 255 / (width - 1) : 0);
                p[1] = static_cast<unsigned char>(height > 1 ? (height - 1 - r) * 255 / (height - 1) : 0);
                p[2] = 64;
            } else {
                // Half a pixel is added to measure from pixel centres, which keeps the disc
                // symmetric for even and odd sizes.
                const double dx = x + 0.5 - cx, dy = r + 0.5 - cy;
                const bool inside = dx * dx + dy * dy <= radius * radius;
                p[0] = inside ? 230 : 20;
                p[1] = inside ? 200 : 30;
                p[2] = inside ? 40 : 60;
            }
        }
    }
    return px;
}

// ---- decoding ----
DecodedFrame DecodeRpf(const std::vector<unsigned char>& file) {
    // Throws on every call, so the code behind each check can rely on its condition.
    auto fail = [](const std::string& why) { throw std::runtime_error("RPF decode: " + why); };
    if (file.size() < kHeaderSize) fail("file shorter than its 740-byte header");
    const unsigned char* h = file.data();
    DecodedFrame f;
    const RpfHeader header = DecodeHeader(h);
    f.left = header.left;
    f.right = header.right;
    f.bottom = header.bottom;
    f.top = header.top;
    f.storage_type = header.storage_type;
    f.color_channels = header.color_channels;
    f.matte_channels = header.matte_channels;
    f.aux_channels = header.aux_channels;
    f.program = header.program;

    f.width = f.right - f.left + 1;
    f.height = f.top - f.bottom + 1;
    // Has to come before the height is cast to an unsigned size for the table length below.
    if (f.width < 1 || f.height < 1) fail("empty or inverted active window");
    if (f.storage_type != 0 || GetBe16(h + 658) != 8) fail("only 8-bit integer channels are decoded");
    if (f.color_channels != 3 || f.matte_channels != 0 || f.aux_channels != 0)
        fail("only 3 colour channels without matte or aux are decoded");
    const std::size_t table = kHeaderSize;
    const std::size_t s = table + 4 * static_cast<std::size_t>(f.height);
    if (file.size() < s) fail("file ends inside the scanline offset table");

    const std::size_t first_scanline = GetBe32(h + table);
    // With no block, the first scanline starts right behind the table. This is tested first
    // because scanline bytes would otherwise be read as a camera block. After that the tag
    // decides, and a block without it is taken as the 244-byte form.
    if (first_scanline == s) {
        f.block = BlockForm::None;
    } else if (s + 2 + kTaggedBlockSize <= file.size() && GetLe16(h + s) == kBlockTag) {
        f.block = BlockForm::Tagged;
        f.camera = DecodeCameraBlock(h + s + 2, kTaggedBlockSize);
    } else if (s + kUntaggedBlockSize <= file.size()) {
        f.block = BlockForm::Untagged;
        f.camera = DecodeCameraBlock(h + s, kUntaggedBlockSize);
    } else {
        fail("file ends inside the camera block");
    }

    // The image grows by the scanlines that really decode: a header may claim
    // a window of gigabytes that a short file cannot fill.
    const std::size_t w = static_cast<std::size_t>(f.width);
    const std::size_t row_bytes = w * kChannels;
    std::vector<unsigned char> row(row_bytes);
    // RLE packs at most 128 bytes in 2, so scanlines of their own give at most
    // 64 pixel bytes a file byte; only scanlines that share data give more.
    f.pixels.reserve(std::min(row_bytes * static_cast<std::size_t>(f.height), 64 * file.size()));
    for (int i = 0; i < f.height; ++i) {  // table order: bottom scanline first
        std::size_t p = GetBe32(h + table + 4 * i);
        for (int c = 0; c < kChannels; ++c) {
            // The offset comes from the file, so the two length bytes are checked before they are
            // read, and the data they announce before it is decoded.
            if (p + 2 > file.size()) fail("scanline " + std::to_string(i) + " starts past the end");
            const std::size_t len = GetBe16(h + p);
            p += 2;
            if (p + len > file.size()) fail("scanline " + std::to_string(i) + " runs past the end");
            const std::vector<unsigned char> plane = DecodeRle(h + p, len, w);
            // Moves on to the next channel's length; the table gives only the place of the first.
            p += len;
            for (std::size_t x = 0; x < w; ++x) row[x * kChannels + c] = plane[x];
        }
        f.pixels.insert(f.pixels.end(), row.begin(), row.end());
    }
    // Top row first.
    const std::size_t rows = static_cast<std::size_t>(f.height);
    // Swaps rows in place from both ends. With 5 rows, 0 and 4 then 1 and 3 change places and the
    // middle row stays.
    for (std::size_t r = 0; r < rows / 2; ++r) {
        auto top = f.pixels.begin() + static_cast<std::ptrdiff_t>(r * row_bytes);
        auto bottom = f.pixels.begin() + static_cast<std::ptrdiff_t>((rows - 1 - r) * row_bytes);
        std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(row_bytes), bottom);
    }
    return f;
}

}  // namespace rpfwriter
