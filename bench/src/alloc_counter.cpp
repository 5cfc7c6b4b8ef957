/*
 * Replaces the global new and delete so that each request for memory adds one to a shared counter
 * before malloc or aligned_alloc serves it. The deletes leave the counter alone and nothing resets
 * it, so it is a running number of calls, not of live blocks. A caller reads it before and after
 * some work and takes the difference.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gAllocations{0};

void* Allocate(std::size_t bytes) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a real pointer even for zero bytes.
    if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t bytes, std::align_val_t align) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + a - 1) / a * a;
    // 100 bytes aligned to 64 round up to (100 + 63) / 64 * 64 = 128; zero bytes stay 0, so one
    // whole alignment unit is asked for.
    if (void* p = std::aligned_alloc(a, rounded != 0 ? rounded : a)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace camlift_bench {

long ProcessAllocations() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace camlift_bench

// The replaced forms; the nothrow and array forms of the library call these.
void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
void* operator new[](std::size_t bytes, std::align_val_t align) { return AllocateAligned(bytes, align); }
// free takes memory from both malloc and aligned_alloc, so the size and alignment of the other
// forms can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
