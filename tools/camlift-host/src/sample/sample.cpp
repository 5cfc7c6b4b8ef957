/*
 * Turns a SampleRequest into RPF frames on disk and a camera.json describing them. WriteSample
 * walks the frame indices once: it fills a descriptor, writes the encoded frame unless its number
 * is dropped, and adds a JSON entry either way. The matrix in that entry is taken from the same
 * descriptor as the frame, so the two agree. The JSON is written last, so a failure midway throws
 * and leaves the frames already written without a new camera.json.
 */
#include "sample/sample.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "output/report.h"
#include "rpfwriter/rpf_writer.h"
#include "common/text.h"

namespace camlift_host {

namespace {

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    // A name that is a symlink is replaced by a file of the sample's own: the
    // file it names may lie anywhere, and is not the sample's to write.
    std::error_code ec;
    // symlink_status looks at the link itself and remove deletes only the link, so the target
    // stays untouched. A name that does not exist yet is no symlink and falls through to the open.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) && !std::filesystem::remove(path, ec))
        throw std::runtime_error("cannot replace the symlink " + PathToUtf8(path) + ": " + ec.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the one test below covers a failed open, write or
    // flush.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + PathToUtf8(path));
}

}  // namespace

// The width cancels out, so one angle fits every width: 51.025 / 99.21 is about 0.514, whose
// arctangent doubled is about 54.4 degrees. The last factor turns radians into degrees.
double DefaultSampleFov() {
    // zoom = width * 99.21 / 102.05 (square pixels): the half width over it.
    return 2.0 * std::atan((102.05 / 2.0) / 99.21) * 57.29577951308232;
}

// Padding follows the last number, so all names of a sequence have equal length: with last 12000,
// number 7 becomes frame_00007.rpf.
std::string SampleFrameName(long long number, long long last) {
    const std::size_t digits = std::max<std::size_t>(4, std::to_string(last).size());
    std::string text = std::to_string(number);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return "frame_" + text + ".rpf";
}

std::vector<std::filesystem::path> WriteSample(const SampleRequest& request) {
    std::error_code ec;
    std::filesystem::create_directories(request.dir, ec);
    if (ec) throw std::runtime_error("cannot create " + PathToUtf8(request.dir) + ": " + ec.message());

    nlohmann::ordered_json doc;
    doc["motion"] = MotionName(request.motion);
    doc["width"] = request.width;
    doc["height"] = request.height;
    doc["hfov_degrees"] = JsonNumber(request.fov_degrees);
    if (request.aspect_num != request.aspect_den)
        doc["pixel_aspect"] = nlohmann::ordered_json::array({request.aspect_num, request.aspect_den});
    doc["tagged"] = request.tagged;
    doc["first_frame"] = request.first;
    doc["convention"] =
        "camera-to-world, row-major 4x4, row vectors (translation in row 3); renderer world right-handed Z-up, "
        "camera looking along local -Z with +Y up; the values the frame stores (single precision)";
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();

    std::vector<std::filesystem::path> paths;
    // Computed in long long, since first plus frames may exceed an int.
    const long long last = static_cast<long long>(request.first) + request.frames - 1;
    for (int i = 0; i < request.frames; ++i) {
        const long long number = static_cast<long long>(request.first) + i;
        const bool dropped = std::find(request.drop.begin(), request.drop.end(), number) != request.drop.end();
        rpfwriter::FrameDesc desc;
        desc.width = request.width;
        desc.height = request.height;
        // Counts from the index, not the render number, and stays within 16 bits: index 32766
        // gives 32767, and index 32767 starts again at 1.
        desc.frame_number = static_cast<std::int16_t>(i % 32767 + 1);
        // Dropped frames still count in the motion, so a gap does not shift the cameras after it.
        desc.camera_to_world = CameraToWorld(request.motion, i, request.frames);
        desc.hfov_degrees = request.fov_degrees;
        desc.pixel_aspect = static_cast<double>(request.aspect_num) / request.aspect_den;
        desc.block = request.tagged ? rpfwriter::BlockForm::Tagged : rpfwriter::BlockForm::Untagged;
        desc.pattern = rpfwriter::Pattern::Disc;
        const std::string name = SampleFrameName(number, last);
        const std::filesystem::path path = request.dir / PathFromUtf8(name);
        if (!dropped) {
            WriteBytes(path, rpfwriter::WriteRpf(desc));
            paths.push_back(path);
        }

        // Twelve floats, four rows of three; the loop adds the fourth column, 0 0 0 1. The
        // translation comes from elements 9 to 11.
        const std::array<float, 12> stored = rpfwriter::TransformFloats(desc);
        nlohmann::ordered_json matrix = nlohmann::ordered_json::array();
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c)
                matrix.push_back(JsonNumber(static_cast<double>(stored[static_cast<std::size_t>(r * 3 + c)])));
            matrix.push_back(r == 3 ? 1.0 : 0.0);
        }
        nlohmann::ordered_json frame;
        frame["index"] = i;
        frame["render_frame"] = number;
        frame["file"] = name;
        frame["dropped"] = dropped;
        frame["camera_to_world"] = std::move(matrix);
        frames.push_back(std::move(frame));
    }
    doc["frames"] = std::move(frames);

    const std::string text = doc.dump(2) + "\n";
    WriteBytes(request.dir / "camera.json", std::vector<unsigned char>(text.begin(), text.end()));
    return paths;
}

}  // namespace camlift_host
