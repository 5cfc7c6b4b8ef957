// The module's messages, reached through the command and the frame reader:
// both forms, and a string operation that fails.
#include <string>
#include <vector>

#include "spine_fixture.h"

namespace spine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One way to spoil a default frame and the message it must lead to. The lambdas in the table
// capture nothing, which is what lets them convert to the plain function pointer.
struct BadFrame {
    const char* name;
    void (*spoil)(rpfwriter::FrameDesc&);
    hx::ErrorCode code;
    const char* text;   // the alert shown
    bool with_context;  // built by Y_SubString rather than copied
};
void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }

// The cut positions sit one byte before a boundary: 739 of the 740 header bytes, and a tagged
// block missing its last byte. The storage type and the cut block share code 0x13B003, and only
// the message form tells them apart.
const BadFrame kBadFrames[] = {
    {"ShortHeader", [](rpfwriter::FrameDesc& s) { s.truncate_at = 739; }, 0x13B002, "Unexpected end of file.", false},
    {"StorageType", [](rpfwriter::FrameDesc& s) { s.storage_type = 1; }, 0x13B003, "Unsupported file type", false},
    {"NoCameraData", [](rpfwriter::FrameDesc& s) { s.program = "Renderer : ( Z O )"; }, 0x13B004,
     "No camera data in the file.", false},
    {"BlockCutShort",
     [](rpfwriter::FrameDesc& s) { s.truncate_at = rpfwriter::CameraBlockStart(s) + rpfwriter::kTaggedBlockSize - 1; },
     0x13B003, "RPF Camera Import: Cmalift_ExtractCameraData: Unsupported file type", true},
};

class MessageTest : public SpineTest, public ::testing::WithParamInterface<BadFrame> {
protected:
    // Runs the command on one bad frame; returns its code.
    hx::ErrorCode RunOnBadFrame() {
        rpfwriter::FrameDesc desc;
        GetParam().spoil(desc);
        host.AddRpfSelection({folder_.Write("bad.rpf", desc)});
        unsigned char handled = 0;
        const hx::ErrorCode code = host.RunCommand(kCommand, &handled);
        // The command counts as handled even when the import fails.
        EXPECT_EQ(handled, 1);
        return code;
    }
    // Host operations after the frame's path was given back, before the cursor.
    std::vector<std::string> OpsAfterPath() const {
        const std::vector<std::string> ops = HostOps();
        // Searches backwards for the last Memory.Free and returns what follows it. If there is
        // none, every operation is returned.
        std::size_t i = ops.size();
        while (i > 0 && ops[i - 1].rfind("Memory.Free", 0) != 0) --i;
        return std::vector<std::string>(ops.begin() + static_cast<std::ptrdiff_t>(i), ops.end());
    }
    FrameFolder folder_;
};

TEST_P(MessageTest, ShowsItsTextOnceAndFailsWithItsCode) {
    LoadQuietly();
    // The counter runs on across tests, so the calls made by this command are taken as a
    // difference.
    const long substrings = standin::library::GetCounters().substring_calls;
    EXPECT_EQ(RunOnBadFrame(), GetParam().code);
    EXPECT_THAT(host.alerts(), ElementsAre(GetParam().text));
    // The Utility suite is already held: the message is the one host call.
    EXPECT_THAT(OpsAfterPath(),
                ElementsAre("Utility.ShowMessage(" + std::to_string(kPluginId) + ", \"" + GetParam().text + "\")",
                            "App.SetCursor(2)"));
    // A frame that cannot be read must not leave a camera layer behind in the composition.
    EXPECT_TRUE(host.CameraLayersOf(host.active_item()).empty());
    if (GetParam().with_context) {
        EXPECT_EQ(standin::library::GetCounters().substring_calls - substrings, 1);
        // The three parts are passed separately and joined with a colon and a space, which gives
        // the text expected in the table.
        const standin::library::SubStringArgs args = standin::library::LastSubStringArgs();
        EXPECT_EQ(args.first, "RPF Camera Import");
        EXPECT_EQ(args.second, "Cmalift_ExtractCameraData");
        EXPECT_EQ(args.third, "Unsupported file type");
        EXPECT_EQ(args.capacity, 1024);
    } else {
        EXPECT_EQ(standin::library::GetCounters().substring_calls, substrings);
    }
}

TEST_P(MessageTest, FailingStringOperationShowsNothing) {
    LoadQuietly();
    // The failure belongs to building the message, so 0x99 must not replace the reader's code. The
    // alert is dropped, but the cursor is still set back. The fixture clears the forced failure
    // before and after each test.
    standin::library::ForceStringFailure(0x99);
    EXPECT_EQ(RunOnBadFrame(), GetParam().code);
    EXPECT_THAT(host.alerts(), IsEmpty());
    EXPECT_THAT(OpsAfterPath(), ElementsAre("App.SetCursor(2)"));
}

INSTANTIATE_TEST_SUITE_P(Reader, MessageTest, ::testing::ValuesIn(kBadFrames),
                         [](const ::testing::TestParamInfo<BadFrame>& param_info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique within the table.
                             return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace spine
