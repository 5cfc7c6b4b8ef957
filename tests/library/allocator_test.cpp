// tessel::allocator::MemoryRecycler: round trips, recycling and its counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "library/maker_library.h"
#include "standin/library_control.h"

namespace lib = standin::library;
using tessel::allocator::MemoryRecycler;

namespace {

// Tests MemoryRecycler through Allocate and Recycle and through the library's counters. The
// counters are shared by the whole process, so the tests take a snapshot and compare differences.
// Allocate reports the size granted, which may exceed the request, while Recycle is given the size
// first requested. Recycled small blocks are kept on lists by size class, so later requests need
// not go to the system.
TEST(Recycler, RoundTripsGiveUsableAlignedBlocks) {
    const lib::Counters before = lib::GetCounters();
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 511, 512, 513, 4096, 1 << 20};
    std::vector<void*> blocks;
    std::size_t total = 0;
    for (std::size_t bytes : sizes) {
        SCOPED_TRACE(bytes);
        std::size_t granted = 0;
        void* block = MemoryRecycler::Allocate(bytes, granted);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(granted, bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        // Writes all of the granted size, as callers may use it beyond what they asked for.
        std::memset(block, 0xA5, granted);
        blocks.push_back(block);
        // Adds the requested size, not the granted one, since that is what bytes_live counts.
        total += bytes;
    }
    lib::Counters during = lib::GetCounters();
    EXPECT_EQ(during.allocations - before.allocations, 11);
    EXPECT_EQ(during.bytes_live - before.bytes_live, static_cast<long>(total));
    for (std::size_t i = 0; i < blocks.size(); ++i) MemoryRecycler::Recycle(blocks[i], sizes[i]);
    const lib::Counters after = lib::GetCounters();
    EXPECT_EQ(after.recycles - before.recycles, 11);
    EXPECT_EQ(after.bytes_live, before.bytes_live);
}

TEST(Recycler, RecycledSmallBlockServesTheNextRequestOfItsClass) {
    std::size_t granted = 0;
    void* first = MemoryRecycler::Allocate(40, granted);
    MemoryRecycler::Recycle(first, 40);
    const long system_before = lib::GetCounters().system_allocations;
    void* second = MemoryRecycler::Allocate(33, granted);  // same 48-byte class
    EXPECT_EQ(second, first);
    EXPECT_EQ(lib::GetCounters().system_allocations, system_before);
    MemoryRecycler::Recycle(second, 33);
}

TEST(Recycler, SteadyStringTrafficStopsReachingTheSystem) {
    auto churn = [] {
        for (int i = 0; i < 100; ++i) {
            // Lengths run from 10 to 109. Each x is one byte in UTF-8, so both strings have the
            // same size.
            WideString wide(static_cast<std::size_t>(10 + i), u'x');
            ByteString bytes = Y_UTF16To8String(wide);
            ASSERT_EQ(bytes.size(), wide.size());
        }
    };
    churn();  // warms the free lists
    const lib::Counters before = lib::GetCounters();
    churn();
    const lib::Counters after = lib::GetCounters();
    // allocations also counts requests the lists serve, so it grows while system_allocations
    // stands still.
    EXPECT_GT(after.allocations, before.allocations);
    EXPECT_EQ(after.system_allocations, before.system_allocations);
    EXPECT_EQ(after.bytes_live, before.bytes_live);
}

TEST(Recycler, RecycleOfNullDoesNothing) {
    const lib::Counters before = lib::GetCounters();
    MemoryRecycler::Recycle(nullptr, 16);
    EXPECT_EQ(lib::GetCounters().recycles, before.recycles);
}

#if !defined(__SANITIZE_ADDRESS__)
// Half the maximum cannot be satisfied, yet leaves room for rounding up without wrapping round to
// a small size. AddressSanitizer builds leave the test out because by default the sanitizer ends
// the process on such a request.
TEST(Recycler, ImpossibleRequestThrowsBadAlloc) {
    std::size_t granted = 0;
    EXPECT_THROW(MemoryRecycler::Allocate(std::numeric_limits<std::size_t>::max() / 2, granted), std::bad_alloc);
}
#endif

TEST(Recycler, ThreadsShareTheListsSafely) {
    const long live_before = lib::GetCounters().bytes_live;
    struct Held {
        unsigned char* block;
        std::size_t bytes;
        std::size_t granted;
    };
    // Each thread fills its blocks with a byte of its own and, before giving
    // a block back, reads every byte of it: a block handed to two threads at
    // once shows the other thread's byte.
    std::atomic<long> overwritten{0};
    auto work = [&overwritten](unsigned seed) {
        const auto mine = static_cast<unsigned char>(seed);
        std::vector<Held> held;
        const auto give_back = [&](const Held& h) {
            // Stops at the first foreign byte, so overwritten counts blocks, not bytes.
            for (std::size_t k = 0; k < h.granted; ++k) {
                if (h.block[k] != mine) {
                    ++overwritten;
                    break;
                }
            }
            MemoryRecycler::Recycle(h.block, h.bytes);
        };
        for (unsigned i = 0; i < 5000; ++i) {
            // Spreads sizes over 0 to 699: seed 1 gives 7919 % 700 = 219 at i = 0 and 112648 % 700
            // = 648 at i = 1.
            const std::size_t bytes = (seed * 7919u + i * 104729u) % 700u;
            std::size_t granted = 0;
            auto* block = static_cast<unsigned char*>(MemoryRecycler::Allocate(bytes, granted));
            std::memset(block, mine, granted);
            held.push_back({block, bytes, granted});
            // Keeps the latest 16 blocks and returns the oldest, so blocks stay held while other
            // threads allocate.
            if (held.size() > 16) {
                give_back(held.front());
                held.erase(held.begin());
            }
        }
        for (const Held& h : held) give_back(h);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(work, t);
    // The threads write to overwritten by reference and the counters settle only when all of them
    // are done, so joining comes before both checks.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overwritten.load(), 0) << "blocks written by another thread while held";
    EXPECT_EQ(lib::GetCounters().bytes_live, live_before);
}

}  // namespace
