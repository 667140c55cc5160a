#include "base/core/ConcurrentQueue.h"
#include "base/core/SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator.h"
#include "base/core/SingleProducerSingleConsumerOrderedMemoryAllocator.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <sched.h>

namespace base::core {
namespace {

using FixedAllocator = SingleProducerSingleConsumerOrderedFixedSizeMemoryAllocator;
using VariableAllocator = SingleProducerSingleConsumerOrderedMemoryAllocator;

TEST(FixedSizeOrderedAllocatorTest, FullChunkWithoutBudgetFallsBackToTheHeap)
{
    FixedAllocator allocator(16, 4, 0);
    char* blocks[5];
    for (int i = 0; i < 5; ++i) {
        blocks[i] = static_cast<char*>(allocator.allocate());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(allocator.contains(blocks[i]));
        EXPECT_EQ(blocks[i] - blocks[0], 16 * i);
    }
    EXPECT_FALSE(allocator.contains(blocks[4]));
    allocator.free(blocks[0]);
    EXPECT_EQ(allocator.allocate(), blocks[0]);
    for (int i = 1; i < 5; ++i) {
        allocator.free(blocks[i]);
    }
    allocator.free(blocks[0]);
    EXPECT_EQ(allocator.getFreeCounter(), allocator.getAllocCounter());
}

TEST(FixedSizeOrderedAllocatorTest, BudgetGrowsTheChainAndFreesCountPerChunk)
{
    FixedAllocator allocator(8, 3, 1); // capacity raised to 4
    EXPECT_EQ(allocator.getCapacity(), 4u);
    void* blocks[5];
    for (auto& block : blocks) {
        block = allocator.allocate();
    }
    FixedAllocator* second = allocator.getNextChunk();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getCapacity(), 8u);
    EXPECT_EQ(second->getChunkBudget(), 0);
    EXPECT_TRUE(second->contains(blocks[4]));
    for (auto& block : blocks) {
        allocator.free(block);
    }
    EXPECT_EQ(allocator.getFreeCounter(), 4u);
    EXPECT_EQ(second->getFreeCounter(), 1u);
    // Once the consumer has caught up, blocks come from the first chunk again.
    EXPECT_TRUE(allocator.contains(allocator.allocate()));
}

TEST(FixedSizeOrderedAllocatorTest, CapacityOneAlternatesBetweenChunkAndHeap)
{
    FixedAllocator allocator(8, 1, 0);
    void* first = allocator.allocate();
    void* second = allocator.allocate();
    EXPECT_TRUE(allocator.contains(first));
    EXPECT_FALSE(allocator.contains(second));
    allocator.free(first);
    allocator.free(second);
    EXPECT_EQ(allocator.allocate(), first);
}

// A chunk of exactly the given size, to follow the byte layout.
class SizedAllocator : public VariableAllocator {
public:
    SizedAllocator(uint32_t bytes, int32_t budget) : VariableAllocator(ExactSize{}, bytes, budget) {}
};

TEST(VariableSizeOrderedAllocatorTest, BlockThatDoesNotFitBeforeTheEndWaitsForTheNextLap)
{
    SizedAllocator allocator(100, 0);
    char* base = allocator.getMemory();
    char* first = static_cast<char*>(allocator.allocate(60));
    EXPECT_EQ(first, base + 4);
    EXPECT_EQ(allocator.getWriteOffset(), 64u);

    void* heap = allocator.allocate(40); // 64 + 44 > 100: next lap, where nothing is freed yet
    EXPECT_FALSE(allocator.contains(heap));
    EXPECT_EQ(allocator.getWriteRegion(), 1u);
    EXPECT_EQ(allocator.getWriteOffset(), 0u);

    allocator.free(first);
    char* second = static_cast<char*>(allocator.allocate(40));
    EXPECT_EQ(second, base + 4);
    char* third = static_cast<char*>(allocator.allocate(16)); // ends exactly at 64
    EXPECT_EQ(third, base + 48);
    void* beyond = allocator.allocate(1); // would pass the consumer's position
    EXPECT_FALSE(allocator.contains(beyond));
    allocator.free(heap);
    allocator.free(second);
    allocator.free(third);
    allocator.free(beyond);
}

TEST(VariableSizeOrderedAllocatorTest, BlockEndingAtTheChunkEndStartsTheNextLap)
{
    SizedAllocator allocator(100, 0);
    void* block = allocator.allocate(96);
    EXPECT_TRUE(allocator.contains(block));
    EXPECT_EQ(allocator.getWriteRegion(), 1u);
    EXPECT_EQ(allocator.getWriteOffset(), 0u);
    allocator.free(block);
    EXPECT_EQ(allocator.allocate(96), block);
}

// Requests larger than a chunk go elsewhere without moving its lap; if they
// moved it, four of them would bring the producer round to the consumer's lap
// and new blocks would overwrite outstanding ones.
TEST(VariableSizeOrderedAllocatorTest, OversizeRequestsLeaveTheChunkAlone)
{
    SizedAllocator allocator(100, 0);
    char* outstanding = static_cast<char*>(allocator.allocate(40));
    std::memset(outstanding, 0xAB, 40);
    for (int i = 0; i < 4; ++i) {
        void* big = allocator.allocate(200);
        EXPECT_FALSE(allocator.contains(big));
        allocator.free(big);
    }
    EXPECT_EQ(allocator.getWriteRegion(), 0u);
    char* next = static_cast<char*>(allocator.allocate(40));
    ASSERT_TRUE(allocator.contains(next));
    EXPECT_GE(next, outstanding + 40);
    allocator.free(outstanding);
    allocator.free(next);
}

TEST(VariableSizeOrderedAllocatorTest, ChainGrowsForLargeRequests)
{
    VariableAllocator allocator(8, 4, 2); // 48 bytes
    EXPECT_EQ(allocator.getChunkSize(), 48u);
    void* big = allocator.allocate(100);
    VariableAllocator* next = allocator.getNextChunk();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getChunkSize(), 208u); // max(2 x 48, 2 x 100 + 8)
    EXPECT_TRUE(next->contains(big));
    allocator.free(big);
}

