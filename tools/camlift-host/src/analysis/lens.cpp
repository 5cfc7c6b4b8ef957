/*
 * Works out a frame's lens from the head already read, prints it, and gathers the lenses of a
 * sequence into one summary. LensOf passes through a chain of checks, each of which must hold
 * before the next bytes mean anything, and leaves either a reason, a count of missing bytes or a
 * kind other than NoCameraBlock. DescribeLens and AddLens rely on those combinations and do not
 * look at the file again.
 */
#include "analysis/lens.h"

#include <algorithm>
#include <cmath>

#include "rpf/rpf_reader.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kDegrees = 57.29577951308232;
// A pixel aspect read as a ratio of the block's two scales; beyond these it is no pixel's shape.
constexpr double kMinPixelAspect = 1e-3;
constexpr double kMaxPixelAspect = 1e3;

}  // namespace

// An early return leaves the kind at NoCameraBlock. The reason in no_block is set for each of them
// except a block cut short, which is told by missing being above zero.
FrameLens LensOf(const FrameHead& head) {
    FrameLens lens;
    if (!head.whole_header()) {
        lens.no_block = "the header is cut short";
        return lens;
    }
    const rpfcodec::RpfHeader header = rpfcodec::DecodeHeader(head.header.data());
    lens.width = rpfcodec::WindowWidth(header);
    // Without render information the bytes behind the table are scanlines.
    if (!ProgramTextHasCameraData(reinterpret_cast<const unsigned char*>(header.program.data()),
                                  header.program.size())) {
        lens.no_block = "the program text names no render information";
        return lens;
    }
    const std::optional<std::size_t> s = rpfcodec::CameraBlockOffset(header);
    if (!s) {
        lens.no_block = "the window's top lies below its bottom";
        return lens;
    }
    // The count of bytes actually read goes along with the buffer, so that a file ending inside
    // the block shows up as missing bytes and not as values.
    const rpfcodec::BlockAt at = rpfcodec::DecodeBlockAt(*s, head.block.data(), head.block_got);
    if (!at.tag_read) {
        lens.no_block = "the file ends at byte " + std::to_string(*s + head.block_got) + ", before offset " +
                        std::to_string(*s);
        return lens;
    }
    lens.tagged = at.tagged;
    lens.block_start = at.start;
    lens.block_size = at.size;
    lens.missing = at.missing;
    // The start, size and tag are already stored, so a cut block can still be described; its
    // contents are not copied.
    if (at.missing != 0) return lens;
    lens.block = at.block;
    // The sign of the scale says nothing about the angle, so only its magnitude is used.
    const double kx = std::fabs(static_cast<double>(lens.block.kx));
    // The finite test is needed beside the comparison, as a NaN is not below 1 and would slip
    // through. It also keeps the division below away from zero.
    if (lens.block.projection_type != 0) lens.kind = LensKind::NotPerspective;
    else if (!std::isfinite(kx) || kx < 1.0 || lens.width <= 0) lens.kind = LensKind::NoScale;
    else {
        lens.kind = LensKind::Perspective;
        // Half the window over kx is the tangent of half the angle: a width of 1920 with kx 960
        // gives 2 times atan(1), which is 90 degrees.
        lens.hfov_degrees = 2.0 * std::atan((lens.width / 2.0) / kx) * kDegrees;
        const double ky = std::fabs(static_cast<double>(lens.block.ky));
        if (std::isfinite(ky) && ky >= 1.0) {
            // With ky 960 and kx 1920 the aspect is 0.5. A ratio out of bounds leaves pixel_aspect
            // empty but keeps the field of view, which needs kx alone.
            const double aspect = ky / kx;
            if (aspect >= kMinPixelAspect && aspect <= kMaxPixelAspect) lens.pixel_aspect = aspect;
        }
    }
    return lens;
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
    const rpfcodec::CameraBlock& b = lens.block;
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
        // Only NoScale arrives here, because both forms of NoCameraBlock have returned above.
        default:
            out << "  field of view:   none: kx is not a finite scale of at least one pixel\n";
            break;
    }
}

// Frames may come in any order, so the first one is decided by the lowest index and not by
// arrival: after 7, 3 and 5, first_frame is 3. The caller starts from a default RenderLens and
// passes indexes of zero or more, as a negative first frame stands for none yet.
void AddLens(RenderLens& r, long index, const FrameLens& lens) {
    if (lens.kind == LensKind::NotPerspective && (r.other_projection_frame < 0 || index < r.other_projection_frame)) {
        r.other_projection_frame = index;
        r.other_projection_type = lens.block.projection_type;
    }
    if (lens.kind != LensKind::Perspective) return;
    const double h = lens.hfov_degrees;
    // The first perspective lens seeds the minimum and maximum; starting from their default of 0
    // the minimum would never leave it.
    if (r.frames == 0) {
        r.first_frame = index;
        r.first_hfov = r.min_hfov = r.max_hfov = h;
    } else if (index < r.first_frame) {
        r.first_frame = index;
        r.first_hfov = h;
    }
    r.min_hfov = std::min(r.min_hfov, h);
    r.max_hfov = std::max(r.max_hfov, h);
    ++r.frames;
}

}  // namespace camlift_host
