// The render's lens: what a frame's camera block says about the projection,
// read only where the bytes mean one. inspect shows it; import compares it
// with the module's zoom and the exports can take it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/frame_head.h"
#include "rpfcodec/rpf_codec.h"

namespace camlift_host {

enum class LensKind {
    NoCameraBlock,   // no render information named, or no block where it belongs
    NotPerspective,  // a block whose projection type is not 0
    NoScale,         // perspective, but kx is not finite or below one pixel
    Perspective,
};

struct FrameLens {
    LensKind kind = LensKind::NoCameraBlock;
    std::string no_block;  // why there is no camera block
    bool tagged = false;
    std::size_t block_start = 0, block_size = 0;
    std::size_t missing = 0;      // bytes of the block past the end of the file
    rpfcodec::CameraBlock block;  // when there is one
    int width = 0;                // active window width in pixels
    double hfov_degrees = 0.0;    // Perspective: 2·atan((width / 2) / |kx|)
    // Perspective with ky a finite scale of at least one pixel: |ky| / |kx|.
    std::optional<double> pixel_aspect;
};

// The lens of a frame from the head of it that was read.
FrameLens LensOf(const FrameHead& head);

// inspect's lines for the camera block, the projection and the field of view.
void DescribeLens(const FrameLens& lens, std::ostream& out);

// What the frames of a sequence say about the render's lens.
struct RenderLens {
    int frames = 0;  // frames with a perspective lens
    long first_frame = -1;
    double first_hfov = 0.0, min_hfov = 0.0, max_hfov = 0.0;  // degrees
    // The first frame whose block has another projection type, and that type.
    long other_projection_frame = -1;
    std::uint32_t other_projection_type = 0;
};

// Adds frame `index`'s lens to `lens`, in any order of the frames.
void AddLens(RenderLens& lens, long index, const FrameLens& frame);

}  // namespace camlift_host
