// How many files this process holds open, for checks that a frame file is
// closed again. Only Linux can tell; elsewhere it is always 0.
#pragma once

#include <filesystem>

namespace test_support {

// Entries of a folder of /proc/self, such as fd or task.
inline long EntriesIn(const char* folder) {
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

inline long OpenDescriptors() {
#if defined(__linux__)
    return EntriesIn("/proc/self/fd");
#else
    return 0;
#endif
}

// How many threads this process runs, for checks that the module's readers
// are joined. Only Linux can tell; elsewhere it is always 0. So it is under
// ThreadSanitizer, which starts a thread of its own along the first one and
// reports a thread left unjoined itself.
#if defined(__SANITIZE_THREAD__)
#    define CAMLIFT_THREADS_COUNTED 0
#else
#    define CAMLIFT_THREADS_COUNTED 1
#endif
inline long RunningThreads() {
#if defined(__linux__) && CAMLIFT_THREADS_COUNTED
    return EntriesIn("/proc/self/task");
#else
    return 0;
#endif
}

}  // namespace test_support
