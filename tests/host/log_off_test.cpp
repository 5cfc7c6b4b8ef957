// The operations a module calls on every frame, with the call log on and off:
// off, they take a shorter way, which must keep every rule, count and effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "standin/gtest_host.h"

namespace {

using standin::Fault;
using standin::kErrBadArgument;
using standin::kErrBadHandle;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Runs each test once with the call log on and once with it off. The expectations are the same for
// both, apart from the size of the log itself.
class LogSwitchTest : public standin::HostTest, public ::testing::WithParamInterface<bool> {
protected:
    // Logging is switched first, so the suite calls made here already run in the chosen mode. The
    // camera outlives the Comp Suite, which is released when this function ends.
    void SetUp() override {
        host.SetCallLogging(GetParam());
        sel_ = host.AddRpfSelection({u"C:\\seq\\a_0.rpf", u"C:\\seq\\b_1.rpf"});
        Held<hx::CompSuite9> comp(host);
        ASSERT_EQ(comp->CreateCamera("cam", {0, 0}, host.comp_handle(sel_.comp), &camera_), 0);
    }
    // Gives an empty string past the end, so a missing note fails the text check instead of
    // reading outside the list.
    std::string Unexpected(std::size_t i) const { return i < host.unexpected().size() ? host.unexpected()[i] : ""; }
    hx::FootageH footage() const { return host.footage_handle(sel_.footage_item); }

    standin::Host::Selection sel_{};
    hx::LayerH camera_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Log, LogSwitchTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "On" : "Off"; });

