// The composition an import builds, linked in: its size from the options or
// from the first frame that reads, its rate, and the warning of a fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/composition.h"
#include "analysis/frame_facts.h"
#include "common/cli.h"
#include "common/diagnostics.h"
#include "common/text.h"
#include "rpfwriter/rpf_writer.h"
#include "support/scratch_dir.h"

namespace tools_test {
namespace {

namespace fs = std::filesystem;
using camlift_host::Composition;
using camlift_host::CompositionRequest;
using camlift_host::Diagnostics;
using camlift_host::UsageError;
using ::testing::HasSubstr;

// Fixture that writes small real frames into a scratch directory, builds a composition from them
// and keeps the diagnostics in a string, so a test can check both the result and what the user was
// told.
class CompositionTest : public ::testing::Test {
protected:
    // Writes a frame of the given size to disk and returns its path. Only the size is set; the
    // rest of the description keeps its defaults.
    std::u16string Frame(const std::string& leaf, int width, int height) {
        rpfwriter::FrameDesc desc;
        desc.width = width;
        desc.height = height;
        rpfwriter::WriteRpfFile(dir_ / leaf, desc);
        return camlift_host::PathToUtf16(dir_ / leaf);
    }
    // Creates nothing, so the path names a file that cannot be read unless a test also writes that
    // leaf.
    std::u16string Missing(const std::string& leaf) const { return camlift_host::PathToUtf16(dir_ / leaf); }

    // As an import makes it: from what the leading frames say.
    Composition From(const CompositionRequest& r, const std::vector<std::u16string>& frames) {
        // The facts are new on each call, so one composition cannot take its size from the frames
        // of an earlier one. diag_ is shared, and its messages add up over a test.
        camlift_host::FootageFacts facts;
        camlift_host::ReadLeadingFrames(frames, facts, frames.size());
        return camlift_host::CompositionFrom(r, facts, frames, diag_);
    }

    // What the diagnostics held, as the user would read it.
    std::string Said() {
        // Flush first, or messages still held in diag_ would be absent from the string.
        diag_.Flush();
        return said_.str();
    }

    // Order matters here: dir_ is initialised from scratch_, and diag_ is bound to said_, so each
    // must follow the member it uses.
    test_support::ScratchDir scratch_{"camlift-comp-"};
    const fs::path dir_ = scratch_.path();
    std::ostringstream said_;
    Diagnostics diag_{said_};
};

TEST_F(CompositionTest, SizeComesFromTheFirstFrameThatReads) {
    // The unreadable frame comes first and a smaller one last, so 64 x 48 can only come from the
    // first frame that reads.
    const std::vector<std::u16string> frames = {Missing("a.rpf"), Frame("b.rpf", 64, 48), Frame("c.rpf", 32, 16)};
    const Composition comp = From(CompositionRequest{}, frames);
    EXPECT_EQ(comp.width, 64);
    EXPECT_EQ(comp.height, 48);
    EXPECT_EQ(comp.size_from, "the frames' size");
    // The request names no rate, so 24/1 is the default.
    EXPECT_EQ(comp.rate_num, 24);
    EXPECT_EQ(comp.rate_den, 1);
    EXPECT_EQ(Said(), "");
}

TEST_F(CompositionTest, AGivenSideWinsAndTheOtherComesFromTheFrame) {
    const std::vector<std::u16string> frames = {Frame("a.rpf", 64, 48)};
    CompositionRequest both, width_only, height_only;
    both.width = 100;
    both.height = 50;
    width_only.width = 100;
    height_only.height = 50;
    // With both sides given no frame is needed: the only path is unreadable, yet the check at the
    // end of the test still expects no warning.
    const Composition given = From(both, {Missing("none.rpf")});
    EXPECT_EQ(given.width, 100);
    EXPECT_EQ(given.height, 50);
    EXPECT_EQ(given.size_from, "--width, --height");
    const Composition wide = From(width_only, frames);
    EXPECT_EQ(wide.width, 100);
    EXPECT_EQ(wide.height, 48);
    EXPECT_EQ(wide.size_from, "--width; height the frames'");
    const Composition tall = From(height_only, frames);
    EXPECT_EQ(tall.width, 64);
    EXPECT_EQ(tall.height, 50);
    EXPECT_EQ(tall.size_from, "--height; width the frames'");
    EXPECT_EQ(Said(), "");
}

TEST_F(CompositionTest, NoFrameThatReadsFallsBackTo1080pWithOneWarning) {
    const Composition comp = From(CompositionRequest{}, {Missing("a.rpf")});
    EXPECT_EQ(comp.width, 1920);
    EXPECT_EQ(comp.height, 1080);
    const std::string said = Said();
    EXPECT_THAT(said, HasSubstr("camlift-host: warning: "));
    EXPECT_THAT(said, HasSubstr("1920 x 1080"));
    // One newline means the whole warning is a single line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    // The fallback is a warning and must not mark the run as failed.
    EXPECT_FALSE(diag_.failed());
}

TEST_F(CompositionTest, RateAndRatioAreExact) {
    CompositionRequest r;
    r.fps = "50/2";
    r.pixel_aspect = "2/1";
    // Giving both sides lets the empty frame list below pass without a size fallback.
    r.width = r.height = 10;
    const Composition comp = From(r, {});
    EXPECT_EQ(comp.rate_num, 25);
    EXPECT_EQ(comp.rate_den, 1);
    EXPECT_EQ(comp.frame_rate, 25.0);
    EXPECT_EQ(comp.aspect_num, 2);
    EXPECT_EQ(comp.aspect_den, 1u);
    // Only the separator is at fault: the rate and size in r were accepted just above, so the
    // throw comes from the colon.
    r.pixel_aspect = "1:1";
    EXPECT_THROW(From(r, {}), UsageError);
}

struct RateCase {
    const char* text;
    // The loop tests den alone, as no accepted rate can have a zero denominator.
    std::int64_t num, den;  // 0/0: refused
};

TEST(ParseRate, TakesDecimalsAndRatiosInLowestTerms) {
    // 25.50 is 2550/100, reduced to 51/2. Taken literally 23.976 would be 2997/125, but it is
    // expected as the exact NTSC rate 24000/1001, the same as when that ratio is written out.
    const RateCase cases[] =
        {{"24", 24, 1},      {"25.50", 51, 2}, {"48/2", 24, 1}, {"23.976", 24000, 1001}, {"24000/1001", 24000, 1001},
         {"0.001", 1, 1000}, {"0", 0, 0},      {"-24", 0, 0},   {"24/0", 0, 0},          {"pal", 0, 0},
         {"1000001", 0, 0}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.den == 0) {
            EXPECT_THROW(camlift_host::ParseRate(c.text), UsageError);
            // Without this the call below would throw again, outside any EXPECT_THROW, and end the
            // test before the remaining cases.
            continue;
        }
        const camlift_host::Rate rate = camlift_host::ParseRate(c.text);
        EXPECT_EQ(rate.num, c.num);
        EXPECT_EQ(rate.den, c.den);
    }
}

}  // namespace
}  // namespace tools_test
