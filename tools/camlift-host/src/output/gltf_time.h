// glTF holds key times as 32-bit floats of seconds, from 0: which frame is at
// 0 s, and whether every frame's time reads back as that frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/composition.h"

namespace camlift_host {

// The frame keyed at 0 s: the footage's first when `to_zero` asks for it or
// when it lies below 0 (glTF holds no negative times), else frame 0, so that
// the keys sit on the render's own frame numbers.
std::int64_t GltfOrigin(const std::vector<std::optional<std::int64_t>>& render_frames, bool to_zero);

// The key time of `frame` as glTF holds it, counted from `origin`.
float GltfSeconds(std::int64_t frame, std::int64_t origin, const Rate& rate);

// Throws UsageError naming the first frame whose key time, as a 32-bit float,
// does not read back as that frame at the rate, and how to keep them all.
void CheckGltfTimes(const std::vector<std::optional<std::int64_t>>& render_frames, std::int64_t origin,
                    const Rate& rate, bool to_zero);

}  // namespace camlift_host
