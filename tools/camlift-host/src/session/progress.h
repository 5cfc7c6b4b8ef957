// The one line on stderr that shows how far a long import is: only on a
// terminal, only after about a second, and cleared when the import ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace camlift_host {

bool StderrIsTerminal();

class Progress {
public:
    // `shown` false: nothing is ever written (a pipe, a file, --quiet).
    // Nothing either before `quiet_start` has passed.
    Progress(std::size_t total, bool shown, std::chrono::milliseconds quiet_start = std::chrono::seconds(1));
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The module asked for the path of footage index `index`.
    void Reached(std::int32_t index);
    // Reached, for the stand-in host's path observer.
    static void Observe(void* progress, std::int32_t index);
    // Wipes the line, if one was drawn.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    bool shown_;
    std::size_t calls_ = 0;
    std::size_t width_ = 0;  // of the line drawn last
    Clock::time_point start_, next_draw_;
};

}  // namespace camlift_host
