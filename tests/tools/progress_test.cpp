// The progress line of a long import: drawn over itself with a carriage
// return, wiped at the end, and never written when it is not to be shown or
// the import ends within its quiet start.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "session/progress.h"

namespace tools_test {
namespace {

std::string Observed(std::size_t frames, bool shown, std::chrono::milliseconds quiet_start) {
    ::testing::internal::CaptureStderr();
    {
        camlift_host::Progress progress(frames, shown, quiet_start);
        for (std::size_t i = 0; i < frames; ++i)
            camlift_host::Progress::Observe(&progress, static_cast<std::int32_t>(i));
    }
    return ::testing::internal::GetCapturedStderr();
}

TEST(Progress, DrawsOneLineAndWipesIt) {
    const std::string line = "camlift-host: frame 16 of 64";
    // Redrawn at most every tenth of a second: once in this short run.
    EXPECT_EQ(Observed(64, true, std::chrono::milliseconds(0)),
              "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
}

TEST(Progress, SaysNothingWhenNotShownOrQuick) {
    EXPECT_EQ(Observed(64, false, std::chrono::milliseconds(0)), "");
    EXPECT_EQ(Observed(64, true, std::chrono::milliseconds(1000)), "");
}

}  // namespace
}  // namespace tools_test
