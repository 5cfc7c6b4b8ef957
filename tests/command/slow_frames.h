// Frame files as slow to open as a share's: while armed, every frame file the
// loaded module opens waits first. On Linux the test program's own open
// stands in front of the C library's for the module's calls; on
// Windows the module's import of _wfopen is pointed at a waiting one.
#pragma once

#include <chrono>

namespace command_test {

class SlowFrames {
public:
    explicit SlowFrames(std::chrono::microseconds wait);  // the module must be loaded
    ~SlowFrames();
    SlowFrames(const SlowFrames&) = delete;
    SlowFrames& operator=(const SlowFrames&) = delete;
    static long opened();  // frame files that opened while armed
};

}  // namespace command_test
