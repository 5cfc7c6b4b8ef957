// The one read of each frame's head, linked in: what the module's reader makes
// of the bytes read against what it makes of the file, files that are no
// frames, the facts gathered on the frame pool, and the JSON report written a
// value at a time against the same report built as a tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#    include <sys/stat.h>
#endif

#include "analysis/facts_helper.h"
#include "analysis/frame_facts.h"
#include "analysis/frame_head.h"
#include "common/text.h"
#include "output/report.h"
#include "rpf/rpf_reader.h"
#include "rpfwriter/rpf_writer.h"
#include "../support/scratch_dir.h"
#include "process.h"
#include "standin/host.h"
#include "strings/string_table.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using camlift_host::FrameHead;

#if defined(__GLIBC__)
struct ReaderRun {
    ErrorCode code = 0;
    CameraMatrix matrix{};
    std::vector<std::string> alerts;
};

ReaderRun RunReader(std::FILE* file) {
    standin::Host host;
    const StringTableRegistration strings;
    ReaderRun run;
    {
        SuiteCache cache(host.basic());
        run.code = ExtractCameraData(cache, file, run.matrix);
    }
    run.alerts = host.alerts();
    return run;
}

struct OddFrame {
    const char* name;
    rpfwriter::FrameDesc desc;
};

void PrintTo(const OddFrame& c, std::ostream* os) { *os << c.name; }

rpfwriter::FrameDesc With(void (*change)(rpfwriter::FrameDesc&)) {
    rpfwriter::FrameDesc d;
    d.width = 32;
    d.height = 20;
    d.hfov_degrees = 50.0;
    change(d);
    return d;
}

class ReaderOnTheHead : public ::testing::TestWithParam<OddFrame> {};

// inspect runs the module's reader on the bytes it read once: for every file,
// the same code, message and matrix as on the file itself.
TEST_P(ReaderOnTheHead, GivesWhatTheFileGives) {
    const test_support::ScratchDir dir("frame_head");
    const fs::path path = dir.path() / "frame.rpf";
    rpfwriter::WriteRpfFile(path, GetParam().desc);

    std::FILE* from_file = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(from_file, nullptr);
    const ReaderRun want = RunReader(from_file);
    std::fclose(from_file);

    const FrameHead head = camlift_host::ReadFrameHead(path);
    ASSERT_EQ(head.opened, FrameHead::Opened::Yes) << head.why;
    std::FILE* from_head = camlift_host::StreamOfHead(head);
    ASSERT_NE(from_head, nullptr);
    const ReaderRun got = RunReader(from_head);
    std::fclose(from_head);

    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.alerts, want.alerts);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(got.matrix.m[k], want.matrix.m[k]) << "element " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReaderOnTheHead,
    ::testing::Values(
        OddFrame{"tagged", With([](rpfwriter::FrameDesc&) {})},
        OddFrame{"untagged", With([](rpfwriter::FrameDesc& d) { d.block = rpfwriter::BlockForm::Untagged; })},
        OddFrame{"plain_rla", With([](rpfwriter::FrameDesc& d) {
                     d.block = rpfwriter::BlockForm::None;
                     d.program = "Plain : ( Z O )";
                 })},
        OddFrame{"header_cut_short", With([](rpfwriter::FrameDesc& d) { d.truncate_at = 500; })},
        OddFrame{"ends_at_the_block", With([](rpfwriter::FrameDesc& d) { d.truncate_at = 740 + 4 * 20; })},
        OddFrame{"tag_cut_short", With([](rpfwriter::FrameDesc& d) { d.truncate_at = 740 + 4 * 20 + 1; })},
        OddFrame{"block_cut_short", With([](rpfwriter::FrameDesc& d) { d.truncate_at = 740 + 4 * 20 + 200; })},
        OddFrame{"other_storage_type", With([](rpfwriter::FrameDesc& d) { d.storage_type = 2; })},
        // The reader's seek lands inside the header, and before the file's start.
        OddFrame{"top_below_bottom", With([](rpfwriter::FrameDesc& d) {
                     d.header_window = {{0, 31, 40, 0}};
                 })},
        OddFrame{"top_far_below_bottom", With([](rpfwriter::FrameDesc& d) {
                     d.header_window = {{0, 31, 30000, -30000}};
                 })}),
    [](const auto& p) { return std::string(p.param.name); });
