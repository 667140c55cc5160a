// Hardware-controller events between the MIDI reader and their consumers: the
// configuration's queue waits for its tick, the document's queue drops when it
// stays full, and blocked events go nowhere.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tmo/hardware/HardwareControllerEventRouter.h"

namespace tmo::engine_configuration {
namespace {

HardwareControllerEvent eventNumber(int64_t n, bool documentOnly = false)
{
    HardwareControllerEvent event;
    event.kind = 2;
    event.control = n;
    event.argument = documentOnly ? HardwareControllerEventRouter::documentOnlyBit : 0;
    return event;
}

// The document's side: takes every unread event.
std::vector<int64_t> readAll(HardwareControllerEventQueue& queue)
{
    std::vector<int64_t> seen;
    while (const HardwareControllerEvent* event = queue.peek()) {
        seen.push_back(event->control);
        queue.pop();
    }
    return seen;
}

TEST(HardwareControllerEventRouter, TheEventAfterAFullQueueWaitsForTheTick)
{
    HardwareControllerEventRouter router;
    std::atomic<int> queued{0};
    std::thread reader([&] {
        for (int64_t n = 0; n <= 1024; ++n) {
            router.queue(eventNumber(n));
            queued.fetch_add(1);
        }
    });
    while (queued.load() < 1024) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(queued.load(), 1024) << "the 1025th unread event did not wait";

    std::vector<int64_t> seen;
    while (seen.size() < 1025) {
        router.drain([&](const HardwareControllerEvent& event) { seen.push_back(event.control); });
    }
    reader.join();
    for (int64_t n = 0; n <= 1024; ++n) {
        ASSERT_EQ(seen[n], n);
    }
}

TEST(HardwareControllerEventRouter, BlockedEventsReachNeitherQueue)
{
    HardwareControllerEventRouter router;
    HardwareControllerEventQueue document;
    router.attachDocumentQueue(&document);
    router.setEventsBlocked(true);
    router.queue(eventNumber(1));
    router.queue(eventNumber(2, true));
    EXPECT_EQ(router.drain(nullptr), 0);
    EXPECT_EQ(readAll(document), std::vector<int64_t>{});

    router.setEventsBlocked(false);
    router.queue(eventNumber(3));
    router.queue(eventNumber(4, true));
    EXPECT_EQ(router.drain(nullptr), 1);
    EXPECT_EQ(readAll(document), (std::vector<int64_t>{3, 4}));

    // Only the attached queue is detached.
    HardwareControllerEventQueue other;
    router.detachDocumentQueue(&other);
    router.queue(eventNumber(5, true));
    EXPECT_EQ(readAll(document), std::vector<int64_t>{5});
    router.detachDocumentQueue(&document);
    router.queue(eventNumber(6, true));
    EXPECT_EQ(readAll(document), std::vector<int64_t>{});
}

TEST(HardwareControllerEventRouter, AFullDocumentQueueDropsAndNeverHoldsItsDetach)
{
    HardwareControllerEventRouter router;
    HardwareControllerEventQueue document;
    router.attachDocumentQueue(&document);
    for (int64_t n = 0; n < 1024; ++n) {
        router.queue(eventNumber(n, true));
    }
    // Nobody reads the document's queue (the engine is detached): the next
    // push gives up, and the document's detach waits at most that long.
    std::atomic<bool> pushed{false};
    std::thread reader([&] {
        router.queue(eventNumber(1024, true));
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    router.detachDocumentQueue(&document);
    reader.join();
    EXPECT_TRUE(pushed);
    const std::vector<int64_t> seen = readAll(document);
    EXPECT_EQ(seen.size(), 1024u);
    EXPECT_EQ(seen.back(), 1023);
    EXPECT_EQ(router.drain(nullptr), 0);
}

// The provider's reader and a mapping on a MIDI input thread queue at the
// same time, past the queue's capacity: each event reaches the
// configuration's queue exactly once, and each producer's keep their order.
TEST(HardwareControllerEventRouter, TwoProducersDeliverEveryEventOnce)
{
    HardwareControllerEventRouter router;
    constexpr int64_t perProducer = 3000;
    constexpr int64_t secondBase = 1'000'000;
    std::atomic<int> running{2};
    auto produce = [&](int64_t base) {
        for (int64_t n = 0; n < perProducer; ++n) {
            router.queue(eventNumber(base + n));
        }
        running.fetch_sub(1);
    };
    std::thread first(produce, 0);
    std::thread second(produce, secondBase);
    std::vector<int64_t> seen;
    auto take = [&] { router.drain([&](const HardwareControllerEvent& event) { seen.push_back(event.control); }); };
    while (running.load() > 0) {
        take();
        std::this_thread::yield();
    }
    first.join();
    second.join();
    take();
    std::vector<int64_t> low;
    std::vector<int64_t> high;
    for (int64_t n : seen) {
        (n >= secondBase ? high : low).push_back(n);
    }
    std::vector<int64_t> expectedLow(perProducer);
    std::vector<int64_t> expectedHigh(perProducer);
    for (int64_t n = 0; n < perProducer; ++n) {
        expectedLow[n] = n;
        expectedHigh[n] = secondBase + n;
    }
    EXPECT_EQ(low, expectedLow);
    EXPECT_EQ(high, expectedHigh);
}

} // namespace
} // namespace tmo::engine_configuration
