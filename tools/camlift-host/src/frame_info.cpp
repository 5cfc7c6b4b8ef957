/*
 * Prints a text report on each render file and collects those whose camera could not be read. Each
 * file is read twice: first whole into memory, to decode header fields at fixed offsets, then
 * through a C file handle by the module's own camera reader. That reader needs a host and global
 * plug-in state, set up before the first file and taken down after the last. A matrix it delivers
 * is printed with its decomposition and the values the module would key.
 */
#include "frame_info.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "frame_check.h"
#include "globals.h"
#include "lens.h"
#include "maker_library.h"
#include "rpf_reader.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/host.h"
#include "string_table.h"
#include "suite_cache.h"
#include "text.h"

namespace camlift_host {

namespace {

using rpfwriter::kHeaderSize;
using rpfwriter::kProgramOffset;
constexpr double kDegrees = 57.29577951308232;

// High byte first, read as signed: FF FE gives -2. The caller must make sure that at + 1 lies
// inside b.
std::int16_t BigShort(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::int16_t>((b[at] << 8) | b[at + 1]);
}

// Bytes outside printable ASCII come out as hex, a newline as \x0A, so the text stays on one line.
// The loop variable is unsigned to keep bytes from 0x80 up free of sign extension.
std::string Quoted(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Vector(const double* v, int n, int decimals = 6) {
    std::string out = "(";
    for (int k = 0; k < n; ++k) out += (k ? ", " : "") + FixedDouble(v[k], decimals);
    return out + ")";
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// The header and camera block as they lie in the file, read the way the module reads them.
void DescribeBytes(const std::vector<unsigned char>& bytes, std::ostream& out) {
    out << "  size:            " << bytes.size() << " bytes\n";
    // The fields below sit at fixed offsets, so a shorter file must stop here. A file that could
    // not be opened arrives empty and ends here too.
    if (bytes.size() < kHeaderSize) {
        out << "  header:          cut short (" << bytes.size() << " of 740 bytes)\n";
        return;
    }
    const int left = BigShort(bytes, 8), right = BigShort(bytes, 10);
    const int bottom = BigShort(bytes, 12), top = BigShort(bytes, 14);
    // Both edges count: left 0 and right 1919 make 1920 wide.
    const int width = right - left + 1, height = top - bottom + 1;
    out << "  active window:   left " << left << ", right " << right << ", bottom " << bottom << ", top " << top
        << " (" << width << " x " << height << ")\n";
    const auto storage = static_cast<std::uint16_t>(BigShort(bytes, 18));
    out << "  storage type:    " << storage << (storage == 0 ? "" : " (" + StorageTypeHint(storage) + ")") << '\n';
    out << "  channels:        " << BigShort(bytes, 20) << " color, " << BigShort(bytes, 22) << " matte, "
        << BigShort(bytes, 24) << " aux; revision " << HexCode(static_cast<std::uint16_t>(BigShort(bytes, 26))) << '\n';
    // The text ends at its first zero byte, or with the header when it has none.
    std::size_t end = kProgramOffset;
    while (end < kHeaderSize && bytes[end] != 0) ++end;
    const std::string program(bytes.begin() + kProgramOffset, bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const bool names_info =
        ProgramTextHasCameraData(reinterpret_cast<const unsigned char*>(program.data()), program.size());
    out << "  program:         " << Quoted(program)
        << (names_info ? " (names render information)" : " (names no render information)") << '\n';
    DescribeLens(ReadLens(bytes), out);
}

void DescribeMatrix(const CameraMatrix& matrix, std::ostream& out) {
    out << "  camera-to-world (as the module reads it; rows, translation last):\n";
    for (int r = 0; r < 4; ++r) {
        out << "    ";
        for (int c = 0; c < 4; ++c) {
            const std::string cell = FixedDouble(matrix.m[r * 4 + c], 6);
            // Right-aligns to 13 columns. Sizes are unsigned, so without the test a cell of 14
            // would wrap to a huge count.
            out << std::string(cell.size() < 13 ? 13 - cell.size() : 0, ' ') << cell;
        }
        out << '\n';
    }
    // The decomposition holds translation, scale, shear and rotation in that order, three values
    // each.
    M_Matrix4 m;
    std::memcpy(m.m, matrix.m, sizeof m.m);
    M_Matrix4Decomp d{};
    m.Decompose(d);
    out << "  decomposition:   translation " << Vector(d.d, 3) << '\n';
    out << "                   scale " << Vector(d.d + 3, 3) << ", shear " << Vector(d.d + 6, 3) << '\n';
    const double degrees[3] = {d.d[9] * kDegrees, d.d[10] * kDegrees, d.d[11] * kDegrees};
    out << "                   rotation " << Vector(d.d + 9, 3) << " radians = " << Vector(degrees, 3, 3)
        << " degrees\n";
    // What the module keys for a first frame.
    const double keyed_rotation[3] = {(d.d[9] - 1.5707963267948966) * kDegrees, -kDegrees * d.d[10],
                                      -kDegrees * d.d[11]};
    // Y and Z trade places, one negated: (1, 2, 3) is keyed as (1, -3, 2).
    const double keyed_position[3] = {d.d[0], -d.d[2], d.d[1]};
    const double keyed_scale[3] = {d.d[3] * 100.0, d.d[4] * 100.0, d.d[5] * 100.0};
    out << "  keyed as:        position " << Vector(keyed_position, 3) << ", scale " << Vector(keyed_scale, 3, 3)
        << " percent,\n                   rotation X, Y, Z " << Vector(keyed_rotation, 3, 3) << " degrees\n";
}

}  // namespace

// An empty result means the reader accepted every file. Runs share the module's globals and must
// not overlap.
std::vector<ReaderFailure> InspectFiles(const std::vector<std::filesystem::path>& files, std::ostream& out) {
    standin::Host host;
    // The reader's messages come from the module's own string table.
    gBasicSuite = host.basic();
    gPluginId = standin::Host::kDefaultPluginId;
    Y_ZRegisterLStrCache(&gStringTable, 0);
    std::vector<ReaderFailure> failures;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path& path = files[i];
        if (i > 0) out << '\n';
        out << PathToUtf8(path) << '\n';
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DescribeBytes(bytes, out);

        std::FILE* file = OpenForReading(path);
        if (file == nullptr) {
            out << "  reader:          the file cannot be opened\n";
            // Code 0 is no success here: being in the list marks the failure.
            failures.push_back({path, 0, "the file cannot be opened"});
            continue;
        }
        // One host serves all files, so the count before the call marks where this file's alerts
        // begin.
        const std::size_t alerts_before = host.alerts().size();
        CameraMatrix matrix{};
        ErrorCode code = 0;
        try {
            // The reader may return its code or throw it; both end up in `code`. The cache is
            // destroyed before the file is closed.
            SuiteCache cache(host.basic());
            code = ExtractCameraData(cache, file, matrix);
        } catch (ErrorCode thrown) {
            code = thrown;
        }
        std::fclose(file);
        if (code == 0) {
            DescribeMatrix(matrix, out);
            out << "  reader:          0 (camera read)\n";
        } else {
            ReaderFailure failure{path, code, {}};
            for (std::size_t k = alerts_before; k < host.alerts().size(); ++k)
                failure.message += (failure.message.empty() ? "" : " / ") + host.alerts()[k];
            out << "  reader:          code " << code << " (" << HexCode(code) << ")"
                << (failure.message.empty() ? "" : ": ") << failure.message << '\n';
            failures.push_back(std::move(failure));
        }
    }
    Y_ZUnregisterLStrCache(&gStringTable);
    // The host is local to this function, so the global pointer must not outlive it.
    gBasicSuite = nullptr;
    return failures;
}

}  // namespace camlift_host
