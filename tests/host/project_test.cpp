// The project through the suites: selection, camera layers, streams,
// keyframes, memory handles and the accounting of what is left held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "host_test_util.h"
#include "standin/gtest_host.h"

namespace {

using standin::HostTest;
using standin::Outstanding;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks the project the host keeps by calling its suite tables and comparing the answers with
// what was put on the host directly. AddRpfSelection supplies a composition, a layer and its
// footage; handles then lead from item to layer, footage or composition, and on to streams,
// keyframes and memory blocks. The keyframe tests share a fixture that holds one stream open and
// must dispose of it before giving up its suites. Where calls are meant to break the rules,
// ExpectUnexpectedCalls accounts for them at the end.
TEST_F(HostTest, SelectionReadsBackThroughTheSuites) {
    standin::CompDesc desc;
    desc.width = 720;
    desc.pixel_aspect = {9, 10};
    desc.frame_rate = 29.97;
    const auto sel = host.AddRpfSelection({u"f0.rpf", u"f1.rpf"}, desc);
    Held<hx::ItemSuite7> item(host);
    Held<hx::LayerSuite10> layer(host);
    Held<hx::FootageSuite11> footage(host);
    Held<hx::CompSuite9> comp(host);

    hx::ItemH active = nullptr;
    std::int16_t type = 0;
    ASSERT_EQ(item->GetActive(&active), 0);
    ASSERT_EQ(item->GetType(active, &type), 0);
    EXPECT_EQ(type, hx::kItemTypeComp);
    hx::LayerH l = nullptr;
    std::int32_t object_type = -1;
    hx::ItemH source = nullptr;
    ASSERT_EQ(layer->GetActive(&l), 0);
    ASSERT_EQ(layer->GetObjectType(l, &object_type), 0);
    ASSERT_EQ(layer->GetSourceItem(l, &source), 0);
    EXPECT_EQ(object_type, 0);
    EXPECT_EQ(source, sel.footage_item);
    hx::FootageH f = nullptr;
    std::uint32_t signature = 0;
    std::int32_t count = 0;
    ASSERT_EQ(footage->FromItem(source, &f), 0);
    ASSERT_EQ(footage->GetSignature(f, &signature), 0);
    ASSERT_EQ(footage->GetFileCount(f, &count, nullptr), 0);
    EXPECT_EQ(signature, 0x524C4144u);
    EXPECT_EQ(count, 2);
    hx::CompH c = nullptr;
    hx::ItemH back = nullptr;
    double fps = 0;
    std::int32_t w = 0, h = 0;
    hx::Ratio ratio{};
    ASSERT_EQ(comp->FromItem(active, &c), 0);
    ASSERT_EQ(comp->ToItem(c, &back), 0);
    ASSERT_EQ(comp->GetFrameRate(c, &fps), 0);
    ASSERT_EQ(item->GetDimensions(back, &w, &h), 0);
    ASSERT_EQ(item->GetPixelAspect(back, &ratio), 0);
    EXPECT_EQ(back, sel.comp);
    EXPECT_EQ(fps, 29.97);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(ratio.num, 9);
    EXPECT_EQ(ratio.den, 10u);
    // Items without composition or footage behind them give null handles.
    hx::ItemH bare = host.AddItem(hx::kItemTypeFootage);
    // Starts from a junk non-null pointer, so the null seen afterwards must have been written by
    // FromItem, which still reports success.
    f = reinterpret_cast<hx::FootageH>(&host);
    ASSERT_EQ(footage->FromItem(bare, &f), 0);
    EXPECT_EQ(f, nullptr);
    // The four Held objects log one acquisition each as calls 0 to 3 and GetActive is call 4, so
    // GetType is call 5. Another suite or an earlier call added above shifts this index.
    EXPECT_EQ(host.calls()[5].op, "Item.GetType");
    EXPECT_EQ(host.calls()[5].args, "item#1");
}

TEST_F(HostTest, FileCountOverrideAndANonNullThirdArgument) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    // Overrides the count that would follow from the single path; the suite hands the negative
    // number on unchanged.
    host.footage_desc(sel.footage_item).file_count = -3;
    Held<hx::FootageSuite11> footage(host);
    std::int32_t count = 0, other = 0;
    ASSERT_EQ(footage->GetFileCount(host.footage_handle(sel.footage_item), &count, nullptr), 0);
    EXPECT_EQ(count, -3);
    // A non-null third argument does not make the call fail; it is only recorded, and is the one
    // unexpected call counted below.
    ASSERT_EQ(footage->GetFileCount(host.footage_handle(sel.footage_item), &count, &other), 0);
    ExpectUnexpectedCalls(1);
}