TEST_P(LogSwitchTest, StreamsAndKeysKeepEveryRule) {
    Held<hx::StreamSuite8> stream(host);
    Held<hx::KeyframeSuite4> keyframe(host);
    int local = 0;
    hx::StreamH s = nullptr;
    // The address of a local is not null, yet it is no handle the host gave out, so this tests the
    // lookup and not a null check.
    EXPECT_EQ(stream->OpenLayerStream(7, reinterpret_cast<hx::LayerH>(&local), 2, &s), kErrBadHandle);
    EXPECT_EQ(stream->OpenLayerStream(7, camera_, 2, nullptr), kErrBadArgument);
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 2, &s), 0);
    // The two refused opens used up no number: the first stream that really opens is #1.
    EXPECT_EQ(host.HandleName(s), "stream#1");

    // The times use different scales on purpose: 2000/25000 is 2/25 of a second, so t1 at 1/25
    // must sort before t2 although 1 is less than 2000 in any case by value alone. The scale of 0
    // in zero makes it no time at all.
    const hx::KeyTime t0{0, 25}, t2{2000, 25000}, t1{1, 25}, zero{3, 0};
    std::int32_t index = -1;
    EXPECT_EQ(keyframe->Insert(s, 0, &t0, &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(keyframe->Insert(s, 0, &t2, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(keyframe->Insert(s, 0, &t1, &index), 0);  // between the two
    EXPECT_EQ(index, 1);
    // t2 moved from index 1 to 2 when t1 went in before it. Inserting it again finds that key and
    // adds none, which is why three keys are counted below.
    EXPECT_EQ(keyframe->Insert(s, 0, &t2, &index), 0);  // the existing key
    EXPECT_EQ(index, 2);
    // Reset so that the check after the refused inserts can tell that none of them wrote an index.
    index = -1;
    EXPECT_EQ(keyframe->Insert(s, 1, &t0, &index), kErrBadArgument);
    EXPECT_EQ(keyframe->Insert(s, 0, nullptr, &index), kErrBadArgument);
    EXPECT_EQ(keyframe->Insert(s, 0, &t0, nullptr), kErrBadArgument);
    EXPECT_EQ(keyframe->Insert(s, 0, &zero, &index), kErrBadArgument);  // no such time, but no misuse
    EXPECT_EQ(index, -1);

    hx::StreamValue value{};
    value.stream = s;
    value.val.three_d[0] = 4.5;
    value.val.three_d[1] = 5.5;
    value.val.three_d[2] = 6.5;
    EXPECT_EQ(keyframe->SetValue(s, 2, &value), 0);
    EXPECT_EQ(keyframe->SetValue(s, 3, &value), kErrBadArgument);
    EXPECT_EQ(keyframe->SetValue(s, -1, &value), kErrBadArgument);
    EXPECT_EQ(keyframe->SetValue(s, 0, nullptr), kErrBadArgument);
    hx::StreamValue other = value;
    other.stream = reinterpret_cast<hx::StreamH>(&local);
    // The stream named inside the value must be the stream the call is made on.
    EXPECT_EQ(keyframe->SetValue(s, 0, &other), kErrBadArgument);

    EXPECT_EQ(stream->Dispose(s), 0);
    EXPECT_EQ(stream->Dispose(s), kErrBadHandle);
    // A stream opened after the dispose takes the old one's place in the
    // host's list; the old handle stays refused everywhere.
    hx::StreamH next = nullptr;
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 2, &next), 0);
    EXPECT_EQ(host.HandleName(next), "stream#2");
    EXPECT_EQ(keyframe->Insert(s, 0, &t0, &index), kErrBadHandle);
    EXPECT_EQ(keyframe->SetValue(s, 0, &value), kErrBadHandle);
    EXPECT_EQ(stream->Dispose(s), kErrBadHandle);
    EXPECT_EQ(stream->Dispose(next), 0);

    const auto& keys = host.layer(camera_).streams.at(2).keyframes;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].time.value, 1);
    // Only key 2 was given a value; a key that was just inserted holds none.
    EXPECT_TRUE(keys[0].value.empty());
    EXPECT_THAT(keys[2].value, ElementsAre(4.5, 5.5, 6.5));
    // The counts include refused calls: one open with a bad layer, one with a null out pointer and
    // two good ones make 4. The totals further down count successes only, here 2.
    EXPECT_EQ(host.CallCount("Stream.OpenLayerStream"), 4);
    EXPECT_EQ(host.CallCount("Keyframe.Insert"), 9);
    EXPECT_EQ(host.CallCount("Keyframe.SetValue"), 6);
    EXPECT_EQ(host.CallCount("Stream.Dispose"), 4);
    EXPECT_EQ(host.totals().streams_opened, 2);
    EXPECT_EQ(host.totals().streams_disposed, 2);
    EXPECT_THAT(Unexpected(0), HasSubstr("unknown layer"));
    EXPECT_THAT(Unexpected(2), HasSubstr("time mode 1, not 0"));
    EXPECT_THAT(Unexpected(5), HasSubstr("no keyframe 3"));
    EXPECT_THAT(Unexpected(9), HasSubstr("Stream.Dispose: unknown or disposed stream stream#1"));
    EXPECT_THAT(Unexpected(10), HasSubstr("Keyframe.Insert: unknown or disposed stream stream#1"));
    // 23 stream and keyframe calls, the two acquires of this test, and three calls from SetUp:
    // acquire, CreateCamera and release.
    EXPECT_EQ(host.calls().size(), GetParam() ? 28u : 0u);
    // Of the 14 refused calls, 13 are noted; the insert with a time scale of 0 is the one that is
    // not.
    ExpectUnexpectedCalls(13);
}

