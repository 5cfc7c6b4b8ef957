#include "session/copy_keys.h"

#include <algorithm>
#include <limits>

namespace camlift_host {

namespace {

// The dimensions are fixed so that the loop holds no branch on them.
template <std::size_t kDims>
bool CopyKeysOf(const standin::Keyframe* from, std::size_t count, Key* out) {
    bool sorted = true;
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t n = 0; n < count; ++n) {
        const standin::Keyframe& k = from[n];
        Key& key = out[n];
        const double seconds = static_cast<double>(k.time.value) / static_cast<double>(k.time.scale);
        key.time_value = k.time.value;
        key.time_scale = k.time.scale;
        key.seconds = seconds;
        // A set value holds three doubles, of which the stream uses kDims.
        key.value.AssignFirstOfThree(k.value.data(), k.value.empty() ? 0 : kDims);
        sorted &= !(seconds < previous);
        previous = seconds;
    }
    return sorted;
}

}  // namespace

bool CopyKeys(const standin::Keyframe* from, std::size_t count, std::size_t dims, Key* out) {
    switch (std::min<std::size_t>(dims, 3)) {
        case 0:
            return CopyKeysOf<0>(from, count, out);
        case 1:
            return CopyKeysOf<1>(from, count, out);
        case 2:
            return CopyKeysOf<2>(from, count, out);
        default:
            return CopyKeysOf<3>(from, count, out);
    }
}

}  // namespace camlift_host
