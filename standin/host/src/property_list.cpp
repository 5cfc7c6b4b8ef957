/*
 * Decodes a binary property list into owned values and looks up single properties in it.
 * ParsePropertyList checks the fixed header and then walks the properties with one offset, which
 * never passes the end of the input. Every departure from the format goes through Fail, which
 * throws a PropertyListError naming the byte offset. FindProperty then picks a property by key,
 * and PropertyCString reads its data as text. Since parsing copies the data, the input buffer may
 * be released once it returns.
 */
#include "standin/property_list.h"

#include <algorithm>
#include <cstdio>

namespace standin {

namespace {

// The list header as stored: a two-byte marker, then version and count. These are sums of field
// sizes because the bytes are read one field at a time, with no struct padding.
constexpr std::size_t kHeaderSize = 2 + 4 + 4;
// Vendor, key, id and data length, four bytes each.
constexpr std::size_t kPropertyHeaderSize = 4 * 4;

// Assembles a little-endian value byte by byte, so neither the alignment of `p` nor the byte order
// of the machine matters. The caller guarantees four readable bytes.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

[[noreturn]] void Fail(std::size_t offset, const std::string& what) {
    throw PropertyListError("property list, offset " + std::to_string(offset) + ": " + what);
}

}  // namespace

// Spells the code from its highest byte down, so 0x38363634 gives "8664". Bytes outside printable
// ASCII are escaped: 0x0A becomes the four characters \x0A, which keeps error messages readable.
std::string FourCCText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

PropertyList ParsePropertyList(const std::uint8_t* bytes, std::size_t size) {
    // A null pointer with size 0 passes here and is reported below as a truncated header.
    if (bytes == nullptr && size != 0) Fail(0, "no data");
    if (size < kHeaderSize) {
        Fail(0, "truncated header: " + std::to_string(size) + " bytes, need " + std::to_string(kHeaderSize));
    }
    const unsigned marker = unsigned(bytes[0]) | (unsigned(bytes[1]) << 8);
    if (marker != 1) Fail(0, "starts with " + std::to_string(marker) + ", expected 1");

    PropertyList list;
    list.version = ReadU32(bytes + 2);
    if (list.version != kPropertyListVersion) {
        Fail(2, "unsupported version " + std::to_string(list.version));
    }
    const std::uint32_t count = ReadU32(bytes + 6);
    // Every property takes at least its header, so a count beyond that is a
    // lie; checking it first keeps a hostile count from reserving memory.
    if (count > (size - kHeaderSize) / kPropertyHeaderSize) {
        Fail(6, "count " + std::to_string(count) + " does not fit in " + std::to_string(size) + " bytes");
    }
    list.properties.reserve(count);

    std::size_t offset = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string which = "property " + std::to_string(i);
        // The subtraction cannot wrap, because each round leaves `offset` at or below `size`.
        if (size - offset < kPropertyHeaderSize) Fail(offset, which + ": truncated header");
        Property property;
        property.vendor = ReadU32(bytes + offset);
        property.key = ReadU32(bytes + offset + 4);
        property.id = ReadU32(bytes + offset + 8);
        const std::uint32_t length = ReadU32(bytes + offset + 12);
        offset += kPropertyHeaderSize;
        const std::string named = which + " ('" + FourCCText(property.key) + "')";
        const std::size_t remaining = size - offset;
        if (length > remaining) {
            // `offset` is already past the property header, so minus 4 points the message at the
            // length field itself.
            Fail(offset - 4, named + ": length " + std::to_string(length) + " runs past the end (" +
                                 std::to_string(remaining) + " bytes left)");
        }
        // Data is padded to a multiple of four: length 5 gives (5 + 3) / 4 * 4 = 8, and length 8
        // stays 8. The last property must carry its padding too.
        const std::size_t padded = (std::size_t(length) + 3) / 4 * 4;
        if (padded > remaining) Fail(offset + length, named + ": padding runs past the end");
        // Keeps only the stated length, so padding never shows up in the data.
        property.data.assign(bytes + offset, bytes + offset + length);
        offset += padded;
        list.properties.push_back(std::move(property));
    }
    if (offset != size) {
        Fail(offset,
             std::to_string(size - offset) + " bytes after the last of " + std::to_string(count) + " properties");
    }
    return list;
}

PropertyList ParsePropertyList(const std::vector<std::uint8_t>& bytes) {
    return ParsePropertyList(bytes.data(), bytes.size());
}

// The first property with the key wins, whatever its vendor or id. The pointer refers into `list`
// and is valid only while that list lives unchanged.
const Property* FindProperty(const PropertyList& list, std::uint32_t key) {
    const auto it = std::find_if(list.properties.begin(), list.properties.end(),
                                 [key](const Property& p) { return p.key == key; });
    return it == list.properties.end() ? nullptr : &*it;
}

// Takes the text up to the first NUL and ignores what follows it. Data holding only a NUL gives an
// empty string, which callers have to judge themselves.
std::string PropertyCString(const Property& property) {
    const auto nul = std::find(property.data.begin(), property.data.end(), std::uint8_t(0));
    if (nul == property.data.end()) {
        throw PropertyListError("property '" + FourCCText(property.key) + "' is not a NUL-terminated string");
    }
    return std::string(property.data.begin(), nul);
}

}  // namespace standin