#endif  // elsewhere inspect's reader opens the file again

// What is not a regular file is never read, and says what it is.
TEST(FrameHead, FilesThatAreNoFramesAreNotReadAndSayWhy) {
    const test_support::ScratchDir dir("frame_head");
    fs::create_directory(dir.path() / "dir.rpf");
    const FrameHead missing = camlift_host::ReadFrameHead(dir.path() / "none.rpf");
    EXPECT_EQ(missing.opened, FrameHead::Opened::Missing);
    EXPECT_EQ(missing.why, "no such file");
    const FrameHead folder = camlift_host::ReadFrameHead(dir.path() / "dir.rpf");
    EXPECT_EQ(folder.opened, FrameHead::Opened::Directory);
    EXPECT_EQ(folder.why, "is a directory");
#ifndef _WIN32
    // A FIFO with no writer: an open that waited would never return.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.rpf").c_str(), 0644), 0);
    const FrameHead fifo = camlift_host::ReadFrameHead(dir.path() / "fifo.rpf");
    EXPECT_EQ(fifo.opened, FrameHead::Opened::NotRegular);
    EXPECT_EQ(fifo.why, "is a FIFO, not a regular file");
#endif
}

std::vector<std::u16string> LensChangesAtTheLastFrame(const fs::path& dir, int count) {
    std::vector<std::u16string> frames;
    for (int i = 0; i < count; ++i) {
        rpfwriter::FrameDesc d;
        d.width = 40;
        d.height = 30;
        d.hfov_degrees = i + 1 == count ? 70.0 : 50.0;
        d.pixel_aspect = i + 1 == count ? 1.0 : 2.0;
        const fs::path path = dir / ("f" + std::to_string(i) + ".rpf");
        rpfwriter::WriteRpfFile(path, d);
        frames.push_back(camlift_host::PathToUtf16(path));
    }
    return frames;
}

void ExpectTheLastFramesChange(const camlift_host::FootageFacts& facts, int count) {
    EXPECT_EQ(facts.frames_read, static_cast<std::size_t>(count));
    EXPECT_EQ(facts.lens.frames, count);
    EXPECT_EQ(facts.lens.first_frame, 0);
    EXPECT_NEAR(facts.lens.first_hfov, 50.0, 1e-4);
    EXPECT_NEAR(facts.lens.min_hfov, 50.0, 1e-4);
    EXPECT_NEAR(facts.lens.max_hfov, 70.0, 1e-4);
    ASSERT_TRUE(facts.pixel_aspect && facts.other_pixel_aspect);
    EXPECT_EQ(camlift_host::RatioText(facts.pixel_aspect->ratio), "2/1");
    EXPECT_EQ(facts.pixel_aspect->frame, 0u);
    EXPECT_EQ(camlift_host::RatioText(facts.other_pixel_aspect->ratio), "1/1");
    EXPECT_EQ(facts.other_pixel_aspect->frame, static_cast<std::size_t>(count - 1));
}

// The pool reads frames in any order on its threads, and a long footage may
// go to helper processes, a run of frames each (or come back to the pool when
// they cannot start): a lens and a pixel aspect that change at the last frame
// are still seen.
TEST(FactsPass, SeesWhatChangesAtTheLastFrame) {
    const struct {
        const char* how;
        int frames;
        const char* helper;  // beside this test; empty: none
        std::size_t helpers;
    } cases[] = {
        {"pool", 40, "", 0},
#ifdef _WIN32
        {"helper", 600, "camlift-host.exe", 1},
        {"three_helpers", 1560, "camlift-host.exe", 3},
        {"helper_that_cannot_start", 600, "no-such-helper.exe", 1},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const test_support::ScratchDir dir("frame_facts");
        const std::vector<std::u16string> frames = LensChangesAtTheLastFrame(dir.path(), c.frames);
        camlift_host::UseFactsHelper(*c.helper ? ExecutableDir() / c.helper : fs::path());
        camlift_host::FootageFacts leading;
        const std::size_t read = camlift_host::ReadLeadingFrames(frames, leading, camlift_host::kLeadingFrames);
        ASSERT_LT(read, static_cast<std::size_t>(c.frames));
        EXPECT_EQ(camlift_host::FactsHelpers(static_cast<std::size_t>(c.frames) - read), c.helpers);
        camlift_host::FactsPass pass(frames, read, std::move(leading));
        pass.Finish();
        camlift_host::UseFactsHelper({});
        ExpectTheLastFramesChange(pass.facts(), c.frames);
    }
}

