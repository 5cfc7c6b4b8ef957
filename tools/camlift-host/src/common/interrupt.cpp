#include "common/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <unistd.h>
#endif

namespace camlift_host::interrupt {

namespace {

#ifdef _WIN32
using Char = wchar_t;
#else
using Char = char;
#endif

constexpr int kSlots = 64;
constexpr std::size_t kPathMax = 4096;

// 0 free, 1 being filled, 2 to be removed.
struct Slot {
    std::atomic<int> state{0};
    Char path[kPathMax];
};
Slot g_files[kSlots];

// Holds alive, and the stop that came while one was: the signal, or 0.
std::atomic<int> g_holds{0};
#ifndef _WIN32
std::atomic<int> g_stop{0};
#endif

std::atomic<bool> g_links_kept{false};
std::atomic<std::size_t> g_links_end{0};
Char g_links[kPathMax];

bool CopyPath(const std::filesystem::path& from, Char* to) {
    const auto& text = from.native();
    if (text.size() + 1 > kPathMax) return false;
    std::memcpy(to, text.c_str(), (text.size() + 1) * sizeof(Char));
    return true;
}

std::size_t Length(const Char* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void RemoveFile(const Char* path) {
#ifdef _WIN32
    DeleteFileW(path);
#else
    ::unlink(path);
#endif
}

// Only calls that are safe in a signal handler from here on.
void Clean() {
    for (Slot& slot : g_files)
        if (slot.state.load() == 2) RemoveFile(slot.path);
    if (!g_links_kept.load()) return;
    Char link[kPathMax + 32];
    const std::size_t base = Length(g_links);
    std::memcpy(link, g_links, base * sizeof(Char));
    const Char prefix[] = {'/', 'f', 'r', 'a', 'm', 'e', '_'};
    std::memcpy(link + base, prefix, sizeof prefix);
    const std::size_t end = g_links_end.load();
    for (std::size_t i = 0; i < end; ++i) {
        Char digits[24];
        std::size_t n = 0;
        for (std::size_t v = i; n == 0 || v > 0; v /= 10) digits[n++] = static_cast<Char>('0' + v % 10);
        std::size_t at = base + 7;
        while (n > 0) link[at++] = digits[--n];
        const Char suffix[] = {'.', 'r', 'p', 'f', 0};
        std::memcpy(link + at, suffix, sizeof suffix);
        RemoveFile(link);
    }
#ifdef _WIN32
    RemoveDirectoryW(g_links);
#else
    ::rmdir(g_links);
#endif
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // The handler has a thread of its own: it waits for the hold to end.
    while (g_holds.load() > 0) Sleep(1);
    Clean();
    // Not ExitProcess: the other threads may hold the loader's lock.
    TerminateProcess(GetCurrentProcess(), event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}
#else
void Stop(int signal) {
    Clean();
    ::_exit(128 + signal);
}

// The stop is noted before the holds are looked at, and the hold's end looks
// at the stop after it lets go, so one of the two always sees the other.
void OnSignal(int signal) {
    g_stop.store(signal);
    if (g_holds.load() == 0) Stop(signal);
}
#endif

}  // namespace

void Install() {
#ifdef _WIN32
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

int KeepFile(const std::filesystem::path& file) {
    for (int k = 0; k < kSlots; ++k) {
        int free = 0;
        if (!g_files[k].state.compare_exchange_strong(free, 1)) continue;
        if (!CopyPath(file, g_files[k].path)) {
            g_files[k].state.store(0);
            return -1;
        }
        g_files[k].state.store(2);
        return k;
    }
    return -1;
}

Hold::Hold() { g_holds.fetch_add(1); }

Hold::~Hold() {
    g_holds.fetch_sub(1);
#ifndef _WIN32
    if (g_holds.load() == 0) {
        if (const int signal = g_stop.load()) Stop(signal);
    }
#endif
}

void ForgetFile(int slot) {
    if (slot >= 0 && slot < kSlots) g_files[slot].state.store(0);
}

void KeepLinkFolder(const std::filesystem::path& dir) {
    g_links_kept.store(false);
    g_links_end.store(0);
    if (CopyPath(dir, g_links)) g_links_kept.store(true);
}

void LinksUpTo(std::size_t end) {
    if (end > g_links_end.load()) g_links_end.store(end);
}

void ForgetLinkFolder() { g_links_kept.store(false); }

}  // namespace camlift_host::interrupt