TEST_P(LogSwitchTest, StreamsOpenTogetherKeepTheirOwnKeysAndLeaks) {
    Held<hx::StreamSuite8> stream(host);
    Held<hx::KeyframeSuite4> keyframe(host);
    hx::StreamH a = nullptr, b = nullptr, c = nullptr, d = nullptr;
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 1, &a), 0);
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 2, &b), 0);
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 3, &c), 0);
    ASSERT_EQ(stream->Dispose(b), 0);
    ASSERT_EQ(stream->Dispose(a), 0);
    // The handles in a and b are both disposed by now. a gets a new stream, while b keeps its
    // stale handle for the check further down.
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 2, &a), 0);  // stream#4
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 8, &d), 0);  // stream#5
    // The report goes by stream number, not by place in the host's list: #3 comes first although
    // #4 and #5 were opened into places freed earlier.
    EXPECT_THAT(host.LeakReport(),                             // after the two suites held
                EndsWith("stream stream#3 (layer#2 stream 3) not disposed\n"
                         "stream stream#4 (layer#2 stream 2) not disposed\n"
                         "stream stream#5 (layer#2 stream 8) not disposed\n"));
    EXPECT_EQ(host.outstanding().streams, 3);

    const hx::KeyTime t{5, 25};
    std::int32_t index = -1;
    for (hx::StreamH s : {a, c, d}) ASSERT_EQ(keyframe->Insert(s, 0, &t, &index), 0);
    // b must stay refused even though stream 2 of the same layer is open again under another
    // handle.
    EXPECT_EQ(keyframe->Insert(b, 0, &t, &index), kErrBadHandle);
    const auto& streams = host.layer(camera_).streams;
    for (std::int32_t number : {2, 3, 8}) EXPECT_EQ(streams.at(number).keyframes.size(), 1u) << number;
    EXPECT_TRUE(streams.at(1).keyframes.empty());
    // Disposed in a different order from the opening, so that removing one stream must not disturb
    // the handles of the others.
    for (hx::StreamH s : {d, a, c}) ASSERT_EQ(stream->Dispose(s), 0);
    EXPECT_EQ(stream->Dispose(a), kErrBadHandle);
    ExpectUnexpectedCalls(2);
}

TEST_P(LogSwitchTest, PathsAndMemoryKeepEveryRule) {
    Held<hx::FootageSuite11> footage_suite(host);
    Held<hx::MemorySuite1> memory(host);
    Held<hx::CompSuite9> comp(host);
    int local = 0;
    hx::MemH a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(footage_suite->GetPath(reinterpret_cast<hx::FootageH>(&local), 0, 0, &a), kErrBadHandle);
    EXPECT_EQ(footage_suite->GetPath(footage(), 0, 0, nullptr), kErrBadArgument);
    // The footage has two files, so 2 is just past the end and -1 just before the start. Both are
    // refused without a note, which is why the next note, number 2, is about the third argument.
    EXPECT_EQ(footage_suite->GetPath(footage(), 2, 0, &a), kErrBadArgument);  // no such file: no misuse
    EXPECT_EQ(footage_suite->GetPath(footage(), -1, 0, &a), kErrBadArgument);
    EXPECT_EQ(a, nullptr);
    ASSERT_EQ(footage_suite->GetPath(footage(), 0, 0, &a), 0);
    ASSERT_EQ(footage_suite->GetPath(footage(), 1, 1, &b), 0);  // noted, and given all the same
    void* pa = nullptr;
    void* pb = nullptr;
    EXPECT_EQ(memory->Lock(a, nullptr), kErrBadArgument);
    ASSERT_EQ(memory->Lock(a, &pa), 0);
    ASSERT_EQ(memory->Lock(b, &pb), 0);
    ASSERT_EQ(memory->Unlock(a), 0);
    EXPECT_EQ(memory->Unlock(a), kErrBadArgument);  // not locked
    ASSERT_EQ(memory->Free(a), 0);
    // A new handle may reuse a freed one's buffer, never a live one's.
    ASSERT_EQ(footage_suite->GetPath(footage(), 0, 0, &c), 0);
    // b is read only after c was made, to show that c's path did not overwrite a buffer still in
    // use.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pb)), u"C:\\seq\\b_1.rpf");
    void* pc = nullptr;
    ASSERT_EQ(memory->Lock(c, &pc), 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pc)), u"C:\\seq\\a_0.rpf");
    // a stays refused even if c now uses its old buffer: the handle is what was freed.
    EXPECT_EQ(memory->Free(a), kErrBadHandle);       // freed twice
    EXPECT_EQ(memory->Lock(a, &pa), kErrBadHandle);  // after free
    EXPECT_EQ(memory->Unlock(a), kErrBadHandle);
    EXPECT_EQ(memory->Free(b), 0);  // still locked: noted, and freed
    ASSERT_EQ(memory->Unlock(c), 0);
    ASSERT_EQ(memory->Free(c), 0);

    double fps = 0;
    EXPECT_EQ(comp->GetFrameRate(reinterpret_cast<hx::CompH>(&local), &fps), kErrBadHandle);
    EXPECT_EQ(comp->GetFrameRate(host.comp_handle(sel_.comp), nullptr), kErrBadArgument);
    EXPECT_EQ(comp->GetFrameRate(host.comp_handle(sel_.comp), &fps), 0);
    EXPECT_EQ(fps, 25.0);

    EXPECT_EQ(host.CallCount("Footage.GetPath"), 7);
    EXPECT_EQ(host.CallCount("Memory.Lock"), 5);
    EXPECT_EQ(host.CallCount("Memory.Unlock"), 4);
    EXPECT_EQ(host.CallCount("Memory.Free"), 4);
    EXPECT_EQ(host.CallCount("Comp.GetFrameRate"), 3);
    const standin::Totals totals = host.totals();
    // Totals count what took effect: three paths were allocated and freed. b was freed while still
    // locked, so there are three locks but only two unlocks.
    EXPECT_EQ(totals.memory_allocated, 3);
    EXPECT_EQ(totals.memory_freed, 3);
    EXPECT_EQ(totals.memory_locks, 3);
    EXPECT_EQ(totals.memory_unlocks, 2);
    EXPECT_THAT(Unexpected(2), HasSubstr("Footage.GetPath: third argument 1, not 0"));
    EXPECT_THAT(Unexpected(4), HasSubstr("mem#1 is not locked"));
    EXPECT_THAT(Unexpected(8), HasSubstr("mem#2 freed while locked"));
    ExpectUnexpectedCalls(11);
}

