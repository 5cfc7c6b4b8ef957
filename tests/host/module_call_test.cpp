// Rules the host holds a module to within one call into it: paths asked in
// frame order, once each, no further ahead of the keys than the window; every
// suite and library call on the thread the host called the module on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host_test_util.h"
#include "library/maker_library.h"
#include "standin/gtest_host.h"
#include "support/scratch_dir.h"

namespace {

using standin::HostTest;
using ::testing::HasSubstr;

// What a fake module does in its command: ask frame f's path (f >= 0), or key
// frame -f - 1 (a position key at that frame's time).
struct Script {
    const char* name;
    std::vector<int> frames;  // below 0: keys
    std::vector<int> gaps;    // frames with no file
    const char* unexpected;   // null: none
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

int Key(int frame) { return -frame - 1; }
std::vector<int> Paths(int first, int last, std::vector<int> then = {}) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    out.insert(out.end(), then.begin(), then.end());
    return out;
}

constexpr int kFrames = 60;
const Script* gScript = nullptr;
hx::FootageH gFootage = nullptr;
hx::LayerH gCamera = nullptr;

hx::ErrorCode RunScript(void*, void*, std::int32_t, std::int32_t, std::uint32_t, unsigned char*) {
    const standin::Host& host = *standin::Host::current();
    Held<hx::FootageSuite11> footage(host);
    Held<hx::MemorySuite1> memory(host);
    Held<hx::StreamSuite8> stream(host);
    Held<hx::KeyframeSuite4> keyframe(host);
    for (const int step : gScript->frames) {
        if (step >= 0) {
            hx::MemH mem = nullptr;
            if (footage->GetPath(gFootage, step, 0, &mem) == 0) memory->Free(mem);
            continue;
        }
        hx::StreamH s = nullptr;
        stream->OpenLayerStream(7, gCamera, 1, &s);
        const hx::KeyTime time{(-step - 1) * 1000, 25000};
        std::int32_t index = -1;
        keyframe->Insert(s, 0, &time, &index);
        stream->Dispose(s);
    }
    return 0;
}

class LookAhead : public standin::HostTest, public ::testing::WithParamInterface<Script> {};

TEST_P(LookAhead, IsHeldAtEachPath) {
    const Script& script = GetParam();
    const test_support::ScratchDir dir("camlift_look_ahead_");
    std::vector<std::u16string> paths;
    for (int i = 0; i < kFrames; ++i) {
        const std::filesystem::path path = dir.path() / ("f" + std::to_string(i) + ".rpf");
        bool gap = false;
        for (const int g : script.gaps) gap = gap || g == i;
        if (!gap) std::ofstream(path) << "frame";
        paths.push_back(path.u16string());
    }
    const auto sel = host.AddRpfSelection(paths);
    gFootage = host.footage_handle(sel.footage_item);
    {
        Held<hx::CompSuite9> comp(host);
        ASSERT_EQ(comp->CreateCamera("cam", {0, 0}, host.comp_handle(sel.comp), &gCamera), 0);
    }
    gScript = &script;
    {
        Held<hx::RegisterSuite6> reg(host);
        ASSERT_EQ(reg->CommandHook(7, 1, 0, &RunScript, nullptr), 0);
    }
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(4216, &handled), 0);
    if (script.unexpected == nullptr) {
        ExpectUnexpectedCalls(0);
    } else {
        ASSERT_EQ(host.unexpected_calls(), 1) << (host.unexpected().empty() ? "" : host.unexpected()[0]);
        EXPECT_THAT(host.unexpected()[0], HasSubstr(script.unexpected));
        ExpectUnexpectedCalls(1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LookAhead,
    ::testing::Values(
        Script{"WindowFullThenKeyed", Paths(0, 32, {Key(0), 33, Key(1), 34}), {}, nullptr},
        Script{"AskedTwice", {0, 1, 1}, {}, "Footage.GetPath: the path of frame 1 asked again, after frame 1's"},
        Script{"AskedBackwards", {0, 1, 2, 0}, {}, "the path of frame 0 asked again, after frame 2's"},
        Script{"FrameSkipped", {0, 2}, {}, "the path of frame 2 asked out of order, after frame 0's"},
        Script{"FirstNotFrameZero", {1}, {}, "the path of frame 1 asked out of order, after frame -1's"},
        // Nothing keyed after it: a refusal, a host fault, the end.
        Script{"TooFarAheadOfTheFirstFrame", Paths(0, 33), {}, "the path of frame 33 asked while frame 0 is not keyed"},
        Script{"TooFarAheadAfterAKey",
               Paths(0, 32, {Key(0), 33, 34}),
               {},
               "the path of frame 34 asked while frame 1 is not keyed"},
        // Frames without a file key nothing: the module passes over them.
        Script{"GapsInHandArePassedOver", Paths(0, 34), {0, 1}, nullptr},
        Script{"PastTheGaps", Paths(0, 35), {0, 1}, "the path of frame 35 asked while frame 2 is not keyed"},
        Script{"TrailingGaps", Paths(0, 32, {Key(0), 33, Key(1), 34, 35, 36, 37}), {2, 3, 4}, nullptr},
        Script{"AGapBehindAFrameInHand", Paths(0, 33), {1}, "the path of frame 33 asked while frame 0 is not keyed"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A reader thread of the module that called the host or the maker's library.
hx::ErrorCode CallFromAnotherThread(void*, void*, std::int32_t, std::int32_t, std::uint32_t, unsigned char*) {
    const standin::Host& host = *standin::Host::current();
    Held<hx::AppSuite6> app(host);
    std::thread reader([&] {
        app->SetCursor(4);
        (void)Y_ShortSwap(0x1234);
    });
    reader.join();
    (void)Y_ShortSwap(0x1234);  // on the host's own thread: fine
    return 0;
}

TEST_F(HostTest, SuiteAndLibraryCallsOnAnotherThreadAreUnexpected) {
    {
        Held<hx::RegisterSuite6> reg(host);
        ASSERT_EQ(reg->CommandHook(7, 1, 0, &CallFromAnotherThread, nullptr), 0);
    }
    unsigned char handled = 0;
    EXPECT_EQ(host.RunCommand(4216, &handled), 0);
    EXPECT_THAT(host.cursors(), ::testing::IsEmpty());  // the call did nothing
    ASSERT_EQ(host.unexpected_calls(), 2);
    EXPECT_THAT(host.unexpected()[0], HasSubstr("Y_ShortSwap called on a thread other than the command's"));
    EXPECT_THAT(host.unexpected()[1],
                HasSubstr("App.SetCursor: called on a thread other than the one the host runs the module on"));
    ExpectUnexpectedCalls(2);
    // Outside a call into the module, any thread may call.
    std::thread([] { (void)Y_ShortSwap(0x1234); }).join();
    EXPECT_EQ(host.unexpected_calls(), 2);
}

}  // namespace
