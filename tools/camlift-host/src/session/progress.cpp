/*
 * Keeps a single stderr line up to date by returning to its start and overwriting it. Reached
 * limits how often it draws, first by call count and then by time, and width_ tells the next draw
 * or Clear how much to blank.
 */
#include "session/progress.h"

#include <cstdio>

#ifdef _WIN32
#    include <io.h>
#else
#    include <unistd.h>
#endif

namespace camlift_host {

namespace {
constexpr auto kRedraw = std::chrono::milliseconds(100);
}  // namespace

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

// next_draw_ is built from start_, which must therefore stay declared before it.
Progress::Progress(std::size_t total, bool shown, std::chrono::milliseconds quiet_start)
    : total_(total), shown_(shown), start_(Clock::now()), next_draw_(start_ + quiet_start) {}

Progress::~Progress() { Clear(); }

void Progress::Reached(std::int32_t index) {
    // The clock is read every few frames only: a frame takes microseconds.
    if (!shown_ || (++calls_ & 15u) != 0) return;
    const Clock::time_point now = Clock::now();
    if (now < next_draw_) return;
    next_draw_ = now + kRedraw;
    const std::string line = "camlift-host: frame " + std::to_string(static_cast<long long>(index) + 1) + " of " +
                             std::to_string(total_);
    // Spaces cover the tail of a longer previous line: 30 characters followed by 28 need 2.
    const std::size_t pad = width_ > line.size() ? width_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(stderr);
    width_ = line.size();
}

void Progress::Observe(void* progress, std::int32_t index) { static_cast<Progress*>(progress)->Reached(index); }

void Progress::Clear() {
    // Zero means nothing is on screen, so repeated calls, including the destructor's, write
    // nothing.
    if (width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    std::fflush(stderr);
    width_ = 0;
}

}  // namespace camlift_host