TEST_F(HostTest, CameraLayerStreamsAndFilmSize) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    Held<hx::CompSuite9> comp(host);
    Held<hx::CameraSuite2> camera(host);
    Held<hx::LayerSuite10> layer(host);
    Held<hx::StreamSuite8> stream(host);
    hx::LayerH cam = nullptr;
    ASSERT_EQ(comp->CreateCamera("RPF Camera", {0.0, 0.0}, host.comp_handle(sel.comp), &cam), 0);
    ASSERT_THAT(host.CameraLayersOf(sel.comp), ElementsAre(cam));
    EXPECT_EQ(host.LayersOf(sel.comp).size(), 2u);
    const double film = 102.05;
    ASSERT_EQ(camera->SetFilmSize(cam, 1, &film), 0);
    EXPECT_EQ(camera->SetFilmSize(sel.layer, 1, &film), standin::kErrBadHandle);  // not a camera
    ASSERT_EQ(layer->SetFlag(cam, 0x2000, 0), 0);

    hx::StreamH s1 = nullptr, s2 = nullptr;
    ASSERT_EQ(stream->OpenLayerStream(7, cam, 11, &s1), 0);
    ASSERT_EQ(stream->OpenLayerStream(7, cam, 11, &s2), 0);
    EXPECT_NE(s1, s2);  // a fresh handle per open
    hx::StreamValue v{};
    // The stream named inside the value has to match the handle passed to SetValue.
    v.stream = s1;
    v.val.three_d[0] = 1400.5;
    v.val.three_d[1] = 99.0;  // beyond a 1-D stream's value: kept, not shown in the log
    EXPECT_EQ(stream->SetValue(7, s2, &v), standin::kErrBadArgument);  // names the other stream
    ASSERT_EQ(stream->SetValue(7, s1, &v), 0);
    EXPECT_EQ(stream->Dispose(s1), 0);
    EXPECT_EQ(stream->Dispose(s1), standin::kErrBadHandle);  // already disposed
    EXPECT_EQ(stream->Dispose(s2), 0);

    const standin::Layer& made = host.layer(cam);
    EXPECT_EQ(made.name, "RPF Camera");
    EXPECT_TRUE(made.is_camera);
    EXPECT_EQ(made.object_type, standin::kObjectTypeCamera);
    EXPECT_EQ(made.film_size, 102.05);
    EXPECT_EQ(made.film_size_units, 1);
    EXPECT_EQ(made.flags.at(0x2000), false);
    EXPECT_THAT(made.streams.at(11).value, ElementsAre(1400.5, 99.0, 0.0));
    // Counting back from the end: three Dispose calls follow, the refused one included, so the
    // fourth from last is the successful SetValue.
    EXPECT_EQ(host.calls()[host.calls().size() - 4].args, "7, stream#1, (1400.5)");
    EXPECT_TRUE(made.streams.at(11).value_set);
    // The film size on a non-camera, the value naming the other stream and the second disposal of
    // s1.
    ExpectUnexpectedCalls(3);
}