// What the helper hands back: facts split anywhere and merged are the facts
// of one pass, and their text reads back to the same facts.
TEST(FootageFacts, MergedAndReadBackAreTheFactsOfOnePass) {
    const test_support::ScratchDir dir("frame_facts");
    constexpr int kFrames = 12;
    std::vector<std::u16string> frames = LensChangesAtTheLastFrame(dir.path(), kFrames);
    // A gap, a frame cut short and one of another projection among them.
    fs::remove(camlift_host::PathFromUtf16(frames[3]));
    rpfwriter::FrameDesc cut;
    cut.truncate_at = 500;
    rpfwriter::WriteRpfFile(camlift_host::PathFromUtf16(frames[4]), cut);
    rpfwriter::FrameDesc other;
    other.projection_type = 1;
    rpfwriter::WriteRpfFile(camlift_host::PathFromUtf16(frames[7]), other);
    std::vector<FrameHead> heads;
    for (const std::u16string& f : frames) heads.push_back(camlift_host::ReadFrameHead(camlift_host::PathFromUtf16(f)));

    camlift_host::FootageFacts whole;
    for (int i = 0; i < kFrames; ++i) whole.Add(static_cast<std::size_t>(i), heads[static_cast<std::size_t>(i)]);
    ASSERT_EQ(whole.lens.other_projection_frame, 7);
    for (const int split : {0, 1, 5, 8, kFrames}) {
        SCOPED_TRACE(split);
        camlift_host::FootageFacts first, rest;
        for (int i = 0; i < kFrames; ++i)
            (i < split ? first : rest).Add(static_cast<std::size_t>(i), heads[static_cast<std::size_t>(i)]);
        // The later frames taken first, as a helper's facts meet the leading frames'.
        camlift_host::FootageFacts merged = rest;
        merged.Merge(first);
        EXPECT_EQ(merged.Text(), whole.Text());
    }
    const std::string text = whole.Text();
    const std::optional<camlift_host::FootageFacts> back = camlift_host::FootageFacts::FromText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Text(), text);
    EXPECT_EQ(back->lens.frames, 9);
    EXPECT_EQ(back->lens.max_hfov, whole.lens.max_hfov);
    EXPECT_EQ(back->lens.other_projection_frame, 7);
    ASSERT_TRUE(back->other_pixel_aspect);
    EXPECT_EQ(back->other_pixel_aspect->frame, static_cast<std::size_t>(kFrames - 1));
    // Cut short, or not such text at all.
    EXPECT_FALSE(camlift_host::FootageFacts::FromText(text.substr(0, text.size() - 4)));
    EXPECT_FALSE(camlift_host::FootageFacts::FromText("read 3\nsize x\nend\n"));
    EXPECT_FALSE(camlift_host::FootageFacts::FromText(""));
}

// Frames as slow as a share's: the few threads the pool starts with take on
// the rest, and every frame is still read once.
TEST(FramePool, TakesOnMoreThreadsWhenFramesAreSlow) {
    const test_support::ScratchDir dir("frame_pool");
    const fs::path frame = dir.path() / "f.rpf";
    rpfwriter::WriteRpfFile(frame, rpfwriter::FrameDesc{});
    constexpr std::size_t kFrames = 60;
    std::mutex mutex;
    std::vector<int> visits(kFrames, 0);
    std::set<std::thread::id> threads;
    {
        camlift_host::FrameHeadPool pool(
            [&frame](std::size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(2 * camlift_host::FrameHeadPool::kSlowFrameUs));
                return frame;
            },
            0, kFrames,
            [&](std::size_t i, const FrameHead& head) {
                const std::lock_guard<std::mutex> lock(mutex);
                ++visits[i];
                threads.insert(std::this_thread::get_id());
                EXPECT_EQ(head.opened, FrameHead::Opened::Yes);
            });
        pool.Join();
    }
    EXPECT_EQ(visits, std::vector<int>(kFrames, 1));
    EXPECT_GT(threads.size(), static_cast<std::size_t>(camlift_host::FrameHeadPool::kFirstThreads));
}

