// ExtractCameraData on frames from the RPF writer, read through real files and
// a SuiteCache over the stand-in host, so messages arrive as host alerts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#    include <fcntl.h>
#    include <io.h>
#else
#    include <unistd.h>
#endif

#include "support/scratch_dir.h"
#include "library/maker_library.h"
#include "rpf/rpf_reader.h"
#include "rpfwriter/rpf_writer.h"
#include "standin/gtest_host.h"
#include "standin/test_host.h"
#include "strings/string_table.h"
#include "suites/suite_cache.h"

namespace {

using rpfwriter::BlockForm;
using rpfwriter::FrameDesc;

const std::string kEof = "Unexpected end of file.";
const std::string kUnsupported = "Unsupported file type";
const std::string kUnsupportedInReader = "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type";
const std::string kNoCamera = "No camera data in the file.";

struct ReadResult {
    ErrorCode code = -1;
    std::vector<std::string> alerts;
    CameraMatrix matrix{};
};

// Filled into the caller's matrix before each read, so a write on failure shows.
CameraMatrix Sentinel() {
    CameraMatrix m;
    std::memset(&m, 0xA5, sizeof m);
    return m;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class RpfReader : public standin::HostTest {
protected:
    void SetUp() override { ASSERT_EQ(Y_ZRegisterLStrCache(&gStringTable, 0), 0); }
    void TearDown() override {
        Y_ZUnregisterLStrCache(&gStringTable);
        standin::HostTest::TearDown();
    }

    // Writes the bytes to a file of their own and reads it as the command does.
    ReadResult Read(const std::vector<unsigned char>& bytes) {
        const std::filesystem::path path = dir_.path() / ("read_" + std::to_string(++files_) + ".rpf");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        ReadResult r;
        r.matrix = Sentinel();
        const std::size_t before = host.alerts().size();
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot open " << path;
            return r;
        }
        {
            SuiteCache cache(host.basic());
            r.code = ExtractCameraData(cache, file, r.matrix);
        }
        std::fclose(file);
        std::filesystem::remove(path);
        r.alerts.assign(host.alerts().begin() + static_cast<std::ptrdiff_t>(before), host.alerts().end());
        return r;
    }
    ReadResult Read(const FrameDesc& desc) { return Read(rpfwriter::WriteRpf(desc)); }

    // The bytes through a pipe, which reads as a file does but cannot seek.
    ReadResult ReadThroughPipe(const std::vector<unsigned char>& bytes) {
        ReadResult r;
        r.matrix = Sentinel();
        int fds[2];
#if defined(_WIN32)
        if (_pipe(fds, 1 << 16, _O_BINARY) != 0) {
#else
        if (pipe(fds) != 0) {
#endif
            ADD_FAILURE() << "no pipe";
            return r;
        }
        // A frame is far smaller than the pipe's buffer: written whole, then closed.
#if defined(_WIN32)
        const bool written = _write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size())) ==
                             static_cast<int>(bytes.size());
        _close(fds[1]);
        std::FILE* file = _fdopen(fds[0], "rb");
#else
        const bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fds[1]);
        std::FILE* file = fdopen(fds[0], "rb");
#endif
        if (!written || file == nullptr) {
            ADD_FAILURE() << "cannot fill or open the pipe";
            return r;
        }
        const std::size_t before = host.alerts().size();
        {
            SuiteCache cache(host.basic());
            r.code = ExtractCameraData(cache, file, r.matrix);
        }
        std::fclose(file);
        r.alerts.assign(host.alerts().begin() + static_cast<std::ptrdiff_t>(before), host.alerts().end());
        return r;
    }

    // One failure: its code, its one message, and the caller's matrix untouched.
    void ExpectFailure(const ReadResult& r, ErrorCode code, const std::string& message) {
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.alerts, std::vector<std::string>{message});
        const CameraMatrix sentinel = Sentinel();
        EXPECT_EQ(std::memcmp(&r.matrix, &sentinel, sizeof sentinel), 0) << "matrix written on failure";
    }

    // Success: f0..f11 widened exactly, fourth column exactly (0, 0, 0, 1), no message.
    void ExpectMatrix(const ReadResult& r, const FrameDesc& desc) {
        ASSERT_EQ(r.code, 0);
        EXPECT_TRUE(r.alerts.empty());
        const auto f = rpfwriter::TransformFloats(desc);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 3; ++col)
                EXPECT_TRUE(SameBits(r.matrix.m[4 * row + col], static_cast<double>(f[3 * row + col])))
                    << "row " << row << " col " << col << ": " << r.matrix.m[4 * row + col];
            EXPECT_TRUE(SameBits(r.matrix.m[4 * row + 3], row == 3 ? 1.0 : 0.0)) << "fourth column, row " << row;
        }
    }

    test_support::ScratchDir dir_{"camlift_rpf_"};
    int files_ = 0;
};

