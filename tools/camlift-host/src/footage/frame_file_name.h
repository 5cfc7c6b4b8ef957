// Whether a directory entry is a frame file, by its name alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace camlift_host {

// .rpf or .rla, in any case. Every entry of a listing is tested, so the last
// four bytes are read as one word and compared twice, rather than letter by
// letter.
inline bool IsFrameFileName(std::string_view name) {
    if (name.size() < 4) return false;
    const auto* const ext = reinterpret_cast<const unsigned char*>(name.data() + name.size() - 4);
    // 0x20 makes the letters lower case, and only they then match.
    const std::uint32_t word = static_cast<std::uint32_t>(ext[0]) | static_cast<std::uint32_t>(ext[1]) << 8 |
                               static_cast<std::uint32_t>(ext[2]) << 16 | static_cast<std::uint32_t>(ext[3]) << 24;
    const std::uint32_t lower = word | 0x20202000u;
    return lower == 0x6670722Eu || lower == 0x616C722Eu;  // ".rpf", ".rla"
}

}  // namespace camlift_host
