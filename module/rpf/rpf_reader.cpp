#include "rpf/rpf_reader.h"

#include <cstdint>
#include <cstring>

#include "strings/string_table.h"

namespace {

constexpr std::size_t kProgramOffset = 400;
constexpr std::size_t kStorageTypeOffset = 18;
constexpr std::size_t kWindowBottomOffset = 12;
constexpr std::size_t kWindowTopOffset = 14;
constexpr std::uint16_t kBlockTag = 1000;
constexpr std::size_t kTaggedBlockSize = 260;
constexpr std::size_t kUntaggedBlockSize = 244;
constexpr std::size_t kTransformOffset = 140;

// The header's 16-bit fields, most significant byte first. Assembled here
// rather than through the library's byte swap: this half runs on reader
// threads, which never call into the maker's library.
std::int16_t HeaderShort(const unsigned char* header, std::size_t offset) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>((header[offset] << 8) | header[offset + 1]));
}

float LittleEndianSingle(const unsigned char* bytes) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                               (static_cast<std::uint32_t>(bytes[1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

bool ProgramTextHasCameraData(const unsigned char* text, std::size_t length) {
    std::size_t open = 0;
    while (open < length && text[open] != '(') ++open;
    if (open == length) return false;
    for (std::size_t i = open + 1; i < length; ++i) {
        if (text[i] == ')') return false;
        if (text[i] == 'P') {
            // A P counts only when the group is closed after it.
            for (std::size_t j = i + 1; j < length; ++j) {
                if (text[j] == ')') return true;
            }
            return false;
        }
    }
    return false;
}

FrameRefusal ReadCameraBlock(FrameBytes& bytes, CameraMatrix& matrix) {
    unsigned char header[kRpfHeaderSize];
    if (bytes.Read(header, kRpfHeaderSize) != kRpfHeaderSize) return FrameRefusal::kShortHeader;
    if (header[kStorageTypeOffset] != 0 || header[kStorageTypeOffset + 1] != 0)
        return FrameRefusal::kUnsupportedType;
    // The program text ends at its NUL or, lacking one, at the end of the header.
    const unsigned char* program = header + kProgramOffset;
    const auto* nul = static_cast<const unsigned char*>(
        std::memchr(program, 0, kRpfHeaderSize - kProgramOffset));
    const std::size_t program_length = nul != nullptr ? static_cast<std::size_t>(nul - program)
                                                      : kRpfHeaderSize - kProgramOffset;
    if (!ProgramTextHasCameraData(program, program_length)) return FrameRefusal::kNoCameraData;

    const std::int32_t top = HeaderShort(header, kWindowTopOffset);
    const std::int32_t bottom = HeaderShort(header, kWindowBottomOffset);
    const std::int32_t table_size = (top - bottom) * 4 + 4;
    // A negative distance would seek back into the header and take its bytes
    // for a camera. Top one below bottom is an empty table: no seek at all.
    if (table_size < 0) return FrameRefusal::kUnsupportedType;
    // A stream that cannot seek (a pipe) would hand the table's bytes on as
    // the camera: a frame the reader cannot read, like one cut short.
    if (!bytes.Skip(static_cast<std::uint32_t>(table_size))) return FrameRefusal::kCutBlock;

    // The tag and the block in one read; without the tag, the block starts
    // where the tag would have.
    unsigned char tagged[2 + kTaggedBlockSize];
    const std::size_t got = bytes.Read(tagged, sizeof tagged);
    if (got < 2) return FrameRefusal::kCutBlock;
    const bool has_tag = static_cast<std::uint16_t>(tagged[0] | (tagged[1] << 8)) == kBlockTag;
    const unsigned char* block = has_tag ? tagged + 2 : tagged;
    if (got < (has_tag ? 2 + kTaggedBlockSize : kUntaggedBlockSize)) return FrameRefusal::kCutBlock;

    const unsigned char* f = block + kTransformOffset;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            matrix.m[row * 4 + column] = static_cast<double>(
                LittleEndianSingle(f + 4 * (row * 3 + column)));
        }
        matrix.m[row * 4 + 3] = row == 3 ? 1.0 : 0.0;
    }
    return FrameRefusal::kNone;
}

FrameRefusal ReadCameraBlock(std::FILE* file, CameraMatrix& matrix) {
    class StreamBytes final : public FrameBytes {
    public:
        explicit StreamBytes(std::FILE* file) : file_(file) {}
        std::size_t Read(unsigned char* to, std::size_t size) override {
            return std::fread(to, 1, size, file_);
        }
        bool Skip(std::uint32_t distance) override {
            return std::fseek(file_, static_cast<long>(distance), SEEK_CUR) == 0;
        }

    private:
        std::FILE* file_;
    };
    StreamBytes bytes(file);
    return ReadCameraBlock(bytes, matrix);
}

ErrorCode ReportRefusal(SuiteCache& cache, FrameRefusal refusal) {
    switch (refusal) {
        case FrameRefusal::kNone:
            return 0;
        case FrameRefusal::kShortHeader:
            ReportMessage(cache, nullptr, StrUnexpectedEof);
            return kErrFileRead;
        case FrameRefusal::kUnsupportedType:
            ReportMessage(cache, nullptr, StrUnsupportedFileType);
            return kErrUnsupported;
        case FrameRefusal::kNoCameraData:
            ReportMessage(cache, nullptr, StrNoCameraData);
            return kErrNoCameraData;
        case FrameRefusal::kCutBlock:
            ReportMessage(cache, kReaderContext, StrUnsupportedFileType);
            return kErrUnsupported;
    }
    return kErrUnsupported;
}

ErrorCode ExtractCameraData(SuiteCache& cache, std::FILE* file, CameraMatrix& matrix) {
    return ReportRefusal(cache, ReadCameraBlock(file, matrix));
}
