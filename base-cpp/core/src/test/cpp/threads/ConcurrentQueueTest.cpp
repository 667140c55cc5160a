#include "base/core/ConcurrentQueue.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <vector>

namespace base::core {
namespace {

void* token(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

TEST(ConcurrentQueueTest, CapacityIsAPowerOfTwoOfAtLeast1024)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1024}, {1000, 1024}, {1024, 1024}, {1025, 2048}, {4096, 4096}};
    for (auto [requested, expected] : cases) {
        EXPECT_EQ(ConcurrentQueue("q", requested).getCapacity(), expected) << requested;
    }
}

TEST(ConcurrentQueueTest, PopsInPushOrderAcrossLapsAndLeavesOutUntouchedWhenEmpty)
{
    ConcurrentQueue queue("q", 1024);
    void* out = token(0xdead);
    EXPECT_FALSE(queue.tryPop(out));
    EXPECT_EQ(out, token(0xdead));
    uintptr_t next = 1;
    uintptr_t expected = 1;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 700; ++i) {
            queue.push(token(next++));
        }
        for (int i = 0; i < 700; ++i) {
            ASSERT_TRUE(queue.tryPop(out));
            ASSERT_EQ(out, token(expected++));
        }
    }
    EXPECT_FALSE(queue.tryPop(out));
}

TEST(ConcurrentQueueTest, FullQueueReportsOverflowOnceAndWaitsForAConsumer)
{
    ConcurrentQueue queue("jobs", 1024);
    for (uintptr_t i = 1; i <= 1024; ++i) {
        queue.push(token(i));
    }
    EXPECT_FALSE(queue.tryPush(token(5000)));

    testing::internal::CaptureStderr();
    for (uintptr_t extra = 5000; extra < 5002; ++extra) {
        SmartPtr<Thread> pusher(
            new LambdaThread("pusher", Thread::ThreadPriority::Normal, [&] { queue.push(token(extra)); }));
        pusher->start();
        while (!queue.wasOverflowReported()) {
            sched_yield();
        }
        void* out = nullptr;
        ASSERT_TRUE(queue.tryPop(out));
        pusher->join();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Queue jobs overflow (capacity = 1024)\n");
    EXPECT_EQ(queue.size(), 1024u);
}

// Producers and consumers hammer a small ring so that it wraps and fills over
// and over; every pointer must come out exactly once, and each consumer sees
// each producer's pointers in the order they were pushed.
TEST(ConcurrentQueueTest, ManyProducersAndConsumersDeliverEveryPointerExactlyOnce)
{
    constexpr int producers = 4;
    constexpr int consumers = 4;
    constexpr uintptr_t perProducer = 40000;
    ConcurrentQueue queue("stress", 1024);
    std::vector<std::atomic<uint8_t>> seen(producers * perProducer);
    std::atomic<uintptr_t> received{0};
    std::atomic<bool> orderBroken{false};

    std::vector<SmartPtr<Thread>> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back(new LambdaThread("producer", Thread::ThreadPriority::Normal, [&, p] {
            for (uintptr_t i = 0; i < perProducer; ++i) {
                queue.push(token((uintptr_t(p) << 32 | i) + 1));
            }
        }));
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back(new LambdaThread("consumer", Thread::ThreadPriority::Normal, [&] {
            std::vector<int64_t> last(producers, -1);
            while (received.load() < producers * perProducer) {
                void* out;
                if (!queue.tryPop(out)) {
                    sched_yield();
                    continue;
                }
                uintptr_t value = reinterpret_cast<uintptr_t>(out) - 1;
                int p = static_cast<int>(value >> 32);
                int64_t i = static_cast<int64_t>(value & 0xFFFFFFFF);
                if (i <= last[p]) {
                    orderBroken.store(true);
                }
                last[p] = i;
                seen[p * perProducer + i].fetch_add(1);
                received.fetch_add(1);
            }
        }));
    }
    for (auto& thread : threads) {
        thread->start();
    }
    for (auto& thread : threads) {
        thread->join();
    }
    EXPECT_FALSE(orderBroken.load());
    size_t wrong = 0;
    for (auto& count : seen) {
        wrong += count.load() != 1 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    void* out;
    EXPECT_FALSE(queue.tryPop(out));
}

} // namespace
} // namespace base::core
