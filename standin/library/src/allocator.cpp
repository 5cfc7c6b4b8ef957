// The core library's recycling allocator behind STLAllocator. Small blocks
// come in size classes of 16 bytes up to 512; a recycled block goes on its
// class's free list and serves the next request of that class, so a steady
// pattern of allocations stops reaching operator new. Larger blocks go
// straight to operator new. One mutex guards the lists: the module calls
// from one thread, so it is never contended there.
#include <cstddef>
#include <mutex>
#include <new>

#include "counters.h"
#include "library/maker_library.h"

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargestSmall = 512;
constexpr std::size_t kClasses = kLargestSmall / kGranule;
// Blocks kept per class; more are handed back so a burst does not pin memory.
constexpr std::size_t kMaxKeptPerClass = 4096;

struct FreeBlock {
    FreeBlock* next;
};
static_assert(sizeof(FreeBlock) <= kGranule);

struct Pools {
    std::mutex lock;
    FreeBlock* head[kClasses] = {};
    std::size_t kept[kClasses] = {};
};
// Never destroyed: strings in static storage may be freed after our own
// static destructors have run.
Pools& ThePools() {
    static Pools* pools = new Pools;
    return *pools;
}

// Class index of a small request; 0 bytes is served as 16.
std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }

}  // namespace

namespace tessel::allocator {

void* MemoryRecycler::Allocate(std::size_t bytes, std::size_t& granted) {
    standin::library::detail::CheckThread("MemoryRecycler::Allocate");
    using standin::library::detail::Bump;
    using standin::library::detail::Tally;
    void* block = nullptr;
    if (bytes > kLargestSmall) {
        block = ::operator new(bytes);  // throws std::bad_alloc
        granted = bytes;
        Bump(Tally().system_allocations);
    } else {
        const std::size_t index = ClassOf(bytes);
        const std::size_t size = (index + 1) * kGranule;
        Pools& pools = ThePools();
        {
            std::lock_guard<std::mutex> guard(pools.lock);
            FreeBlock* head = pools.head[index];
            if (head != nullptr) {
                pools.head[index] = head->next;
                --pools.kept[index];
                block = head;
            }
        }
        if (block == nullptr) {
            block = ::operator new(size);
            Bump(Tally().system_allocations);
        }
        granted = size;
    }
    Bump(Tally().allocations);
    Bump(Tally().bytes_live, static_cast<long>(bytes));
    return block;
}

// `bytes` is the count the block was allocated with, as STLAllocator passes it.
void MemoryRecycler::Recycle(void* block, std::size_t bytes) {
    standin::library::detail::CheckThread("MemoryRecycler::Recycle");
    using standin::library::detail::Bump;
    using standin::library::detail::Tally;
    if (block == nullptr) return;
    Bump(Tally().recycles);
    Bump(Tally().bytes_live, -static_cast<long>(bytes));
    if (bytes > kLargestSmall) {
        ::operator delete(block);
        return;
    }
    const std::size_t index = ClassOf(bytes);
    Pools& pools = ThePools();
    {
        std::lock_guard<std::mutex> guard(pools.lock);
        if (pools.kept[index] < kMaxKeptPerClass) {
            pools.head[index] = ::new (block) FreeBlock{pools.head[index]};
            ++pools.kept[index];
            return;
        }
    }
    ::operator delete(block);
}

}  // namespace tessel::allocator
