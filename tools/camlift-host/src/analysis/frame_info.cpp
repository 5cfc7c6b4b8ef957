/*
 * Turns a list of RPF frames into text, a line or a block for each, and returns those that could
 * not be opened or that the module's reader refused. A pool hands over the heads of the frames in
 * list order; the lens is worked out from the head, the facts are printed from both, and only then
 * does the reader run, under one host shared by the whole list. Code zero leads to the matrix and
 * its decomposition in the verbose view; another code is joined with the alerts the host gathered
 * during that frame.
 */
#include "analysis/frame_info.h"

#include <cmath>
#include <cstdio>
#include <system_error>
#include <sstream>
#include <string>

#include "analysis/frame_check.h"
#include "camera/keyed_values.h"
#include "analysis/lens.h"
#include "analysis/matrix_check.h"
#include "analysis/frame_head.h"
#include "library/maker_library.h"
#include "rpf/rpf_reader.h"
#include "rpfcodec/rpf_codec.h"
#include "standin/host.h"
#include "strings/string_table.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr double kDegrees = 57.29577951308232;
// Frames read ahead of the line being written.
constexpr std::size_t kInspectWindow = 64;

// Bytes outside printable ASCII become a backslash, an x and two hex digits, so text from the file
// cannot break the line: a newline comes out as \x0A. The loop walks them as unsigned char,
// because a negative char would fail the range test differently and print more than two digits.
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

// Reads n values starting at v, so callers pass a pointer into a longer array to print a part of
// it; the caller vouches for the n values being there.
std::string Vector(const double* v, int n, int decimals = 6) {
    std::string out = "(";
    for (int k = 0; k < n; ++k) out += (k ? ", " : "") + FixedDouble(v[k], decimals);
    return out + ")";
}