// A module may ask for paths ahead of its keys, by the window and no further:
// a key at frame k after the path of frame k + 33 is noted, and made all the same.
TEST_P(LogSwitchTest, KeysMayTrailThePathsAskedForByThirtyTwoFramesAndNoMore) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(u"C:\\seq\\f_" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u".rpf");
    const auto sel = host.AddRpfSelection(paths);
    Held<hx::FootageSuite11> footage_suite(host);
    Held<hx::MemorySuite1> memory(host);
    Held<hx::StreamSuite8> stream(host);
    Held<hx::KeyframeSuite4> keyframe(host);
    hx::StreamH s = nullptr;
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 2, &s), 0);
    // Frees the path at once, because the window depends on which frame was asked for and not on
    // memory still held.
    const auto path = [&](std::int32_t frame) {
        hx::MemH mem = nullptr;
        ASSERT_EQ(footage_suite->GetPath(host.footage_handle(sel.footage_item), frame, 0, &mem), 0);
        ASSERT_EQ(memory->Free(mem), 0);
    };
    // At 25 frames a second, 1000/25000 of a second is exactly one frame.
    const hx::KeyTime frame0{0, 25000}, frame1{1000, 25000}, frame2{2000, 25000};
    std::int32_t index = -1;
    // No command is running here, so starting at frame 32 is not noted as out of order.
    path(32);
    EXPECT_EQ(keyframe->Insert(s, 0, &frame0, &index), 0);
    EXPECT_TRUE(host.unexpected().empty());
    path(33);
    // 33 - 0 = 33 is one frame too many, so this insert is noted, yet it still succeeds. It finds
    // the key already at frame 0 and adds none. The next insert, at frame 1, is 32 behind and
    // passes.
    EXPECT_EQ(keyframe->Insert(s, 0, &frame0, &index), 0);
    EXPECT_EQ(keyframe->Insert(s, 0, &frame1, &index), 0);
    path(34);
    path(20);  // behind the furthest: the furthest still counts
    // The furthest path is 34, and 34 - 2 = 32 is still within the window.
    EXPECT_EQ(keyframe->Insert(s, 0, &frame2, &index), 0);
    EXPECT_EQ(host.layer(camera_).streams.at(2).keyframes.size(), 3u);
    ASSERT_EQ(stream->Dispose(s), 0);
    EXPECT_THAT(Unexpected(0),
                HasSubstr("Keyframe.Insert: a key at frame 0 after the path of frame 33, more than 32 frames ahead"));
    ExpectUnexpectedCalls(1);
}

