// Hardware-controller events between the MIDI reader and their consumers: the
// configuration's queue waits for its tick, the document's queue drops when it
// stays full, and blocked events go nowhere.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tmo/engine_configuration/HardwareControllerEventRouter.h"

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

} // namespace
} // namespace tmo::engine_configuration
