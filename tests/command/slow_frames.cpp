/*
 * Makes the loaded module's file opens wait for a set time and counts those that succeed. A
 * SlowFrames object arms two process-wide values, the wait and the count, which Slowly uses around
 * the real open; its destructor sets the wait back to zero. On Windows the constructor redirects
 * the module's import slot and the destructor restores it. Elsewhere the exported open and open64
 * are always in place and pass a call straight on unless it comes from camlift.so while armed.
 * Because the state is shared, objects must not overlap: the first one destroyed disarms the
 * other.
 */
#include "slow_frames.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    include <windows.h>
#else
#    include <dlfcn.h>
#    include <fcntl.h>

#    include <cstdarg>
#endif

namespace command_test {
namespace {

// Zero means disarmed, so a SlowFrames built with a wait of 0 neither waits nor counts.
std::atomic<long> gWaitUs{0};
std::atomic<long> gOpened{0};

[[maybe_unused]] bool Opened(FILE* file) { return file != nullptr; }
[[maybe_unused]] bool Opened(int fd) { return fd >= 0; }

// Waits while armed; then counts the frame when it opened.
template <class Open>
auto Slowly(Open open) {
    // Read once, so an open that began while armed still counts if the wait is cleared during its
    // sleep.
    const long us = gWaitUs.load();
    if (us != 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
    const auto opened = open();
    if (us != 0 && Opened(opened)) ++gOpened;
    return opened;
}

#if defined(_WIN32)
using OpenFn = FILE*(__cdecl*)(const wchar_t*, const wchar_t*);
OpenFn gRealOpen = nullptr;

FILE* __cdecl SlowOpen(const wchar_t* path, const wchar_t* mode) {
    return Slowly([&] { return gRealOpen(path, mode); });
}

// The module's import address slot of _wfopen.
ULONG_PTR* ImportSlot(const char* name) {
    auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleW(L"camlift.dll"));
    if (base == nullptr) throw std::logic_error("SlowFrames: camlift.dll is not loaded");
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        // The two arrays run in parallel. The loader overwrites the slots with addresses but
        // leaves the names readable, so a match in one gives the slot in the other.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) == 0) return &slots->u1.Function;
        }
    }
    throw std::logic_error(std::string("SlowFrames: camlift.dll imports no ") + name);
}

void Point(ULONG_PTR* slot, ULONG_PTR to) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = to;
    VirtualProtect(slot, sizeof *slot, old, &old);
}
#endif

}  // namespace

SlowFrames::SlowFrames(std::chrono::microseconds wait) {
#if defined(_WIN32)
    ULONG_PTR* slot = ImportSlot("_wfopen");
    // Saved once only: if the slot already held SlowOpen, saving it again would make SlowOpen call
    // itself without end.
    if (gRealOpen == nullptr) gRealOpen = reinterpret_cast<OpenFn>(*slot);
    Point(slot, reinterpret_cast<ULONG_PTR>(&SlowOpen));
#endif
    // The count is reset before the wait is set, so the reset cannot wipe out an open made under
    // the new wait.
    gOpened = 0;
    gWaitUs = static_cast<long>(wait.count());
}

SlowFrames::~SlowFrames() {
    gWaitUs = 0;
#if defined(_WIN32)
    Point(ImportSlot("_wfopen"), reinterpret_cast<ULONG_PTR>(gRealOpen));
#endif
}

long SlowFrames::opened() { return gOpened.load(); }

}  // namespace command_test

#if !defined(_WIN32)
namespace command_test {
namespace {

// Whether `caller` lies in the loaded module (and not in this program or a
// library that opens files of its own).
bool FromModule(const void* caller) {
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
    const char* name = std::strrchr(info.dli_fname, '/');
    return std::strcmp(name != nullptr ? name + 1 : info.dli_fname, "camlift.so") == 0;
}

using OpenFn = int (*)(const char*, int, ...);

int OpenAs(const char* real_name, const void* caller, const char* path, int flags, va_list rest) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    // RTLD_NEXT finds the definition after this program's own; calling open by name would come
    // straight back here.
    const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, real_name));
    if (gWaitUs.load() == 0 || !FromModule(caller)) return real(path, flags, mode);
    return Slowly([&] { return real(path, flags, mode); });
}

}  // namespace
}  // namespace command_test

// Exported from the test program (see CMakeLists.txt), so the loaded module's
// open binds here: it opens frames straight from their descriptors.
extern "C" int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    // The return address must be taken in this function. Inside OpenAs it would lie in the test
    // program, and FromModule would turn it down.
    const int fd = command_test::OpenAs("open", __builtin_return_address(0), path, flags, rest);
    va_end(rest);
    return fd;
}
extern "C" int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = command_test::OpenAs("open64", __builtin_return_address(0), path, flags, rest);
    va_end(rest);
    return fd;
}
#endif
