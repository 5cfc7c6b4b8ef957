// Writes one frame of each block form and the pixels it must decode to (a
// binary PPM), for the check with OpenImageIO's tools.
#include <cstdio>
#include <fstream>
#include <string>

#include "rpfwriter/rpf_writer.h"

namespace {

// Writes the pattern's own pixels, not ones decoded from the RPF file, so the comparison does not
// depend on the encoder under test.
void WritePpm(const std::string& path, const rpfwriter::FrameDesc& desc) {
    const auto pixels = rpfwriter::PatternPixels(desc.pattern, desc.width, desc.height);
    // Binary mode keeps newline bytes among the pixels from being translated on platforms that do
    // so.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << desc.width << " " << desc.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // A failed open leaves the stream in a failed state through the writes, so this one test
    // reports it too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Exits with 2 for wrong usage, 1 when a file cannot be written and 0 on success, so a calling
// script can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        rpfwriter::FrameDesc tagged;
        tagged.width = 40;
        tagged.height = 30;
        tagged.camera_to_world = rpfwriter::LookAt({100, -200, 50}, {0, 0, 0});
        rpfwriter::WriteRpfFile(dir + "/tagged.rpf", tagged);
        WritePpm(dir + "/tagged.ppm", tagged);

        // The copy keeps the camera, so the second frame differs only in size, block form and
        // pattern.
        rpfwriter::FrameDesc untagged = tagged;
        untagged.width = 33;
        untagged.height = 17;
        untagged.block = rpfwriter::BlockForm::Untagged;
        untagged.pattern = rpfwriter::Pattern::Disc;
        rpfwriter::WriteRpfFile(dir + "/untagged.rpf", untagged);
        WritePpm(dir + "/untagged.ppm", untagged);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