// The module's own reader on the frame: on the bytes that were read where the
// system lets a stream be made of them, else on the file opened again.
ErrorCode RunReader(const FrameHead& head, const std::filesystem::path& path, SuiteCache& cache, CameraMatrix& matrix) {
    // The stream belongs to this function whichever of the two calls made it, and each way out
    // below closes it exactly once.
    std::FILE* file = StreamOfHead(head);
    if (file == nullptr) file = OpenForReading(path);
    if (file == nullptr) return kErrFileRead;
    ErrorCode code = 0;
    try {
        code = ExtractCameraData(cache, file, matrix);
    } catch (...) {
        // The reader can throw as well as return a code. The stream is closed first, then the
        // exception goes on to InspectFiles, which takes a thrown ErrorCode as if it had been
        // returned.
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return code;
}

// The header and camera block as they lie in the file, read the way the
// module reads them: from the one read of the frame's head, never the
// scanlines, so a frame costs the same whatever its size.
void DescribeFacts(const FrameHead& head, const FrameLens& lens, std::ostream& out) {
    out << "  size:            " << head.size << " bytes\n";
    if (!head.whole_header()) {
        out << "  header:          cut short (" << head.header_got << " of 740 bytes)\n";
        return;
    }
    const rpfcodec::RpfHeader header = rpfcodec::DecodeHeader(head.header.data());
    const int left = header.left, right = header.right;
    const int bottom = header.bottom, top = header.top;
    // Both edges belong to the window, hence the added one: left 0 and right 1919 make a width of
    // 1920. Rows count upwards, so the height is top less bottom.
    const int width = right - left + 1, height = top - bottom + 1;
    out << "  active window:   left " << left << ", right " << right << ", bottom " << bottom << ", top " << top << " ("
        << width << " x " << height << ")\n";
    out << "  storage type:    " << header.storage_type
        << (header.storage_type == 0 ? "" : " (" + StorageTypeHint(header.storage_type) + ")") << '\n';
    out << "  channels:        " << header.color_channels << " color, " << header.matte_channels << " matte, "
        << header.aux_channels << " aux; revision " << HexCode(header.revision) << '\n';
    const std::string& program = header.program;
    const bool names_info = ProgramTextHasCameraData(reinterpret_cast<const unsigned char*>(program.data()),
                                                     program.size());
    out << "  program:         " << Quoted(program)
        << (names_info ? " (names render information)" : " (names no render information)") << '\n';
    DescribeLens(lens, out);
    // LensOf copies the block over only when none of its bytes is missing, so both tests must pass
    // before the matrix means anything. The frame number 0 is a filler, as the result's frame is
    // not printed here.
    if (lens.block_size != 0 && lens.missing == 0)
        if (const auto odd = CheckMatrix(0, lens.block.matrices[2]))
            out << "  rotation part:   no rotation: "
                << (odd->singular   ? std::string("singular")
                    : odd->mirrored ? std::string("mirrored")
                                    : "rows off orthogonal by " + FixedDouble(odd->deviation, 4))
                << "; the module keys what its decomposition makes of it\n";
}

// One line's camera block, lens and storage type.
std::string FactsInBrief(const FrameHead& head, const FrameLens& lens) {
    // This return has to come first: the storage type at the end is decoded from the same header
    // bytes.
    if (!head.whole_header()) return "header cut short (" + std::to_string(head.header_got) + " of 740 bytes)";
    std::string line;
    // A block that is cut short also keeps the kind NoCameraBlock, since LensOf returns before
    // setting another. Only the count of missing bytes tells the two cases apart.
    if (lens.kind == LensKind::NoCameraBlock && lens.missing == 0) line = "no camera block";
    else {
        line = std::string(lens.tagged ? "tagged" : "untagged") + " camera block";
        if (lens.missing != 0) line += " cut short";
    }
    switch (lens.kind) {
        case LensKind::Perspective:
            line += ", " + FixedDouble(lens.hfov_degrees, 3) + " degrees across";
            break;
        case LensKind::NotPerspective:
            line += ", projection type " + std::to_string(lens.block.projection_type) + " (no field of view)";
            break;
        case LensKind::NoScale:
            line += ", no field of view (kx below one pixel)";
            break;
        default:
            break;
    }
    // CheckMatrix sets at most one of singular and mirrored, and a singular matrix has its
    // deviation forced to 1, so the number is printed only where it was measured.
    if (lens.block_size != 0 && lens.missing == 0)
        if (const auto odd = CheckMatrix(0, lens.block.matrices[2]))
            line += odd->singular   ? ", singular camera matrix"
                    : odd->mirrored ? ", mirrored camera matrix"
                                    : ", camera matrix off orthogonal by " + FixedDouble(odd->deviation, 4);
    const std::uint16_t storage = rpfcodec::DecodeHeader(head.header.data()).storage_type;
    return line + ", storage type " + std::to_string(storage) + " (" + StorageTypeWords(storage) + ")";
}

void DescribeMatrix(const CameraMatrix& matrix, std::ostream& out) {
    out << "  camera-to-world (as the module reads it; rows, translation last):\n";
    for (int r = 0; r < 4; ++r) {
        out << "    ";
        for (int c = 0; c < 4; ++c) {
            // Cells are padded on the left to 13 characters: -12.500000 has 10 and gets 3 spaces.
            // The size is compared before subtracting because it is unsigned and would wrap round
            // for a longer cell, which is printed whole instead.
            const std::string cell = FixedDouble(matrix.m[r * 4 + c], 6);
            out << std::string(cell.size() < 13 ? 13 - cell.size() : 0, ' ') << cell;
        }
        out << '\n';
    }
    // The twelve values used from d.d lie in threes: translation at 0, scale at 3, shear at 6 and
    // rotation in radians at 9. The offsets below depend on that order.
    M_Matrix4Decomp d{};
    ToMatrix4(matrix).Decompose(d);
    out << "  decomposition:   translation " << Vector(d.d, 3) << '\n';
    out << "                   scale " << Vector(d.d + 3, 3) << ", shear " << Vector(d.d + 6, 3) << '\n';
    const double degrees[3] = {d.d[9] * kDegrees, d.d[10] * kDegrees, d.d[11] * kDegrees};
    out << "                   rotation " << Vector(d.d + 9, 3) << " radians = " << Vector(degrees, 3, 3)
        << " degrees\n";
    // What the module keys for a first frame, which is not unwrapped.
    const KeyedValues keyed = KeyedValuesOf(d);
    const double keyed_rotation[3] = {keyed.x_rotation, keyed.y_rotation, keyed.z_rotation};
    out << "  keyed as:        position " << Vector(keyed.position, 3) << ", scale " << Vector(keyed.scale, 3, 3)
        << " percent,\n                   rotation X, Y, Z " << Vector(keyed_rotation, 3, 3) << " degrees\n";
}

}  // namespace

