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
    event.argument = documentOnly ? HardwareControllerEvent::documentOnlyBit : 0;
    return event;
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
    EXPECT_EQ(router.configurationQueue().unread(), 1024u);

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
    EXPECT_EQ(router.configurationQueue().unread(), 0u);
    EXPECT_EQ(document.unread(), 0u);

    router.setEventsBlocked(false);
    router.queue(eventNumber(3));
    router.queue(eventNumber(4, true));
    EXPECT_EQ(router.configurationQueue().unread(), 1u);
    EXPECT_EQ(document.unread(), 2u);
    router.detachDocumentQueue();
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
    const auto before = std::chrono::steady_clock::now();
    router.detachDocumentQueue();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    reader.join();
    EXPECT_TRUE(pushed);
    EXPECT_EQ(document.unread(), 1024u);
    EXPECT_EQ(router.configurationQueue().unread(), 0u);

    // Detached: events for the document only go nowhere.
    router.queue(eventNumber(2000, true));
    EXPECT_EQ(document.unread(), 1024u);
}

} // namespace
} // namespace tmo::engine_configuration
