// Fuzz target for the RPF writer's decoder. Every input is checked against a
// decode of its own, written from the layout the writer puts down: the
// 740-byte big-endian header (active window at 8..15, storage type 18,
// colour, matte and aux channel counts 20..25, colour bits 658, program text
// from 400), the table of big-endian scanline offsets, bottom scanline first,
// the optional little-endian tag 1000 and camera block right behind it, and
// per scanline three channels of a 16-bit length and RLE bytes. A file is
// refused with std::runtime_error exactly when the model refuses it; a
// decoded file must match the model in every field and every pixel.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "rpfwriter/rpf_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t Be(const Bytes& f, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | f[at + static_cast<std::size_t>(i)];
    return v;
}
std::uint32_t Le(const Bytes& f, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | f[at + static_cast<std::size_t>(i)];
    return v;
}
int SignedBe16(const Bytes& f, std::size_t at) {
    const std::uint32_t v = Be(f, at, 2);
    return v >= 0x8000 ? static_cast<int>(v) - 0x10000 : static_cast<int>(v);
}

// One channel of one scanline: RLE packets expanded until the bytes run out.
// Right only when every packet is whole and they make exactly `width` bytes.
bool ExpandChannel(const unsigned char* p, std::size_t n, std::size_t width, Bytes& out) {
    out.clear();
    std::size_t at = 0;
    while (at < n) {
        const unsigned c = p[at++];
        if (c < 0x80) {
            if (at == n) return false;
            out.insert(out.end(), c + 1, p[at++]);
        } else {
            const std::size_t literal = 0x100 - c;
            if (n - at < literal) return false;
            out.insert(out.end(), p + at, p + at + literal);
            at += literal;
        }
        if (out.size() > width) return false;
    }
    return out.size() == width;
}

struct Model {
    bool ok = false;
    int left = 0, right = 0, bottom = 0, top = 0, width = 0, height = 0;
    unsigned storage = 0;
    int colour = 0, matte = 0, aux = 0;
    std::string program;
    rpfwriter::BlockForm block = rpfwriter::BlockForm::None;
    std::size_t block_at = 0;
};

// The header and block decisions; the scanlines are checked as they are compared.
Model Header(const Bytes& f) {
    Model m;
    if (f.size() < 740) return m;
    m.left = SignedBe16(f, 8);
    m.right = SignedBe16(f, 10);
    m.bottom = SignedBe16(f, 12);
    m.top = SignedBe16(f, 14);
    m.storage = Be(f, 18, 2);
    m.colour = SignedBe16(f, 20);
    m.matte = SignedBe16(f, 22);
    m.aux = SignedBe16(f, 24);
    for (std::size_t at = 400; at < 740 && f[at] != 0; ++at) m.program += static_cast<char>(f[at]);
    m.width = m.right - m.left + 1;
    m.height = m.top - m.bottom + 1;
    if (m.width <= 0 || m.height <= 0) return m;
    if (m.storage != 0 || Be(f, 658, 2) != 8) return m;
    if (m.colour != 3 || m.matte != 0 || m.aux != 0) return m;
    const std::size_t s = 740 + 4 * static_cast<std::size_t>(m.height);
    if (f.size() < s) return m;
    if (Be(f, 740, 4) == s) {
        m.block = rpfwriter::BlockForm::None;
    } else if (f.size() >= s + 262 && f[s] == 0xE8 && f[s + 1] == 0x03) {
        m.block = rpfwriter::BlockForm::Tagged;
        m.block_at = s + 2;
    } else if (f.size() >= s + 244) {
        m.block = rpfwriter::BlockForm::Untagged;
        m.block_at = s;
    } else {
        return m;
    }
    m.ok = true;
    return m;
}

