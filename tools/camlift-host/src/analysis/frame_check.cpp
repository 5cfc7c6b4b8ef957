#include "analysis/frame_check.h"

#include <cstdio>
#include <system_error>

#include "rpfwriter/rpf_writer.h"
#include "common/text.h"
#include "footage/frame_paths.h"

namespace camlift_host {

std::optional<std::string> WhyNotOpened(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a directory";
    if (const auto kind = NotRegularKind(status)) return "is " + *kind + ", not a regular file";
    std::FILE* file = OpenForReading(path);
    if (file == nullptr) return "cannot be opened";
    std::fclose(file);
    return std::nullopt;
}

std::optional<std::uint16_t> StorageTypeOf(const std::filesystem::path& path) {
    std::FILE* file = OpenForReading(path);
    if (file == nullptr) return std::nullopt;
    unsigned char header[rpfwriter::kHeaderSize];
    const bool whole = std::fread(header, sizeof header, 1, file) == 1;
    std::fclose(file);
    if (!whole) return std::nullopt;
    return rpfwriter::DecodeHeader(header).storage_type;
}

std::string StorageTypeWords(std::uint16_t type) {
    // The RLA storage types: bytes, 16-bit words, 32-bit words, floats.
    switch (type) {
        case 0:
            return "8-bit colour";
        case 1:
            return "colour stored as 16-bit integers";
        case 2:
            return "colour stored as 32-bit integers";
        case 4:
            return "colour stored as floats";
        default:
            return "a storage type that names no known colour format";
    }
}

std::string StorageTypeHint(std::uint16_t type) {
    return StorageTypeWords(type) + "; the module reads only files with 8-bit colour";
}

}  // namespace camlift_host
