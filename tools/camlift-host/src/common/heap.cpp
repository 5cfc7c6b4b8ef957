#include "common/heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>  // also what tells __GLIBC__

#if defined(__GLIBC__) && defined(__linux__)
#    include <malloc.h>
#    include <sys/mman.h>
#    include <unistd.h>
#endif

namespace camlift_host {

#if defined(__GLIBC__) && defined(__linux__)

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHeapStep = std::size_t{32} << 20;

}  // namespace

void SetUpHeap() {
    // The key vectors grow by doubling and the host's copy goes as the keys
    // are taken: with glibc's defaults each large block is a fresh mapping,
    // unmapped when freed, so every page of it faults in again for the next.
    // Kept in the heap, freed blocks serve the next ones.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The heap grows a step at a time; the first step is taken now, so that
    // the advice below covers it. Later steps stay in small pages.
    mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Beyond what the heap has left, so it grows; volatile, so the block is
    // not taken out as unused.
    void* volatile block = std::malloc(256 << 10);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    const std::uintptr_t first = (before + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = after & ~(kHugePage - 1);
    // Advice only: a kernel without huge pages refuses it, and nothing changes.
    if (before != static_cast<std::uintptr_t>(-1) && last > first)
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

#else

void SetUpHeap() {}

#endif

}  // namespace camlift_host