// Whether every scanline decodes; when `got` is given, also that its pixels
// are the decoded ones.
bool Scanlines(const Bytes& f, const Model& m, const rpfwriter::DecodedFrame* got, std::string* why) {
    const std::size_t w = static_cast<std::size_t>(m.width);
    Bytes plane;
    for (int i = 0; i < m.height; ++i) {
        std::size_t at = Be(f, 740 + 4 * static_cast<std::size_t>(i), 4);
        const std::size_t row = static_cast<std::size_t>(m.height - 1 - i);  // pixels run top row first
        for (std::size_t c = 0; c < 3; ++c) {
            if (at > f.size() || f.size() - at < 2) return false;
            const std::size_t n = Be(f, at, 2);
            at += 2;
            if (f.size() - at < n) return false;
            if (!ExpandChannel(f.data() + at, n, w, plane)) return false;
            at += n;
            if (got == nullptr) continue;
            for (std::size_t x = 0; x < w; ++x) {
                if (got->pixels[(row * w + x) * 3 + c] != plane[x]) {
                    *why = "pixel (" + std::to_string(x) + ", row " + std::to_string(row) + ") channel " +
                           std::to_string(c) + " differs";
                    return false;
                }
            }
        }
    }
    return true;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "RPF decoder fuzz oracle: %s\n", what.c_str());
    std::abort();
}

bool SameBits(float a, std::uint32_t bits) {
    std::uint32_t got;
    std::memcpy(&got, &a, sizeof got);
    return got == bits;
}

void CheckBlock(const Bytes& f, const Model& m, const rpfwriter::CameraBlock& cb) {
    const std::size_t b = m.block_at;
    auto field = [&](const char* name, bool same) {
        if (!same) Fail(std::string("camera block field ") + name + " differs");
    };
    field("projection type", cb.projection_type == Le(f, b, 4));
    field("kx", SameBits(cb.kx, Le(f, b + 4, 4)));
    field("ky", SameBits(cb.ky, Le(f, b + 8, 4)));
    field("centre x", SameBits(cb.centre_x, Le(f, b + 12, 4)));
    field("centre y", SameBits(cb.centre_y, Le(f, b + 16, 4)));
    field("field render", static_cast<std::uint32_t>(cb.field_render) == Le(f, b + 20, 4));
    field("field odd", static_cast<std::uint32_t>(cb.field_odd) == Le(f, b + 24, 4));
    field("render time 0", static_cast<std::uint32_t>(cb.render_time[0]) == Le(f, b + 28, 4));
    field("render time 1", static_cast<std::uint32_t>(cb.render_time[1]) == Le(f, b + 32, 4));
    // Four matrices of twelve floats and a flags word: world-to-camera of
    // both fields, then camera-to-world of both (field 0 at 140).
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = b + 36 + 52 * k;
        for (std::size_t i = 0; i < 12; ++i) field("matrix", SameBits(cb.matrices[k][i], Le(f, at + 4 * i, 4)));
        field("matrix flags", cb.matrix_flags[k] == Le(f, at + 48, 4));
    }
    const bool region = m.block == rpfwriter::BlockForm::Tagged;
    field("has region", cb.has_region == region);
    for (std::size_t i = 0; i < 4; ++i)
        field("region", static_cast<std::uint32_t>(cb.region[i]) == (region ? Le(f, b + 244 + 4 * i, 4) : 0u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    const Model m = Header(file);
    const bool expected_ok = m.ok && Scanlines(file, m, nullptr, nullptr);

    rpfwriter::DecodedFrame got;
    try {
        got = rpfwriter::DecodeRpf(file);
    } catch (const std::runtime_error& error) {
        if (expected_ok) Fail(std::string("a good file was refused: ") + error.what());
        if (std::string(error.what()).empty()) Fail("refused without a reason");
        return 0;
    }
    if (!expected_ok) Fail("a bad file was accepted");

    if (got.left != m.left || got.right != m.right || got.bottom != m.bottom || got.top != m.top)
        Fail("active window differs");
    if (got.width != m.width || got.height != m.height) Fail("size differs");
    if (got.storage_type != m.storage || got.color_channels != m.colour || got.matte_channels != m.matte ||
        got.aux_channels != m.aux)
        Fail("storage type or channel counts differ");
    if (got.program != m.program) Fail("program text differs");
    if (got.block != m.block) Fail("block form differs");
    if (m.block == rpfwriter::BlockForm::None) {
        const rpfwriter::CameraBlock none;
        if (got.camera.has_region || got.camera.projection_type != none.projection_type)
            Fail("a camera block without one in the file");
    } else {
        CheckBlock(file, m, got.camera);
    }
    if (got.pixels.size() != static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height) * 3)
        Fail("pixel buffer of " + std::to_string(got.pixels.size()) + " bytes");
    std::string why;
    if (!Scanlines(file, m, &got, &why)) Fail(why);
    return 0;
}
