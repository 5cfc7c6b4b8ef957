// The plug-in property list: the resource through which a host learns what a
// module is and which export to enter, before it calls anything in it.
//
// Layout, all integers little-endian: a 16-bit value 1, a 32-bit version 0, a
// 32-bit property count, then per property its vendor code, key, 32-bit id,
// 32-bit data length and the data, padded with zeros to a multiple of four.
// Four-character codes are 32-bit integers of the code ('kind' is
// 0x6B696E64), so in the file their characters stand reversed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// A four-character code as the integer the list stores ("8664" -> 0x38363634).
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The code as four characters, non-printable ones as \xNN.
std::string FourCCText(std::uint32_t code);

struct Property {
    std::uint32_t vendor = 0;
    std::uint32_t key = 0;
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;  // without the padding
};

struct PropertyList {
    std::uint32_t version = 0;
    std::vector<Property> properties;  // in file order
};

// A list that cannot be read; what() says what is wrong and at which offset.
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t kPropertyListVersion = 0;

// Reads a whole property list; throws PropertyListError when it is truncated,
// has an unknown marker or version, a count that does not match its
// properties, a length that runs past the end, or bytes after the last
// property.
PropertyList ParsePropertyList(const std::uint8_t* bytes, std::size_t size);
PropertyList ParsePropertyList(const std::vector<std::uint8_t>& bytes);

// The first property with this key, or null.
const Property* FindProperty(const PropertyList& list, std::uint32_t key);

// A property holding a NUL-terminated string: the text before the NUL.
// Throws PropertyListError when the data has no terminator.
std::string PropertyCString(const Property& property);

}  // namespace standin
