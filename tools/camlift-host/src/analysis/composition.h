// The composition an import builds around the frames: its size from the
// first frame that can be read, unless given; its rate from --fps, else 24.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/frame_facts.h"
#include "common/diagnostics.h"
#include "model/outcome.h"

namespace camlift_host {

struct CompositionRequest {
    std::optional<int> width, height;
    std::optional<std::string> pixel_aspect;  // N/D; none: the frames', else 1/1
    std::optional<std::string> fps;
};

// An exact rate: N/D in lowest terms.
struct Rate {
    std::int64_t num = 24;
    std::int64_t den = 1;
    bool ntsc = false;  // written as 23.976, 29.97, 47.952, 59.94 or 119.88, meaning N x 1000/1001
};

// "24", "24000/1001", "29.97"; throws UsageError naming the text for 0,
// negative, not finite, N/0, or a rate outside 0.001 to 1000000. The NTSC
// rates written as decimals are the rates every editing tool means by them
// (23.976 is 24000/1001); N/D is taken as written.
Rate ParseRate(const std::string& text);

// The largest side a composition takes from a frame's header.
constexpr int kLargestFrameSide = 30000;

// Throws UsageError for a bad size, ratio or rate, and for a frame size past
// kLargestFrameSide when the size is taken from the frames. `facts` are what
// the first frames say (the size of the first with a whole header, the first
// pixel aspect); a size it cannot take from there falls back to 1920 x 1080
// with a warning. `frames` name the frames in messages.
Composition CompositionFrom(const CompositionRequest& request, const FootageFacts& facts,
                            const std::vector<std::u16string>& frames, Diagnostics& diag);

// One warning when the frames' pixel aspects disagree with each other or with
// --pixel-aspect; empty otherwise.
std::optional<std::string> PixelAspectWarning(const CompositionRequest& request, const FootageFacts& facts);

}  // namespace camlift_host