// The producer thread allocates, fills and hands over blocks through a
// mailbox; the consumer checks each block's content and frees in order. Any
// reuse of a block before it was freed shows up as a wrong fill.
template <class Allocate, class Free>
void runProducerConsumer(Allocate allocate, Free free, uint32_t maxBytes, uint32_t messages)
{
    ConcurrentQueue mailbox("mailbox", 1 << 12);
    std::atomic<uint32_t> corrupted{0};
    SmartPtr<Thread> consumer(new LambdaThread("consumer", Thread::ThreadPriority::Normal, [&] {
        for (uint32_t expected = 0; expected < messages;) {
            void* out;
            if (!mailbox.tryPop(out)) {
                sched_yield();
                continue;
            }
            auto* block = static_cast<uint8_t*>(out);
            uint32_t header;
            std::memcpy(&header, block, 4);
            uint32_t size = header >> 8;
            if ((header & 0xFF) != (expected & 0xFF)) {
                corrupted.fetch_add(1);
            }
            for (uint32_t i = 4; i < size; ++i) {
                if (block[i] != static_cast<uint8_t>(expected)) {
                    corrupted.fetch_add(1);
                    break;
                }
            }
            free(block);
            ++expected;
        }
    }));
    consumer->start();
    std::mt19937 random(42);
    for (uint32_t i = 0; i < messages;) {
        uint32_t burst = 1 + random() % 64;
        for (uint32_t b = 0; b < burst && i < messages; ++b, ++i) {
            uint32_t size = 4 + random() % (maxBytes - 3);
            auto* block = static_cast<uint8_t*>(allocate(size));
            uint32_t header = size << 8 | (i & 0xFF);
            std::memcpy(block, &header, 4);
            std::memset(block + 4, static_cast<int>(i & 0xFF), size - 4);
            mailbox.push(block);
        }
        if (random() % 4 == 0) {
            sched_yield();
        }
    }
    consumer->join();
    EXPECT_EQ(corrupted.load(), 0u);
}

TEST(FixedSizeOrderedAllocatorTest, ProducerAndConsumerThreadsNeverShareALiveBlock)
{
    FixedAllocator allocator(48, 64, 2);
    runProducerConsumer([&](uint32_t) { return allocator.allocate(); }, [&](void* p) { allocator.free(p); }, 48,
                        200000);
}

TEST(VariableSizeOrderedAllocatorTest, ProducerAndConsumerThreadsNeverShareALiveBlock)
{
    VariableAllocator allocator(40, 64, 2);
    runProducerConsumer([&](uint32_t size) { return allocator.allocate(size); }, [&](void* p) { allocator.free(p); },
                        40, 200000);
}

} // namespace
} // namespace base::core
