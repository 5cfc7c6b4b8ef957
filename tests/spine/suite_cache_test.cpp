// Suites through whole calls of the module: acquired once per call on first
// use, released in the fixed order on every way out, and missing ones.
#include <string>
#include <vector>

#include "spine_fixture.h"

namespace spine {
namespace {

using standin::Fault;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const kUtility = "\"HXGP Utility Suite\", 7";
const char* const kItem = "\"HXGP Item Suite\", 7";
const char* const kLayer = "\"HXGP Layer Suite\", 10";
const char* const kFootage = "\"HXGP Footage Suite\", 11";
const char* const kComp = "\"HXGP Comp Suite\", 9";

std::vector<std::string> First(const std::vector<std::string>& v, std::size_t n) {
    return std::vector<std::string>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

TEST_F(SpineTest, WholeCommandAcquiresEachSuiteOncePerCall) {
    LoadQuietly();
    FrameFolder folder;
    std::vector<std::u16string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(folder.Write("f" + std::to_string(i) + ".rpf", rpfwriter::FrameDesc{}));
    const auto sel = host.AddRpfSelection(paths);

    unsigned char handled = 0;
    ASSERT_EQ(host.RunCommand(kCommand, &handled), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_THAT(host.alerts(), IsEmpty());
    // The selection test's own cache comes and goes first.
    EXPECT_THAT(First(Acquired(), 5), ElementsAre(kUtility, kItem, kLayer, kFootage, kComp));
    EXPECT_THAT(First(Released(), 5), ElementsAre(kLayer, kComp, kItem, kUtility, kFootage));
    // Fifteen keyframes and two values through one Stream and one Keyframe suite.
    int stream_acquisitions = 0, keyframe_acquisitions = 0;
    for (const std::string& args : Acquired()) {
        stream_acquisitions += args == "\"HXGP Stream Suite\", 8";
        keyframe_acquisitions += args == "\"HXGP Keyframe Suite\", 4";
    }
    EXPECT_EQ(stream_acquisitions, 1);
    EXPECT_EQ(keyframe_acquisitions, 1);
    EXPECT_EQ(host.CallCount("Keyframe.Insert"), 15);

    const auto cameras = host.CameraLayersOf(sel.comp);
    ASSERT_EQ(cameras.size(), 1u);
    for (const std::int32_t stream : {1, 2, 3, 8, 9})
        EXPECT_EQ(host.layer(cameras[0]).streams.at(stream).keyframes.size(), 3u);
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
}

TEST_F(SpineTest, FailureReleasesExactlyWhatWasAcquired) {
    LoadQuietly();
    host.AddRpfSelection({u"unused.rpf"});
    host.Inject(Fault{"Layer.GetActive", 5, 1});
    EXPECT_EQ(host.RunUpdateMenu(2), 5);
    EXPECT_THAT(Acquired(), ElementsAre(kUtility, kItem, kLayer));
    EXPECT_THAT(Released(), ElementsAre(kLayer, kItem, kUtility));
    EXPECT_THAT(host.enabled_commands(), IsEmpty());
}

TEST_F(SpineTest, MissingSuiteIsReportedThroughTheUtilitySuiteAlreadyHeld) {
    LoadQuietly();
    host.AddRpfSelection({u"unused.rpf"});
    // Acquisitions: five for the selection test, then the command's Utility,
    // App and Footage suites; the Footage suite is refused.
    host.Inject(Fault{"Basic.AcquireSuite", 21, 8});
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(kCommand, &handled), kErrMissingSuite);
    EXPECT_EQ(handled, 1);
    EXPECT_THAT(host.alerts(), ElementsAre(kMissingSuiteText));

    const auto& calls = host.calls();
    std::size_t failed = 0;
    while (failed < calls.size() && !(calls[failed].op == "Basic.AcquireSuite" && calls[failed].result != 0)) ++failed;
    ASSERT_LT(failed + 1, calls.size());
    EXPECT_EQ(calls[failed].args, kFootage);
    EXPECT_EQ(calls[failed + 1].op, "Utility.ShowMessage");
    EXPECT_EQ(calls[failed + 1].args, std::to_string(kPluginId) + ", \"" + kMissingSuiteText + "\"");
    EXPECT_THAT(host.cursors(), ElementsAre(4, 2));
    EXPECT_EQ(host.CallCount("Footage.GetPath"), 0);
}

TEST_F(SpineTest, UtilitySuiteMissingInTheCommandGivesNoMessage) {
    LoadQuietly();
    host.AddRpfSelection({u"unused.rpf"});
    // The command's own Utility suite (after the selection test's five), and
    // the one further attempt to have it for the message.
    host.Inject(Fault{"Basic.AcquireSuite", 21, 6});
    host.Inject(Fault{"Basic.AcquireSuite", 22, 7});
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(kCommand, &handled), kErrMissingSuite);
    EXPECT_EQ(handled, 1);
    EXPECT_THAT(host.alerts(), IsEmpty());
    const std::vector<std::string> acquired = Acquired();
    ASSERT_EQ(acquired.size(), 7u);
    EXPECT_EQ(acquired[5], kUtility);
    EXPECT_EQ(acquired[6], kUtility);
    EXPECT_THAT(host.cursors(), IsEmpty());  // the import never started
}

}  // namespace
}  // namespace spine
