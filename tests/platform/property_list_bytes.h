// Test helper: property lists as bytes, written field by field so that tests
// can build good lists and break them in exactly one place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/property_list.h"

namespace platform_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

inline void PutU32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t((v >> shift) & 0xFF));
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes CText(const std::string& text) {
    Bytes b = Text(text);
    b.push_back(0);
    return b;
}
inline Bytes U32(std::uint32_t v) {
    Bytes b;
    PutU32(b, v);
    return b;
}

// The list as the format lays it out: marker 1, version, count, then each
// property with its data padded with zeros to four bytes.
inline Bytes Encode(const std::vector<standin::Property>& properties, std::uint32_t version = 0) {
    Bytes out;
    PutU16(out, 1);
    PutU32(out, version);
    PutU32(out, std::uint32_t(properties.size()));
    for (const standin::Property& p : properties) {
        PutU32(out, p.vendor);
        PutU32(out, p.key);
        PutU32(out, p.id);
        PutU32(out, std::uint32_t(p.data.size()));
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.insert(out.end(), (4 - p.data.size() % 4) % 4, std::uint8_t(0));
    }
    return out;
}

}  // namespace platform_test
