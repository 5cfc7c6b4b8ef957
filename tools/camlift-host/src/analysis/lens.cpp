#include "analysis/lens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rpf/rpf_reader.h"
#include "common/text.h"

namespace camlift_host {

namespace {

using rpfwriter::kHeaderSize;
constexpr double kDegrees = 57.29577951308232;

// Offset of the tag (or untagged block) behind the offset table, as the
// reader seeks: one offset a row, none when top is one below bottom; 0 when
// the window's top lies lower still.
std::size_t BlockOffset(const rpfwriter::RpfHeader& header) {
    if (header.top < header.bottom - 1) return 0;
    return kHeaderSize + static_cast<std::size_t>(header.top - header.bottom + 1) * 4;
}

}  // namespace

FrameLens ReadLens(const std::vector<unsigned char>& bytes) {
    FrameLens lens;
    if (bytes.size() < kHeaderSize) {
        lens.no_block = "the header is cut short";
        return lens;
    }
    const rpfwriter::RpfHeader header = rpfwriter::DecodeHeader(bytes.data());
    lens.width = header.right - header.left + 1;
    // Without render information the bytes behind the table are scanlines.
    if (!ProgramTextHasCameraData(reinterpret_cast<const unsigned char*>(header.program.data()),
                                  header.program.size())) {
        lens.no_block = "the program text names no render information";
        return lens;
    }
    const std::size_t s = BlockOffset(header);
    if (s == 0) {
        lens.no_block = "the window's top lies below its bottom";
        return lens;
    }
    if (bytes.size() < s + 2) {
        lens.no_block = "the file ends at byte " + std::to_string(bytes.size()) + ", before offset " +
                        std::to_string(s);
        return lens;
    }
    lens.tagged = (bytes[s] | (bytes[s + 1] << 8)) == rpfwriter::kBlockTag;
    lens.block_start = lens.tagged ? s + 2 : s;
    lens.block_size = lens.tagged ? rpfwriter::kTaggedBlockSize : rpfwriter::kUntaggedBlockSize;
    if (bytes.size() < lens.block_start + lens.block_size) {
        lens.missing = lens.block_start + lens.block_size - bytes.size();
        return lens;
    }
    lens.block = rpfwriter::DecodeCameraBlock(bytes.data() + lens.block_start, lens.block_size);
    const double kx = std::fabs(static_cast<double>(lens.block.kx));
    if (lens.block.projection_type != 0) lens.kind = LensKind::NotPerspective;
    else if (!std::isfinite(kx) || kx < 1.0 || lens.width <= 0) lens.kind = LensKind::NoScale;
    else {
        lens.kind = LensKind::Perspective;
        lens.hfov_degrees = 2.0 * std::atan((lens.width / 2.0) / kx) * kDegrees;
    }
    return lens;
}

std::optional<FrameLens> ReadLensOfFile(const std::filesystem::path& path) {
    std::FILE* file = OpenForReading(path);
    if (file == nullptr) return std::nullopt;
    std::vector<unsigned char> bytes(kHeaderSize);
    bytes.resize(std::fread(bytes.data(), 1, kHeaderSize, file));
    if (bytes.size() == kHeaderSize) {
        if (const std::size_t s = BlockOffset(rpfwriter::DecodeHeader(bytes.data())); s != 0) {
            // Tag and the larger block; the table before it stays zeros.
            const std::size_t want = 2 + rpfwriter::kTaggedBlockSize;
            bytes.resize(s + want, 0);
            const bool placed = std::fseek(file, static_cast<long>(s), SEEK_SET) == 0;
            const std::size_t got = placed ? std::fread(bytes.data() + s, 1, want, file) : 0;
            bytes.resize(s + got);
        }
    }
    std::fclose(file);
    return ReadLens(bytes);
}

void DescribeLens(const FrameLens& lens, std::ostream& out) {
    if (lens.kind == LensKind::NoCameraBlock && lens.missing == 0) {
        out << "  camera block:    none: " << lens.no_block << '\n';
        return;
    }
    out << "  camera block:    " << (lens.tagged ? "tagged (1000), " : "untagged, ") << lens.block_size
        << " bytes at offset " << lens.block_start;
    if (lens.missing != 0) {
        out << ", cut short: the file ends " << lens.missing << " bytes early\n";
        return;
    }
    out << '\n';
    const rpfwriter::CameraBlock& b = lens.block;
    out << "  projection:      type " << b.projection_type << ", kx " << ShortestDouble(b.kx) << ", ky "
        << ShortestDouble(b.ky) << ", centre (" << ShortestDouble(b.centre_x) << ", " << ShortestDouble(b.centre_y)
        << ")\n";
    switch (lens.kind) {
        case LensKind::Perspective:
            out << "  field of view:   " << FixedDouble(lens.hfov_degrees, 3) << " degrees horizontally (from kx over "
                << lens.width << " pixels)\n";
            break;
        case LensKind::NotPerspective:
            out << "  field of view:   none: projection type " << b.projection_type << " is not perspective (0)\n";
            break;
        default:
            out << "  field of view:   none: kx is not a finite scale of at least one pixel\n";
            break;
    }
}

RenderLens SurveyLens(const std::vector<std::u16string>& frames, LensSurvey extent) {
    RenderLens r;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<FrameLens> lens = ReadLensOfFile(PathFromUtf16(frames[i]));
        if (!lens) continue;
        if (lens->kind == LensKind::NotPerspective && r.other_projection_frame < 0) {
            r.other_projection_frame = static_cast<long>(i);
            r.other_projection_type = lens->block.projection_type;
        }
        if (lens->kind != LensKind::Perspective) continue;
        const double h = lens->hfov_degrees;
        if (r.frames == 0) {
            r.first_frame = static_cast<long>(i);
            r.first_hfov = r.min_hfov = r.max_hfov = h;
        }
        r.min_hfov = std::min(r.min_hfov, h);
        r.max_hfov = std::max(r.max_hfov, h);
        ++r.frames;
        if (extent == LensSurvey::FirstLens) break;
    }
    return r;
}

}  // namespace camlift_host