TEST_P(LogSwitchTest, ACallThroughASuiteNoLongerHeldIsStillNoted) {
    const hx::StreamSuite8* table = nullptr;
    hx::StreamH s = nullptr;
    {
        Held<hx::StreamSuite8> stream(host);
        // Keeps the raw table beyond the scope of Held, whose destructor releases the suite while
        // the stream is still open.
        table = &*stream;
        ASSERT_EQ(stream->OpenLayerStream(7, camera_, 1, &s), 0);
    }
    // The call must take effect as well as be noted, or the stream would be left open.
    EXPECT_EQ(table->Dispose(s), 0);  // runs, as a real host's table would
    ASSERT_EQ(host.unexpected_calls(), 1);
    EXPECT_THAT(Unexpected(0), HasSubstr("Stream.Dispose: called through \"HXGP Stream Suite\" 8"));
    ExpectUnexpectedCalls(1);
}

TEST_P(LogSwitchTest, FaultsHitTheirCallAndEndWhenCleared) {
    Held<hx::StreamSuite8> stream(host);
    Held<hx::KeyframeSuite4> keyframe(host);
    Held<hx::MemorySuite1> memory(host);
    Held<hx::FootageSuite11> footage_suite(host);
    hx::StreamH s = nullptr;
    ASSERT_EQ(stream->OpenLayerStream(7, camera_, 1, &s), 0);
    // Counted from here, the insert at t0 is the first and passes, and the one at t1 is the second
    // and returns 41. The Memory.Lock fault has number 0, so it lasts until ClearFaults.
    host.Inject(Fault{"Keyframe.Insert", 41, 2});
    host.Inject(Fault{"Memory.Lock", 42, 0});
    const hx::KeyTime t0{0, 25}, t1{1, 25}, t2{2, 25};
    std::int32_t index = -1;
    EXPECT_EQ(keyframe->Insert(s, 0, &t0, &index), 0);
    EXPECT_EQ(keyframe->Insert(s, 0, &t1, &index), 41);
    EXPECT_EQ(index, 0);  // left as it was
    hx::MemH mem = nullptr;
    ASSERT_EQ(footage_suite->GetPath(footage(), 0, 0, &mem), 0);
    void* p = nullptr;
    EXPECT_EQ(memory->Lock(mem, &p), 42);
    EXPECT_EQ(p, nullptr);
    host.ClearFaults();
    EXPECT_EQ(keyframe->Insert(s, 0, &t2, &index), 0);
    // The failed insert left no key at t1, so t2 becomes the second key, at index 1.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(memory->Lock(mem, &p), 0);
    EXPECT_EQ(memory->Unlock(mem), 0);
    EXPECT_EQ(memory->Free(mem), 0);

    // With the last field true the call throws instead of returning a code. The fault is for the
    // first Dispose only, so the second one, on the same handle, goes through.
    host.Inject(Fault{"Stream.Dispose", 0, 1, true});
    EXPECT_THROW(stream->Dispose(s), std::runtime_error);
    EXPECT_EQ(host.outstanding().streams, 1);  // the throwing call had no effect
    EXPECT_EQ(stream->Dispose(s), 0);

    EXPECT_EQ(host.layer(camera_).streams.at(1).keyframes.size(), 2u);
    // Calls that failed or threw are counted too: three inserts, two locks, two disposes. The lock
    // total holds only the one that succeeded.
    EXPECT_EQ(host.CallCount("Keyframe.Insert"), 3);
    EXPECT_EQ(host.CallCount("Memory.Lock"), 2);
    EXPECT_EQ(host.CallCount("Stream.Dispose"), 2);
    EXPECT_EQ(host.totals().memory_locks, 1);
}

}  // namespace
