// Writes the seed corpus of the RPF reader fuzzer with the RPF writer: small
// frames of both block forms, cut at every boundary the reader checks, and
// the header variants it decides on. Regenerate with
//   camlift_fuzz_reader_seeds fuzz/corpus/reader
// after a change to the writer, and commit the result.
#include <cstdio>
#include <string>

#include "rpfwriter/rpf_writer.h"

using rpfwriter::BlockForm;
using rpfwriter::FrameDesc;

namespace {

// Each seed starts from this frame with the same camera, so two seeds differ only in the fields
// set for them. The default height of 3 gives an offset table of 12 bytes behind the 740-byte
// header, ending at 752.
FrameDesc Small(BlockForm form, int width = 4, int height = 3) {
    FrameDesc s;
    s.width = width;
    s.height = height;
    s.block = form;
    s.camera_to_world = rpfwriter::LookAt({12, -30, 8}, {0, 0, 2});
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int count = 0;
    // The name alone picks the path, so a repeated name would target the same file. A write that
    // throws is not counted and ends the run in the catch below, leaving the earlier seeds on
    // disk.
    auto put = [&](const std::string& name, const FrameDesc& desc) {
        rpfwriter::WriteRpfFile(dir + "/" + name + ".rpf", desc);
        ++count;
    };
    try {
        put("tagged-4x3", Small(BlockForm::Tagged));
        put("untagged-4x3", Small(BlockForm::Untagged));
        FrameDesc disc = Small(BlockForm::Tagged, 8, 6);
        disc.pattern = rpfwriter::Pattern::Disc;
        put("tagged-disc-8x6", disc);
        put("tagged-one-scanline", Small(BlockForm::Tagged, 3, 1));
        put("untagged-one-scanline", Small(BlockForm::Untagged, 3, 1));
        // With the bottom at -2 and height 4 the top is 1, so the table length has to come from
        // top - bottom + 1 = 4 rather than from the top alone.
        FrameDesc offset = Small(BlockForm::Untagged, 2, 4);
        offset.window_left = -5;
        offset.window_bottom = -2;
        put("untagged-window-offset", offset);
        put("no-block", Small(BlockForm::None, 8, 2));

        for (BlockForm form : {BlockForm::Tagged, BlockForm::Untagged}) {
            const std::string f = form == BlockForm::Tagged ? "tagged" : "untagged";
            const FrameDesc base = Small(form);
            const std::size_t s = rpfwriter::CameraBlockOffset(base);
            // The size leaves out the two tag bytes that stand at s. For 4x3, s is 752 and the
            // block takes 260 + 2 bytes tagged or 244 untagged, so the exact cuts fall at 1014 and
            // 996.
            const std::size_t block = rpfwriter::CameraBlockSize(base) + (form == BlockForm::Tagged ? 2 : 0);
            // Only the first entry spells out its type: the list takes its element type from it,
            // and bare braces alone would not compile.
            for (auto [name, at] : {std::pair<const char*, std::size_t>{"cut-at-s", s},
                                    {"cut-at-s-plus-1", s + 1},
                                    {"cut-one-short", s + block - 1},
                                    {"cut-exact", s + block}}) {
                FrameDesc cut = base;
                cut.truncate_at = at;
                put(f + "-" + name, cut);
            }
        }
        // 739 is one byte short of the header, 740 leaves no table at all, and 746 stops inside
        // the second table entry (744 to 747).
        for (auto [name, at] : {std::pair<const char*, std::size_t>{"cut-empty", 0},
                                {"cut-in-header", 739},
                                {"cut-header-only", 740},
                                {"cut-in-table", 746}}) {
            FrameDesc cut = Small(BlockForm::Tagged);
            cut.truncate_at = at;
            put(name, cut);
        }

        for (auto [name, storage] :
             {std::pair<const char*, std::uint16_t>{"storage-0001", 0x0001}, {"storage-0100", 0x0100}}) {
            FrameDesc st = Small(BlockForm::Tagged);
            st.storage_type = storage;
            put(name, st);
        }

        // The program text starts at 400 and the header ends at 740, so the two 340-character
        // texts fill the field and leave no NUL. The last text needs its explicit length of 5, or
        // the string would stop at the NUL inside it.
        const std::pair<const char*, std::string> programs[] = {
            {"empty", ""},
            {"lowercase-p", "Renderer : ( z o p )"},
            {"empty-parens", "Renderer () P"},
            {"p-in-later-group", "Renderer ( Z O ) ( P )"},
            {"close-before-open", "a ) b ( P )"},
            {"unclosed", "Renderer ( Z O P"},
            {"open-last", "Renderer P ("},
            {"nested-open", "((P)"},
            {"past-field", std::string(60, 'x') + "( Z O P )"},
            {"to-header-end-unclosed", "(" + std::string(339, 'P')},
            {"to-header-end-closed", "(P)" + std::string(337, 'x')},
            {"close-after-late-nul", std::string(62, 'x') + std::string("(PZ\0)", 5)},
        };
        for (const auto& [name, text] : programs) {
            FrameDesc p = Small(BlockForm::Tagged);
            p.program = text;
            put(std::string("program-") + name, p);
        }

        // Whether a block is tagged shows only in the bytes at S. Little-endian 0xE803 starts 03
        // E8, the tag's bytes swapped, while 1000 starts E8 03, exactly like a tag.
        FrameDesc big_endian_tag = Small(BlockForm::Untagged);
        big_endian_tag.projection_type = 0xE803;  // 0x03 0xE8 at S
        put("untagged-tag-bytes-03e8", big_endian_tag);
        FrameDesc looks_tagged = Small(BlockForm::Untagged);
        looks_tagged.projection_type = 1000;  // 0xE8 0x03 at S: read as a tag
        put("untagged-projection-1000", looks_tagged);

        // Only the header's window changes here. Bottom 3 and top 2 give 2 - 3 + 1 = 0 table
        // entries; bottom 200 and top 0 give -199, and 740 - 796 is -56.
        FrameDesc below = Small(BlockForm::Tagged);
        below.header_window = rpfwriter::Window{0, 3, 3, 2};  // distance 0: the tag is looked for at 740
        put("top-below-bottom", below);
        below.header_window = rpfwriter::Window{0, 3, 200, 0};  // would seek back before the start
        put("top-far-below-bottom", below);
        // 30001 entries of 4 bytes put the table's end at 120744, in a file that holds three
        // scanlines.
        FrameDesc tall = Small(BlockForm::Tagged);
        tall.header_window = rpfwriter::Window{0, 3, 0, 30000};  // table far past the end
        put("table-past-end", tall);

        // Given as bits because a NaN's sign and payload may not survive being handled as a float
        // value.
        FrameDesc odd = Small(BlockForm::Untagged);
        odd.transform_bits = std::array<std::uint32_t, 12>{0x7FC00000, 0xFFC12345, 0x7F800000, 0xFF800000,
                                                           0x00000001, 0x807FFFFF, 0x80000000, 0x7F7FFFFF,
                                                           0x00800000, 0x3F800001, 0xC2F6E979, 0x4B189680};
        put("untagged-odd-floats", odd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("wrote %d seeds\n", count);
    return 0;
}
