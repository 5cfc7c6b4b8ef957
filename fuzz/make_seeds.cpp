// Writes the seed corpora of the property list, RPF decoder and command
// fuzzers. Regenerate with
//   camlift_fuzz_seeds fuzz/corpus
// after a change to the writer or to an input layout, and commit the result.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rpfwriter/rpf_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int written = 0;

void Put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
    ++written;
}

// ---- Property lists ----

void U16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void U32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Code(const char (&c)[5]) {
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

struct Prop {
    std::uint32_t key;
    Bytes data;
};

Bytes List(const std::vector<Prop>& props) {
    Bytes b;
    U16(b, 1);
    U32(b, 0);
    U32(b, static_cast<std::uint32_t>(props.size()));
    for (const Prop& p : props) {
        U32(b, Code("HXGP"));
        U32(b, p.key);
        U32(b, 0);
        U32(b, static_cast<std::uint32_t>(p.data.size()));
        b.insert(b.end(), p.data.begin(), p.data.end());
        b.insert(b.end(), (4 - p.data.size() % 4) % 4, 0);
    }
    return b;
}

Bytes CText(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

void PropertyLists(const fs::path& dir) {
    Put(dir, "empty.bin", List({}));
    Put(dir, "entry-only.bin", List({{Code("8664"), CText("GPMain_Camlift")}}));
    Bytes version;
    U32(version, 0x00050000);
    Put(dir, "module-like.bin",
        List({{Code("kind"), Bytes{'e', 'F', 'K', 'T'}},
              {Code("name"), CText("RPF Camera Import")},
              {Code("catg"), CText("Camlift")},
              {Code("8664"), CText("GPMain_Camlift")},
              {Code("ePVR"), version},
              {Code("eGLO"), Bytes{0, 0, 0, 0}}}));
    // Data lengths 0 to 5, so every padding length is there.
    std::vector<Prop> lengths;
    for (std::uint8_t n = 0; n <= 5; ++n) lengths.push_back({Code("len0") + n, Bytes(n, 'a')});
    Put(dir, "data-lengths.bin", List(lengths));
    Put(dir, "no-terminator.bin", List({{Code("8664"), Bytes{'G', 'P'}}, {Code("8664"), CText("second")}}));
}

// ---- RPF frames for the decoder ----

rpfwriter::FrameDesc Frame(rpfwriter::BlockForm form, int width, int height) {
    rpfwriter::FrameDesc d;
    d.width = width;
    d.height = height;
    d.block = form;
    d.camera_to_world = rpfwriter::LookAt({12, -30, 8}, {0, 0, 2});
    return d;
}

Bytes Rpf(const rpfwriter::FrameDesc& desc) {
    const auto bytes = rpfwriter::WriteRpf(desc);
    return Bytes(bytes.begin(), bytes.end());
}

void DecoderFrames(const fs::path& dir) {
    using rpfwriter::BlockForm;
    Put(dir, "tagged-4x3.rpf", Rpf(Frame(BlockForm::Tagged, 4, 3)));
    Put(dir, "untagged-4x3.rpf", Rpf(Frame(BlockForm::Untagged, 4, 3)));
    Put(dir, "no-block-5x2.rpf", Rpf(Frame(BlockForm::None, 5, 2)));
    rpfwriter::FrameDesc disc = Frame(BlockForm::Tagged, 12, 9);
    disc.pattern = rpfwriter::Pattern::Disc;
    Put(dir, "tagged-disc-12x9.rpf", Rpf(disc));
    // Long runs and long literals, past the 128 bytes one packet holds.
    Put(dir, "untagged-300x2.rpf", Rpf(Frame(BlockForm::Untagged, 300, 2)));
    rpfwriter::FrameDesc wide_disc = Frame(BlockForm::Tagged, 400, 3);
    wide_disc.pattern = rpfwriter::Pattern::Disc;
    Put(dir, "tagged-disc-400x3.rpf", Rpf(wide_disc));
    rpfwriter::FrameDesc offset = Frame(BlockForm::Untagged, 3, 4);
    offset.window_left = -7;
    offset.window_bottom = -3;
    Put(dir, "untagged-window-offset.rpf", Rpf(offset));
    rpfwriter::FrameDesc cut = Frame(BlockForm::Tagged, 4, 3);
    cut.truncate_at = rpfwriter::ScanlineDataOffset(cut) + 5;
    Put(dir, "tagged-cut-in-scanline.rpf", Rpf(cut));
}

// ---- Command inputs ----
// Layout (command_fuzzer.cpp): window type selector; frame count - 1; the
// fault (0 none; 1 call: operation, nth - 1, code; 2 suite: suite, how;
// 3 conversion: nth - 1); then per frame its kind (% 8 == 7: missing, else
// base frame kind / 8), cut marker (>= 0xF0: a 16-bit length follows the
// patches; 0xE0 to 0xEF: the frame comes through a pipe where one can be
// made), patch count, patches (16-bit offset, byte).

Bytes Good(unsigned base) { return {static_cast<std::uint8_t>(8 * base), 0, 0}; }
const Bytes kMissing = {7};

Bytes Command(std::uint8_t window, std::uint8_t count, const Bytes& fault, const std::vector<Bytes>& frames) {
    Bytes b{window, static_cast<std::uint8_t>(count - 1)};
    b.insert(b.end(), fault.begin(), fault.end());
    for (const Bytes& f : frames) b.insert(b.end(), f.begin(), f.end());
    return b;
}

void CommandInputs(const fs::path& dir) {
    const Bytes none = {0};
    const std::vector<Bytes> three = {Good(0), Good(1), Good(2)};
    Put(dir, "three-good.bin", Command(0, 3, none, three));
    Put(dir, "window-not-offered.bin", Command(2, 3, none, three));
    Put(dir, "gap.bin", Command(1, 4, none, {Good(0), kMissing, Good(1), Good(3)}));
    Put(dir, "first-missing.bin", Command(0, 3, none, {kMissing, Good(4), Good(2)}));
    // Storage type 1 in the third frame; a program text without P; a cut frame.
    Put(dir, "third-unsupported.bin", Command(0, 4, none, {Good(0), Good(1), {16, 0, 1, 18, 0, 1}, Good(3)}));
    Put(dir, "no-camera-data.bin", Command(0, 2, none, {Good(0), {8, 0, 1, 0xAB, 0x01, 'Q'}}));
    Put(dir, "second-piped.bin", Command(0, 3, none, {Good(0), {8, 0xE0, 0}, Good(1)}));
    Put(dir, "cut-in-header.bin", Command(0, 3, none, {Good(2), {8, 0xF0, 0, 0x58, 0x02}, Good(0)}));
    // Faults: operation index, nth - 1, code.
    const std::pair<const char*, Bytes> calls[] = {
        {"fault-keyframe-setvalue-7.bin", {1, 25, 6, 1}},
        {"fault-getpath-2.bin", {1, 14, 1, 2}},
        {"fault-release-3.bin", {1, 1, 2, 3}},
        {"fault-dispose-4.bin", {1, 22, 3, 4}},
        {"fault-unlock-1.bin", {1, 28, 0, 5}},
        {"fault-setcursor-2.bin", {1, 29, 1, 6}},
        {"fault-acquire-9.bin", {1, 0, 8, 7}},
        {"fault-free-2.bin", {1, 26, 1, 8}},
        {"fault-layer-getactive-1.bin", {1, 8, 0, 9}},
        {"fault-film-size-1.bin", {1, 20, 0, 10}},
    };
    for (const auto& [name, fault] : calls) Put(dir, name, Command(0, 3, fault, three));
    Put(dir, "suite-camera-null-table.bin", Command(0, 3, {2, 7, 1}, three));
    Put(dir, "suite-stream.bin", Command(0, 3, {2, 8, 0}, three));
    Put(dir, "suite-utility.bin", Command(0, 3, {2, 2, 0}, {Good(0), {8, 0, 1, 18, 0, 1}}));
    Put(dir, "conversion-2.bin", Command(0, 3, {3, 1}, three));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    try {
        PropertyLists(root / "property_list");
        DecoderFrames(root / "rpf_decoder");
        CommandInputs(root / "command");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("wrote %d seeds\n", written);
    return 0;
}
