// Text helpers of camlift-host: UTF-8/UTF-16, paths, numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace camlift_host {

// Invalid input becomes U+FFFD; nothing throws.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// A path given on the command line (UTF-8) as a filesystem path, and back.
// On Windows this goes through the wide form, so non-ASCII names survive.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);
// The UTF-16 form the host keeps in its footage, and back.
std::u16string PathToUtf16(const std::filesystem::path& path);
std::filesystem::path PathFromUtf16(const std::u16string& text);
// fopen(path, "rb") through the wide name on Windows, of a regular file only
// (a FIFO or a device is not waited on); null when it fails.
std::FILE* OpenForReading(const std::filesystem::path& path);

// Shortest text that reads back to the same double ("nan", "inf", "-inf" otherwise).
std::string ShortestDouble(double value);
// Fixed decimals for people; non-finite values as above.
std::string FixedDouble(double value, int decimals);
// A host result code as 32-bit hex: "0x13B003".
std::string HexCode(std::int32_t code);

// The command line as UTF-8 (on Windows read from the wide command line).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace camlift_host