// |ky| / |kx| of two single-precision scales, as the simplest ratio.
TEST(PixelAspect, IsTheSimplestRatioOfTheTwoScales) {
    const struct {
        double aspect;
        const char* ratio;
    } cases[] = {{1.0, "1/1"},           {2.0, "2/1"},       {0.5, "1/2"},
                 {10.0 / 11.0, "10/11"}, {4.0 / 3.0, "4/3"}, {40.0 / 33.0, "40/33"}};
    for (const auto& c : cases) {
        const float kx = 1234.5678f;
        const float ky = static_cast<float>(kx * c.aspect);
        EXPECT_EQ(camlift_host::RatioText(camlift_host::RatioOf(std::fabs(double{ky}) / double{kx})), c.ratio)
            << c.aspect;
    }
}

// A footage with gaps, keys that are not finite, text to escape: the JSON
// written a value at a time is byte for byte the tree's dump.
TEST(JsonReport, WrittenAsItIsMadeIsTheTreesDump) {
    camlift_host::Outcome o;
    o.result = 0;
    o.handled = o.enabled = true;
    o.alerts = {"an \"alert\"\twith\ncontrol characters"};
    o.composition.size_from = "the frames' size";
    o.composition.pixel_aspect_from = "the frames' camera block";
    o.composition.rate_from = "--fps";
    o.composition.rate_num = 24000;
    o.composition.rate_den = 1001;
    o.composition.frame_rate = 24000.0 / 1001.0;
    camlift_host::CameraResult cam;
    cam.name = "RPF Camera";
    cam.film_size = 102.05;
    cam.zoom = 1866.6666666666667;
    cam.flags_cleared = {0x2000};
    cam.position_value = {0.0, 0.0, 0.0};
    for (int frame : {0, 1, 3}) {
        const double seconds = frame * 1001.0 / 24000.0;
        cam.position.push_back({frame * 1000, 23976, seconds, {0.1 * frame, -2.5e-7, 1e21}});
        cam.scale.push_back({frame * 1000, 23976, seconds, {100.0, 100.0, 100.0}});
        cam.x_rotation.push_back({frame * 1000, 23976, seconds, {frame == 3 ? std::nan("") : 12.5}});
        cam.y_rotation.push_back({frame * 1000, 23976, seconds, {-0.0}});
        cam.z_rotation.push_back({frame * 1000, 23976, seconds, {frame == 1 ? -INFINITY : 360.0}});
    }
    o.camera = cam;
    o.render_lens = camlift_host::LensSummary{40.0, 39.5, 41.25, 1866.5, 3};
    for (const char* name : {"shot/f_1001.rpf", "shot/f_1002.rpf", "shot/f_1003.rpf", "shot/f_\u00e9_1004.rpf"})
        o.paths.push_back(camlift_host::Utf8ToUtf16(name));
    o.render_frames = {1001, 1002, std::nullopt, 1004};
    o.missing = {2};

    std::string streamed;
    camlift_host::StreamReport(o, camlift_host::Format::Json, [&](std::string_view piece) { streamed += piece; });
    EXPECT_EQ(streamed, camlift_host::OutcomeJson(o).dump(2) + "\n");

    // No camera, no lens, no paths: the empty containers and null as the tree has them.
    camlift_host::Outcome none;
    std::string empty;
    camlift_host::StreamReport(none, camlift_host::Format::Json, [&](std::string_view piece) { empty += piece; });
    EXPECT_EQ(empty, camlift_host::OutcomeJson(none).dump(2) + "\n");
}

}  // namespace
}  // namespace tools_test
