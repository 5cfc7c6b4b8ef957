/*
 * Parses a PE32+ image held wholly in memory, working on file offsets. Construction checks the
 * headers and records the section table, which must be filled before any lookup because Offset
 * uses it to turn image addresses into file offsets. Export and resource queries then start from a
 * data directory entry, map its address and walk the tables behind it. Reads go through
 * bounds-checked helpers, so a damaged image ends in std::runtime_error, while an absent directory
 * gives an empty result.
 */
#include "pe_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace platform_test {

namespace {
constexpr int kExportDirectory = 0;
constexpr int kResourceDirectory = 2;
// In a resource entry's first word this bit marks a name rather than an id; in its second word it
// marks a further table rather than a data entry. The other 31 bits are then an offset from the
// resource root.
constexpr std::uint32_t kHighBit = 0x80000000u;
}  // namespace

PeImage PeImage::FromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The stream buffer iterator copies raw bytes; formatted extraction would skip those that look
    // like white space.
    return PeImage(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

PeImage::PeImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (U16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
    const std::size_t pe = U32(0x3C);
    if (U32(pe) != 0x00004550) throw std::runtime_error("no PE signature");
    const std::size_t coff = pe + 4;
    if (U16(coff) != 0x8664) throw std::runtime_error("not an x86-64 image");
    const std::uint16_t section_count = U16(coff + 2);
    const std::uint16_t optional_size = U16(coff + 16);
    optional_header_ = coff + 20;
    if (U16(optional_header_) != 0x20B) throw std::runtime_error("not a PE32+ image");
    // The section table follows the optional header, whose length varies, so its start comes from
    // the size stored in the COFF header.
    const std::size_t table = optional_header_ + optional_size;
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::size_t s = table + 40u * i;
        // The order follows Section's members: address, size, raw_offset, raw_size. It differs
        // from the order in the file.
        sections_.push_back({U32(s + 12), U32(s + 8), U32(s + 20), U32(s + 16)});
    }
}

std::uint16_t PeImage::U16(std::size_t offset) const {
    if (offset + 2 > bytes_.size()) throw std::runtime_error("read past the end of the image");
    // Low byte first on any host: the bytes 4D 5A give 0x5A4D.
    return std::uint16_t(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::uint32_t PeImage::U32(std::size_t offset) const {
    return std::uint32_t(U16(offset)) | (std::uint32_t(U16(offset + 2)) << 16);
}

std::size_t PeImage::Offset(std::uint32_t rva) const {
    for (const Section& s : sections_) {
        // The first test keeps the unsigned subtraction from wrapping. With address 0x1000 and
        // raw_offset 0x400, rva 0x1234 maps to 0x634. An address beyond the section's raw data has
        // no bytes in the file and does not match.
        if (rva >= s.address && rva - s.address < s.raw_size) return s.raw_offset + (rva - s.address);
    }
    throw std::runtime_error("address " + std::to_string(rva) + " is in no section");
}

std::string PeImage::CString(std::size_t offset) const {
    std::string text;
    for (; offset < bytes_.size() && bytes_[offset] != 0; ++offset) text += char(bytes_[offset]);
    // The loop also stops at the end of the image, so this tells a finished name from one that was
    // cut off.
    if (offset >= bytes_.size()) throw std::runtime_error("unterminated name");
    return text;
}

std::uint32_t PeImage::Directory(int index) const {
    // PE32+: NumberOfRvaAndSizes at 108, the directories from 112.
    if (U32(optional_header_ + 108) <= std::uint32_t(index)) return 0;
    // Each entry is an address and a size, 8 bytes together; index 2 is at 112 + 16 = 128. Only
    // the address is returned, with 0 meaning absent.
    const std::size_t entry = optional_header_ + 112 + 8u * std::size_t(index);
    return U32(entry);
}

std::uint32_t PeImage::ExportedFunctionCount() const {
    const std::uint32_t dir = Directory(kExportDirectory);
    // Counts all function slots, including those exported without a name, so it can exceed the
    // number of names.
    return dir == 0 ? 0 : U32(Offset(dir) + 20);
}

std::vector<std::string> PeImage::ExportedNames() const {
    std::vector<std::string> names;
    const std::uint32_t dir = Directory(kExportDirectory);
    if (dir == 0) return names;
    const std::size_t at = Offset(dir);
    const std::uint32_t count = U32(at + 24);
    const std::size_t table = Offset(U32(at + 32));
    // The table holds image addresses, not file offsets, so each name is mapped on its own.
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(CString(Offset(U32(table + 4u * i))));
    return names;
}

std::optional<std::vector<std::uint8_t>> PeImage::Resource(const std::string& type, std::uint16_t id,
                                                           std::uint16_t language) const {
    // A non-null name selects matching by name; the 0 is then ignored.
    return LookUp(&type, 0, id, language);
}

std::optional<std::vector<std::uint8_t>> PeImage::Resource(std::uint16_t type, std::uint16_t id,
                                                           std::uint16_t language) const {
    return LookUp(nullptr, type, id, language);
}

std::optional<std::vector<std::uint8_t>> PeImage::LookUp(const std::string* type_name, std::uint32_t type_id,
                                                         std::uint16_t id, std::uint16_t language) const {
    const std::uint32_t dir = Directory(kResourceDirectory);
    if (dir == 0) return std::nullopt;
    const std::size_t root = Offset(dir);

    // One level of the tree: the entry whose name (or id) matches, as its
    // offset word. Named entries come first, then those with ids.
    auto find = [&](std::size_t table, const std::string* name, std::uint32_t wanted) -> std::optional<std::uint32_t> {
        const std::uint16_t named = U16(table + 12);
        const std::uint16_t ids = U16(table + 14);
        for (std::uint32_t i = 0; i < std::uint32_t(named) + ids; ++i) {
            const std::size_t entry = table + 16 + 8u * i;
            const std::uint32_t key = U32(entry);
            if (name != nullptr && (key & kHighBit) != 0) {
                const std::size_t text = root + (key & ~kHighBit);
                std::string entry_name;
                // Names are stored as a 16-bit length and that many 16-bit characters, with no
                // terminator.
                for (std::uint16_t c = 0; c < U16(text); ++c) entry_name += char(U16(text + 2 + 2u * c));
                if (entry_name == *name) return U32(entry + 4);
            } else if (name == nullptr && (key & kHighBit) == 0 && key == wanted) {
                return U32(entry + 4);
            }
        }
        return std::nullopt;
    };
    const auto by_type = find(root, type_name, type_id);
    // The type and id levels must each lead to another table, and the language level below to a
    // data entry; any other shape counts as not found.
    if (!by_type || (*by_type & kHighBit) == 0) return std::nullopt;
    const auto by_id = find(root + (*by_type & ~kHighBit), nullptr, id);
    if (!by_id || (*by_id & kHighBit) == 0) return std::nullopt;
    const auto by_language = find(root + (*by_id & ~kHighBit), nullptr, language);
    if (!by_language || (*by_language & kHighBit) != 0) return std::nullopt;
    const std::size_t data_entry = root + *by_language;
    // Unlike the offsets inside the tree, which count from root, the data entry holds an image
    // address and needs mapping.
    const std::size_t data = Offset(U32(data_entry));
    const std::uint32_t size = U32(data_entry + 4);
    // Offset vouches only for the first byte, so the whole range is checked before copying.
    if (data + size > bytes_.size()) throw std::runtime_error("resource data runs past the end of the image");
    return std::vector<std::uint8_t>(bytes_.begin() + std::ptrdiff_t(data),
                                     bytes_.begin() + std::ptrdiff_t(data + size));
}

}  // namespace platform_test