// One open stream of a camera layer, with the suites to key it.
class KeyframeTest : public HostTest {
protected:
    // The suites are already held here, since the optional members are initialised on
    // construction. A failed ASSERT makes googletest skip the test body, so no test runs without
    // its stream.
    void SetUp() override {
        const auto sel = host.AddRpfSelection({u"a.rpf"});
        ASSERT_EQ((*comp_)->CreateCamera("cam", {0, 0}, host.comp_handle(sel.comp), &camera_), 0);
        ASSERT_EQ((*stream_)->OpenLayerStream(7, camera_, 2, &handle_), 0);
    }
    // The order matters: Dispose goes through stream_, so that suite must still be held, and all
    // three must be given back before HostTest::TearDown. Left to the destructors they would go
    // only after it.
    void TearDown() override {
        EXPECT_EQ((*stream_)->Dispose(handle_), 0);
        comp_.reset();
        stream_.reset();
        keyframe_.reset();
        HostTest::TearDown();
    }
    // Inserts at value/scale and returns the position the host wrote. The expectation is not
    // fatal, so after a refusal the caller still gets a number, which has no meaning as a
    // position.
    std::int32_t Insert(std::int32_t value, std::uint32_t scale, hx::ErrorCode expect = 0) {
        const hx::KeyTime t{value, scale};
        std::int32_t index = -1;
        EXPECT_EQ((*keyframe_)->Insert(handle_, 0, &t, &index), expect) << value << "/" << scale;
        return index;
    }
    // Reads the keys from the host's own record, not through a suite. The pairs are not reduced,
    // so 2/25 and 2000/25000 compare as different here although they are one instant.
    std::vector<std::pair<std::int32_t, std::uint32_t>> Times() const {
        std::vector<std::pair<std::int32_t, std::uint32_t>> out;
        for (const standin::Keyframe& k : host.layer(camera_).streams.at(2).keyframes)
            out.emplace_back(k.time.value, k.time.scale);
        return out;
    }
    // Released in TearDown, before the host's end-of-test check.
    std::optional<Held<hx::CompSuite9>> comp_{std::in_place, host};
    std::optional<Held<hx::StreamSuite8>> stream_{std::in_place, host};
    std::optional<Held<hx::KeyframeSuite4>> keyframe_{std::in_place, host};
    hx::LayerH camera_ = nullptr;
    hx::StreamH handle_ = nullptr;
};

// Each expected index is the position at the moment of insertion. After 3000, inserting 1000 lands
// at 0 and moves 3000 to 1; 2000 then takes 1 and moves 3000 to 2. An index kept from an earlier
// insert can therefore go stale.
TEST_F(KeyframeTest, KeysStaySortedAndTheIndexIsTheKeysPosition) {
    EXPECT_EQ(Insert(3000, 25000), 0);
    EXPECT_EQ(Insert(1000, 25000), 0);
    EXPECT_EQ(Insert(2000, 25000), 1);
    EXPECT_EQ(Insert(-1000, 25000), 0);
    EXPECT_EQ(Insert(4000, 25000), 4);
    using P = std::pair<std::int32_t, std::uint32_t>;
    EXPECT_THAT(Times(), ElementsAre(P{-1000, 25000}, P{1000, 25000}, P{2000, 25000}, P{3000, 25000}, P{4000, 25000}));
}

// 2/25 and 2000/25000 are both 0.08, so the insert returns key 1 and adds nothing. 0/1 and 0/30000
// are likewise one instant, which leaves three keys: 0, 0.04 and 0.08.
TEST_F(KeyframeTest, SameTimeGivesTheExistingKeyWhateverTheScale) {
    EXPECT_EQ(Insert(1000, 25000), 0);
    EXPECT_EQ(Insert(2000, 25000), 1);
    EXPECT_EQ(Insert(2000, 25000), 1);
    EXPECT_EQ(Insert(2, 25), 1);     // the same instant on another scale
    EXPECT_EQ(Insert(0, 1), 0 + 0);  // time 0 goes first
    EXPECT_EQ(Insert(0, 30000), 0);
    EXPECT_EQ(Times().size(), 3u);
}

TEST_F(KeyframeTest, TimesAreComparedExactly) {
    // Distinct instants whose quotients are the same double.
    EXPECT_EQ(Insert(2147483647, 4294967295u), 0);
    // Both times lie just under one half: the first by 0.5/4294967295, this one by 0.5/4294967293.
    // The second gap is slightly larger, so this key is earlier and goes to 0. Comparing rounded
    // doubles would take them for the same key.
    EXPECT_EQ(Insert(2147483646, 4294967293u), 0);
    EXPECT_EQ(Insert(-2147483647 - 1, 1), 0);
    EXPECT_EQ(Insert(2147483647, 1), 3);
    EXPECT_EQ(Times().size(), 4u);
}

TEST_F(KeyframeTest, BadArgumentsAreRefused) {
    const hx::KeyTime t{0, 25};
    std::int32_t index = 0;
    EXPECT_EQ((*keyframe_)->Insert(handle_, 1, &t, &index), standin::kErrBadArgument);  // time mode
    Insert(5, 0, standin::kErrBadArgument);                                             // no such time
    hx::StreamValue v{};
    v.stream = handle_;
    EXPECT_EQ((*keyframe_)->SetValue(handle_, 0, &v), standin::kErrBadArgument);  // no key yet
    ExpectUnexpectedCalls(2);
}