FrameDesc Frame(BlockForm form, int height = 6) {
    FrameDesc s;
    s.width = 5;
    s.height = height;
    s.block = form;
    s.camera_to_world = rpfwriter::LookAt({120.5, -340.25, 75}, {0, 10, 20});
    return s;
}

// ---- files cut short ----

struct Cut {
    const char* name;
    BlockForm form;
    long delta;      // bytes relative to `from`
    bool from_s;     // relative to S, else to the start of the file
    ErrorCode code;  // 0: reads
    const char* message;
};

class RpfReaderCut : public RpfReader, public ::testing::WithParamInterface<Cut> {};

TEST_P(RpfReaderCut, GivesItsCodeAndMessage) {
    const Cut& c = GetParam();
    FrameDesc desc = Frame(c.form);
    const long base = c.from_s ? static_cast<long>(rpfwriter::CameraBlockOffset(desc)) : 0;
    desc.truncate_at = static_cast<std::size_t>(base + c.delta);
    const ReadResult r = Read(desc);
    if (c.code == 0) {
        ExpectMatrix(r, desc);
    } else {
        ExpectFailure(r, c.code, c.message);
    }
}

// S = 740 + 4 * 6 = 764 for these frames.
INSTANTIATE_TEST_SUITE_P(
    Truncation, RpfReaderCut,
    ::testing::Values(
        Cut{"Empty", BlockForm::Tagged, 0, false, kErrFileRead, kEof.c_str()},
        Cut{"InsideHeader", BlockForm::Tagged, 400, false, kErrFileRead, kEof.c_str()},
        Cut{"OneShortOfHeader", BlockForm::Untagged, 739, false, kErrFileRead, kEof.c_str()},
        Cut{"HeaderOnly", BlockForm::Tagged, 740, false, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"InsideOffsetTable", BlockForm::Tagged, -10, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"AtS", BlockForm::Tagged, 0, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"AtSUntagged", BlockForm::Untagged, 0, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"HalfATag", BlockForm::Tagged, 1, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"TagOnly", BlockForm::Tagged, 2, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"OneShortOf260", BlockForm::Tagged, 261, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"OneShortOf244", BlockForm::Untagged, 243, true, kErrUnsupported, kUnsupportedInReader.c_str()},
        Cut{"Exactly260", BlockForm::Tagged, 262, true, 0, ""},
        Cut{"Exactly244", BlockForm::Untagged, 244, true, 0, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RpfReader, ShortFileIsEndOfFileWhateverItsStorageType) {
    FrameDesc desc = Frame(BlockForm::Tagged);
    desc.storage_type = 1;
    desc.program = "";
    desc.truncate_at = 739;
    ExpectFailure(Read(desc), kErrFileRead, kEof);
}

// ---- header checks ----

TEST_F(RpfReader, NonzeroStorageTypeInEitherByteOrderIsUnsupportedBeforeTheTextTest) {
    for (std::uint16_t storage : std::initializer_list<std::uint16_t>{0x0001, 0x0100, 0x0004, 0xFFFF}) {
        for (const char* program : {rpfwriter::kDefaultProgram, ""}) {
            SCOPED_TRACE(testing::Message() << "storage " << storage << ", program \"" << program << "\"");
            FrameDesc desc = Frame(BlockForm::Tagged);
            desc.storage_type = storage;
            desc.program = program;
            ExpectFailure(Read(desc), kErrUnsupported, kUnsupported);
        }
    }
}

struct Program {
    const char* name;
    std::string text;  // written at offset 400 (may hold a NUL of its own)
    bool passes;
};

class RpfReaderProgram : public RpfReader, public ::testing::WithParamInterface<Program> {};

TEST_P(RpfReaderProgram, DecidesWhetherTheFileHasACamera) {
    const Program& p = GetParam();
    FrameDesc desc = Frame(BlockForm::Tagged);
    desc.program = p.text;
    const ReadResult r = Read(desc);
    if (p.passes) {
        ExpectMatrix(r, desc);
    } else {
        ExpectFailure(r, kErrNoCameraData, kNoCamera);
    }
    const auto* text = reinterpret_cast<const unsigned char*>(p.text.data());
    const std::size_t nul = p.text.find('\0');
    EXPECT_EQ(ProgramTextHasCameraData(text, nul == std::string::npos ? p.text.size() : nul), p.passes);
}

const std::string k60(60, 'x');

INSTANTIATE_TEST_SUITE_P(
    ProgramText, RpfReaderProgram,
    ::testing::Values(Program{"Renderer", "Renderer : ( Z O P )", true}, Program{"OnlyP", "(P)", true},
                      Program{"PAmongOthers", "x (ZPO) y", true}, Program{"Empty", "", false},
                      Program{"NoParens", "Renderer P", false}, Program{"LowercaseP", "Renderer : ( z o p )", false},
                      Program{"EmptyParens", "Renderer () P", false},
                      Program{"POnlyInLaterGroup", "Renderer ( Z O ) ( P )", false},
                      Program{"CloseBeforeOpenDoesNotClose", "a ) b ( P )", true},
                      Program{"CloseBeforeOpenThenUnclosed", "P ) ( P", false}, Program{"Unclosed", "( Z O P", false},
                      Program{"OpenIsLast", "Renderer P (", false}, Program{"NestedOpenIsPlain", "((P)", true},
                      Program{"FirstCloseEndsGroup", "(()P)", false},
                      Program{"CloseAfterNulDoesNotCount", std::string("(P\0)", 4), false},
                      Program{"CloseAfterNulPastFieldDoesNotCount", std::string(62, 'x') + std::string("(PZ\0)", 5),
                              false},
                      // No NUL in the 64-byte field: the group closes in the machine-name field.
                      Program{"RunsPastField", k60 + "( Z O P )", true},
                      Program{"RunsToHeaderEndClosed", "(P)" + std::string(337, 'x'), true},
                      Program{"RunsToHeaderEndUnclosed", "(" + std::string(339, 'P'), false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// With no NUL up to offset 740 the text ends there: a ")" in the first byte
// behind the header must not close the group.
TEST_F(RpfReader, ProgramTextStopsAtTheEndOfTheHeader) {
    FrameDesc desc = Frame(BlockForm::Tagged);
    desc.program = "(" + std::string(339, 'P');
    std::vector<unsigned char> bytes = rpfwriter::WriteRpf(desc);
    bytes[740] = ')';
    ExpectFailure(Read(bytes), kErrNoCameraData, kNoCamera);
}

// ---- where the block is ----

// The two bytes at S decide the block's form, and so where the matrix is.
struct Placement {
    const char* name;
    BlockForm form;
    std::uint32_t projection_type;
    unsigned char at_s[2];
    std::size_t transform_from_s;
};

class RpfReaderPlacement : public RpfReader, public ::testing::WithParamInterface<Placement> {};

TEST_P(RpfReaderPlacement, ReadsTheMatrixWhereTheFormPutsIt) {
    const Placement& c = GetParam();
    FrameDesc desc = Frame(c.form);
    desc.projection_type = c.projection_type;
    const std::vector<unsigned char> bytes = rpfwriter::WriteRpf(desc);
    const std::size_t s = rpfwriter::CameraBlockOffset(desc);
    ASSERT_EQ(bytes[s], c.at_s[0]);
    ASSERT_EQ(bytes[s + 1], c.at_s[1]);
    ASSERT_EQ(rpfwriter::TransformOffset(desc), s + c.transform_from_s);
    ExpectMatrix(Read(bytes), desc);
}

INSTANTIATE_TEST_SUITE_P(Forms, RpfReaderPlacement,
                         ::testing::Values(
                             // Tag bytes E8 03 mean a 260-byte block behind the tag.
                             Placement{"TagE803", BlockForm::Tagged, 0, {0xE8, 0x03}, 142},
                             // The untagged block's projection type 0x0000E803 puts 03 E8 at S: a
                             // big-endian thousand is no tag.
                             Placement{"BigEndianThousandIsNoTag", BlockForm::Untagged, 0xE803, {0x03, 0xE8}, 140}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RpfReader, OffsetTableSizeFollowsTheWindow) {
    struct Case {
        int height;
        std::int16_t bottom;
    };
    for (const Case& c : {Case{1, 0}, Case{1, -7}, Case{480, 0}, Case{480, -240}, Case{480, 1000}}) {
        for (BlockForm form : {BlockForm::Tagged, BlockForm::Untagged}) {
            SCOPED_TRACE(testing::Message()
                         << "T = B + " << c.height - 1 << ", B = " << c.bottom << ", form " << static_cast<int>(form));
            FrameDesc desc = Frame(form, c.height);
            desc.width = 2;
            desc.window_bottom = c.bottom;
            ASSERT_EQ(rpfwriter::CameraBlockOffset(desc), 740u + 4u * static_cast<unsigned>(c.height));
            ExpectMatrix(Read(desc), desc);
        }
    }
}

// Top one below the bottom is an empty offset table: the block's tag is at
// 740. Further below, the seek would go back into the header and take its
// bytes for a camera; the reader refuses such a window.
TEST_F(RpfReader, TopBelowBottom) {
    struct Case {
        std::int16_t bottom, top;
        bool reads;
    };
    for (const Case& c :
         {Case{10, 9, true}, Case{0, -1, true}, Case{10, 8, false}, Case{10, 0, false}, Case{32767, -32768, false}}) {
        SCOPED_TRACE(testing::Message() << "B = " << c.bottom << ", T = " << c.top);
        FrameDesc desc = Frame(BlockForm::Tagged);
        desc.header_window = rpfwriter::Window{0, 4, c.bottom, c.top};
        std::vector<unsigned char> bytes = rpfwriter::WriteRpf(desc);
        // Without its offset table the tag follows the header.
        bytes.erase(bytes.begin() + 740,
                    bytes.begin() + static_cast<std::ptrdiff_t>(rpfwriter::CameraBlockOffset(desc)));
        ASSERT_EQ(bytes[740], 0xE8);
        if (c.reads) ExpectMatrix(Read(bytes), desc);
        else ExpectFailure(Read(bytes), kErrUnsupported, kUnsupported);
    }
}

// A stream that cannot seek cannot skip the offset table: the frame is one
// the reader cannot read, never the table's bytes taken for a camera. The
// header checks before the seek still decide first.
TEST_F(RpfReader, StreamThatCannotSeekIsUnsupported) {
    for (BlockForm form : {BlockForm::Tagged, BlockForm::Untagged}) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form));
        ExpectFailure(ReadThroughPipe(rpfwriter::WriteRpf(Frame(form))), kErrUnsupported, kUnsupportedInReader);
    }
    // An empty offset table: a seek of no distance, which a pipe refuses all the same.
    FrameDesc empty_table = Frame(BlockForm::Untagged);
    empty_table.header_window = rpfwriter::Window{0, 4, 10, 9};
    std::vector<unsigned char> bytes = rpfwriter::WriteRpf(empty_table);
    bytes.erase(bytes.begin() + 740,
                bytes.begin() + static_cast<std::ptrdiff_t>(rpfwriter::CameraBlockOffset(empty_table)));
    ExpectFailure(ReadThroughPipe(bytes), kErrUnsupported, kUnsupportedInReader);

    FrameDesc unsupported = Frame(BlockForm::Tagged);
    unsupported.storage_type = 1;
    ExpectFailure(ReadThroughPipe(rpfwriter::WriteRpf(unsupported)), kErrUnsupported, kUnsupported);
}

// ---- what the matrix gets ----

TEST_F(RpfReader, SinglesPassUnchangedIncludingOddBitPatterns) {
    FrameDesc desc = Frame(BlockForm::Untagged);
    desc.transform_bits = std::array<std::uint32_t, 12>{
        0x7FC00000,  // quiet NaN
        0xFFC12345,  // negative NaN with payload
        0x7F800000,  // +inf
        0xFF800000,  // -inf
        0x00000001,  // smallest denormal
        0x807FFFFF,  // largest negative denormal
        0x80000000,  // -0
        0x7F7FFFFF,  // largest finite
        0x00800000,  // smallest normal
        0x3F800001,  // 1 + ulp
        0xC2F6E979,  // -123.456
        0x4B189680,  // 1e7
    };
    ExpectMatrix(Read(desc), desc);
}

TEST_F(RpfReader, EveryBlockFormAndPatternReadsTheCameraOfField0) {
    for (BlockForm form : {BlockForm::Tagged, BlockForm::Untagged}) {
        for (auto pattern : {rpfwriter::Pattern::Gradient, rpfwriter::Pattern::Disc}) {
            FrameDesc desc = Frame(form, 30);
            desc.width = 40;
            desc.pattern = pattern;
            desc.camera_to_world = rpfwriter::LookAt({-3, 4, 250}, {1, 2, 0}, {0, 1, 0});
            desc.camera_to_world[12] += 0.1;  // a translation that is not exact in single precision
            ExpectMatrix(Read(desc), desc);
        }
    }
}

}  // namespace
