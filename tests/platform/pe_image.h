// Test helper: just enough of a PE32+ reader to look at a built DLL from the
// outside (its export table and one resource), without asking Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform_test {

class PeImage {
public:
    // Throws std::runtime_error when the file is not a readable PE32+ image.
    static PeImage FromFile(const std::string& path);
    explicit PeImage(std::vector<std::uint8_t> bytes);

    std::uint32_t ExportedFunctionCount() const;
    std::vector<std::string> ExportedNames() const;

    // The data of the resource type/id/language, if present; a type is given
    // by name ("KVRT") or by number (16 for version information).
    std::optional<std::vector<std::uint8_t>> Resource(const std::string& type, std::uint16_t id,
                                                      std::uint16_t language) const;
    std::optional<std::vector<std::uint8_t>> Resource(std::uint16_t type, std::uint16_t id,
                                                      std::uint16_t language) const;

private:
    struct Section {
        std::uint32_t address, size, raw_offset, raw_size;
    };
    std::uint16_t U16(std::size_t offset) const;
    std::uint32_t U32(std::size_t offset) const;
    std::size_t Offset(std::uint32_t rva) const;  // file offset of an address; throws when unmapped
    std::string CString(std::size_t offset) const;
    std::uint32_t Directory(int index) const;
    std::optional<std::vector<std::uint8_t>> LookUp(const std::string* type_name, std::uint32_t type_id,
                                                    std::uint16_t id, std::uint16_t language) const;

    std::vector<std::uint8_t> bytes_;
    std::size_t optional_header_ = 0;
    std::vector<Section> sections_;
};

}  // namespace platform_test
