/*
 * Exercises the fixed-size block allocators: BlockPool and the layers that choose one by size or
 * by class turn to the heap when blocks run out, while MemoryPool stops the process. The tests use
 * up a small pool completely, then check where the next block comes from and where freed blocks
 * return. What depends on process-wide pools or ends the process runs in a process of its own.
 */
#include "base/core/BlockPool.h"
#include "base/core/ConcurrentQueueAllocated.h"
#include "base/core/MemoryPool.h"
#include "base/core/PowerOfTwo.h"
#include "base/core/SmallObjectPools.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "support/FreshProgram.h"

#include <set>
#include <vector>

namespace base::core {
namespace {

TEST(PowerOfTwoTest, ExponentOnlyForPowersFromTwoUp)
{
    // A result of 0 stands for "no usable exponent": 1 gives it as well as 0, 3 and 1536 (1024 +
    // 512). 0x80000000 covers the top bit.
    const std::pair<uint32_t, int> cases[] = {{0, 0}, {1, 0}, {3, 0}, {2, 1}, {1024, 10}, {0x80000000u, 31}, {1536, 0}};
    for (auto [n, e] : cases) {
        EXPECT_EQ(getPowerOfTwoExponent(n), e) << n;
    }
}

TEST(BlockPoolTest, HandsOutItsBlocksInAddressOrderThenHeapBlocks)
{
    BlockPool pool("ten", 32, 10);
    std::vector<char*> blocks;
    for (int i = 0; i < 10; ++i) {
        blocks.push_back(static_cast<char*>(pool.allocate()));
        EXPECT_TRUE(pool.contains(blocks.back()));
        if (i > 0) {
            EXPECT_EQ(blocks[i] - blocks[i - 1], 32);
        }
    }
    // All ten blocks are out, so the eleventh request is served from the heap.
    void* heap = pool.allocate();
    EXPECT_FALSE(pool.contains(heap));
    pool.free(heap); // back to the heap, not into the pool
    pool.free(nullptr);
    pool.free(blocks[3]);
    EXPECT_EQ(pool.allocate(), blocks[3]);
    // blocks[3] was the only free block. Had the earlier heap block or the null joined the pool,
    // this request could have received it.
    void* again = pool.allocate();
    EXPECT_FALSE(pool.contains(again));
    pool.free(again);
}

TEST(SmallObjectPoolsTest, SizesPickTheFirstPoolThatFitsAndLargerOnesUseTheHeap)
{
    // The pools are built once for the process: from their absence on only in
    // a program of its own.
    base::core::test::inAFreshProgram([] {
        // Before the pools exist everything goes to the heap and comes back there.
        void* early = allocateSmallObject(8);
        EXPECT_EQ(getSmallObjectPool(8), nullptr);
        freeSmallObject(8, early);

        // The last count, 2, is that of the 256-byte pool, so the third 200-byte request below
        // finds it empty.
        initSmallObjectPools(16, 16, 16, 16, 16, 2);
        // Sizes round up to the next block size: 0 still gets 8 bytes, 9 gets 16 and 129 gets 256.
        // From 257 on there is no pool.
        const std::pair<size_t, uint32_t> cases[] = {{0, 8}, {8, 8}, {9, 16}, {64, 64}, {129, 256}, {256, 256}};
        for (auto [size, blockSize] : cases) {
            BlockPool* pool = getSmallObjectPool(size);
            ASSERT_NE(pool, nullptr);
            EXPECT_EQ(pool->getBlockSize(), blockSize);
            void* block = allocateSmallObject(size);
            EXPECT_TRUE(pool->contains(block)) << size;
            // Giving each block back leaves both 256-byte blocks free for the exhaustion check
            // further down.
            freeSmallObject(size, block);
        }
        EXPECT_EQ(getSmallObjectPool(257), nullptr);
        freeSmallObject(257, allocateSmallObject(257));

        // An exhausted pool falls back to the heap; its blocks go back there.
        void* a = allocateSmallObject(200);
        void* b = allocateSmallObject(200);
        void* c = allocateSmallObject(200);
        EXPECT_FALSE(getSmallObjectPool(200)->contains(c));
        for (void* p : {a, b, c}) {
            freeSmallObject(200, p);
        }
        freeSmallObject(16, nullptr);
    });
}

// Passing itself as the template argument ties the struct to a pool whose blocks are exactly
// sizeof(Message).
struct Message : ConcurrentQueueAllocated<Message> {
    int payload[6] = {};
};

TEST(ConcurrentQueueAllocatedTest, InstancesComeFromTheClassPool)
{
    BlockPool* pool = Message::createPool("test::Message allocator", 4);
    EXPECT_EQ(pool->getBlockSize(), sizeof(Message));
    std::vector<Message*> messages;
    for (int i = 0; i < 5; ++i) {
        messages.push_back(new Message());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(pool->contains(messages[i]));
    }
    EXPECT_FALSE(pool->contains(messages[4]));
    // Four of these blocks belong to the pool and the fifth to the heap; delete has to take both
    // kinds.
    for (Message* m : messages) {
        delete m;
    }
}

struct Task40 {
    char bytes[40];
};

TEST(MemoryPoolTest, HandsOutEveryBlockOnceAndReusesReleasedOnes)
{
    MemoryPool<Task40> pool(64);
    std::set<void*> blocks;
    for (int i = 0; i < 64; ++i) {
        // insert reports false for an address already in the set, so a block handed out twice
        // fails here.
        EXPECT_TRUE(blocks.insert(pool.allocate()).second);
    }
    // With all 64 blocks out, whichever one is released is the only one the next allocate can
    // return.
    void* released = *std::next(blocks.begin(), 17);
    pool.release(released);
    EXPECT_EQ(pool.allocate(), released);
}

TEST(MemoryPoolDeathTest, ExhaustionAndForeignPointersStopTheProcess)
{
    test::TempDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            MemoryPool<Task40> pool(4);
            for (int i = 0; i < 5; ++i) {
                // The fifth call, with i at 4, finds none of the four blocks left. There is no
                // heap fallback: the process exits with the message.
                pool.allocate();
            }
        },
        testing::ExitedWithCode(134), "MemoryPool ran out of blocks");
    // The pointer is to a stack object that the pool never handed out. EXPECT_DEATH accepts a
    // signal or any nonzero exit code.
    EXPECT_DEATH(
        {
            dir.enter();
            MemoryPool<Task40> pool(4);
            Task40 foreign;
            pool.release(&foreign);
        },
        "");
}

} // namespace
} // namespace base::core