// Files are handled strictly in list order, and a frame that fails is recorded without stopping
// the rest. In the brief view a line is begun with the path and finished by whichever branch
// learns the outcome, so each path through the loop must end it with a newline.
std::vector<ReaderFailure> InspectFiles(const std::vector<std::filesystem::path>& files, bool verbose,
                                        std::ostream& out) {
    standin::Host host;
    // The reader's messages come from the module's own string table.
    const StringTableRegistration strings;
    std::vector<ReaderFailure> failures;
    // Each frame read once, on the frame pool, a window ahead of the lines;
    // the module's reader and the host run here, in frame order.
    FrameHeadPool pool([&files](std::size_t i) { return files[i]; }, 0, files.size(), kInspectWindow);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path& path = files[i];
        // Next is called once per pass and before any continue, which keeps the pool's heads in
        // step with the index i.
        const FrameHead& head = pool.Next();
        if (verbose && i > 0) out << '\n';
        out << PathToUtf8(path) << (verbose ? "\n" : ": ");
        // A FIFO or a device is not opened: it could hold us, or never end.
        if (head.opened != FrameHead::Opened::Yes) {
            // Code 0 in a failure means the reader was never run on the file; the message then
            // carries the reason the head could not be had.
            const std::string why = "not read: " + head.why;
            out << (verbose ? "  reader:          " : "") << why << '\n';
            failures.push_back({path, 0, why});
            continue;
        }
        const FrameLens lens = LensOf(head);
        if (verbose) DescribeFacts(head, lens, out);
        else out << FactsInBrief(head, lens) << ", reader: ";
        // The host's alerts pile up over the whole list, so the count before the reader runs marks
        // where this frame's own begin. With 2 before and 3 after, only the alert at index 2
        // belongs to it.
        const std::size_t alerts_before = host.alerts().size();
        CameraMatrix matrix{};
        ErrorCode code = 0;
        try {
            // The cache is made anew for each frame and is gone at the end of the try block, well
            // before the host whose suite it was given.
            SuiteCache cache(host.basic());
            code = RunReader(head, path, cache, matrix);
        } catch (ErrorCode thrown) {
            code = thrown;
        }
        if (code == 0) {
            if (verbose) {
                DescribeMatrix(matrix, out);
                out << "  reader:          0 (camera read)\n";
            } else {
                out << "camera read\n";
            }
        } else {
            ReaderFailure failure{path, code, {}};
            // Several alerts are joined with a slash into one message, so the failure still fits
            // on the one line of the brief view.
            for (std::size_t k = alerts_before; k < host.alerts().size(); ++k)
                failure.message += (failure.message.empty() ? "" : " / ") + host.alerts()[k];
            out << (verbose ? "  reader:          code " : "code ") << code << " (" << HexCode(code) << ")"
                << (failure.message.empty() ? "" : ": ") << failure.message << '\n';
            failures.push_back(std::move(failure));
        }
    }
    return failures;
}

}  // namespace camlift_host