TEST_F(KeyframeTest, ValuesAreKeptPerKey) {
    Insert(0, 25);
    Insert(1, 25);
    hx::StreamValue v{};
    v.stream = handle_;
    v.val.three_d[0] = 100;
    v.val.three_d[1] = 101;
    v.val.three_d[2] = 102;
    ASSERT_EQ((*keyframe_)->SetValue(handle_, 1, &v), 0);
    const auto& keys = host.layer(camera_).streams.at(2).keyframes;
    EXPECT_TRUE(keys[0].value.empty());
    EXPECT_THAT(keys[1].value, ElementsAre(100, 101, 102));
    EXPECT_EQ(host.calls().back().args, "stream#1, 1, (100, 101, 102)");
}

TEST_F(HostTest, PathMemoryHandleHoldsTheTerminatedPath) {
    const auto sel = host.AddRpfSelection({u"C:\\seq\\f\u00e9_0.rpf", u"b"});
    Held<hx::FootageSuite11> footage(host);
    Held<hx::MemorySuite1> memory(host);
    hx::MemH mem = nullptr;
    ASSERT_EQ(footage->GetPath(host.footage_handle(sel.footage_item), 0, 0, &mem), 0);
    void* p1 = nullptr;
    void* p2 = nullptr;
    ASSERT_EQ(memory->Lock(mem, &p1), 0);
    // Locks nest: both give the same address, the handle counts once in locked_handles, and it
    // takes two Unlock calls before a third is refused.
    ASSERT_EQ(memory->Lock(mem, &p2), 0);
    EXPECT_EQ(p1, p2);
    // Reads up to the terminator, so it depends on GetPath having written one after the path.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p1)), u"C:\\seq\\f\u00e9_0.rpf");
    EXPECT_EQ(host.outstanding().locked_handles, 1);
    EXPECT_EQ(memory->Unlock(mem), 0);
    EXPECT_EQ(memory->Unlock(mem), 0);
    EXPECT_EQ(memory->Unlock(mem), standin::kErrBadArgument);  // not locked
    EXPECT_EQ(memory->Free(mem), 0);
    EXPECT_EQ(memory->Free(mem), standin::kErrBadHandle);  // freed twice
    EXPECT_EQ(memory->Lock(mem, &p1), standin::kErrBadHandle);
    // An index beyond the paths is no file.
    EXPECT_EQ(footage->GetPath(host.footage_handle(sel.footage_item), 2, 0, &mem), standin::kErrBadArgument);
    const standin::Totals totals = host.totals();
    EXPECT_EQ(totals.memory_allocated, 1);
    EXPECT_EQ(totals.memory_freed, 1);
    ExpectUnexpectedCalls(3);
}

TEST_F(HostTest, LeaksAreReportedByKind) {
    const auto sel = host.AddRpfSelection({u"a.rpf"});
    Held<hx::FootageSuite11> footage(host);
    Held<hx::MemorySuite1> memory(host);
    Held<hx::StreamSuite8> stream(host);
    const void* extra = nullptr;
    ASSERT_EQ(host.basic()->AcquireSuite("HXGP Footage Suite", 11, &extra), 0);  // a second time
    hx::MemH mem = nullptr;
    void* p = nullptr;
    hx::StreamH s = nullptr;
    ASSERT_EQ(footage->GetPath(host.footage_handle(sel.footage_item), 0, 0, &mem), 0);
    ASSERT_EQ(memory->Lock(mem, &p), 0);
    ASSERT_EQ(stream->OpenLayerStream(7, sel.layer, 1, &s), 0);

    // Four acquisitions over three suites, as the footage suite is held twice; then one memory
    // handle, its lock and one stream.
    EXPECT_EQ(host.outstanding(), (Outstanding{4, 1, 1, 1}));
    const std::string report = host.LeakReport();
    EXPECT_THAT(report, HasSubstr("\"HXGP Footage Suite\" 11: acquired 2, released 0"));
    EXPECT_THAT(report, HasSubstr("mem#1 (path of footage#2 file 0) not freed, still locked"));
    EXPECT_THAT(report, HasSubstr("stream#1 (layer#1 stream 1) not disposed"));

    // Held releases only its own acquisitions, so everything opened by hand has to be returned
    // here, the second footage acquisition included.
    ASSERT_EQ(stream->Dispose(s), 0);
    ASSERT_EQ(memory->Unlock(mem), 0);
    ASSERT_EQ(memory->Free(mem), 0);
    ASSERT_EQ(host.basic()->ReleaseSuite("HXGP Footage Suite", 11), 0);
}

}  // namespace
