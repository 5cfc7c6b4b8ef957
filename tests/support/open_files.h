// How many files and threads this process holds, for checks that a frame
// file is closed again and a reader thread joined.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
// clang-format off
#    include <windows.h>
#    include <tlhelp32.h>
// clang-format on
#endif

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
// are joined and that the plain loop starts none: on Linux its task folder,
// on Windows a Toolhelp snapshot (which wine fills too). ThreadSanitizer
// starts a thread of its own along the first one and reports a thread left
// unjoined itself, so there it is always 0.
#if defined(__SANITIZE_THREAD__)
#    define CAMLIFT_THREADS_COUNTED 0
#else
#    define CAMLIFT_THREADS_COUNTED 1
#endif
inline long RunningThreads() {
#if CAMLIFT_THREADS_COUNTED && defined(__linux__)
    return EntriesIn("/proc/self/task");
#elif CAMLIFT_THREADS_COUNTED && defined(_WIN32)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count;
#else
    return 0;
#endif
}

// The thread count once it has come down to `most`, or after ten seconds
// the count then. A joined thread is still listed for a moment: the join
// returns when the thread has let go of its memory, and Linux drops its task
// entry a little later, which a busy machine can stretch. Nothing signals
// that step, so the count is read until it is there.
inline long ThreadsOnceAtMost(long most) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long count = RunningThreads();
    while (count > most && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = RunningThreads();
    }
    return count;
}

}  // namespace test_support
