#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "plugin/PluginAudioSignals.h"
#include "plugin/PluginAudioThreadContextManager.h"

namespace plugin {
namespace {

TEST(SignalSpin, ReturnsOnceTheCountMovesAndNeverWaitsPastAMovedCount)
{
    std::atomic<std::uint32_t> count{0};
    SignalSpin spin(std::chrono::nanoseconds(std::chrono::seconds(30)).count());
    count.store(1);
    EXPECT_TRUE(spin.waitForChange(count, 0)) << "moved before the wait";
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        count.store(2);
    });
    EXPECT_TRUE(spin.waitForChange(count, 1)) << "moved during the wait";
    mover.join();
    EXPECT_EQ(spin.getLateCount(), 0u);
}

// A wait that came late skips the next ones without polling; a count that
// moved is still seen while skipping; after the skipped waits it polls again.
TEST(SignalSpin, AfterALateWaitSkipsTheNextWaitsThenPollsAgain)
{
    std::atomic<std::uint32_t> count{0};
    SignalSpin spin(1000);
    EXPECT_FALSE(spin.waitForChange(count, 0));
    EXPECT_EQ(spin.getLateCount(), 1u);
    const std::int64_t spun = spin.getSpunNanos();
    EXPECT_GE(spun, 1000);
    count.store(1);
    EXPECT_TRUE(spin.waitForChange(count, 0)) << "a moved count while skipping";
    for (std::uint32_t k = 0; k < SignalSpin::SKIPPED_AFTER_LATE; ++k) {
        EXPECT_FALSE(spin.waitForChange(count, 1)) << k;
    }
    EXPECT_EQ(spin.getSpunNanos(), spun) << "skipped waits do not poll";
    EXPECT_FALSE(spin.waitForChange(count, 1));
    EXPECT_EQ(spin.getLateCount(), 2u);
}

// The counts live past the contexts in the shared block, one pair per
// context, and exist only for the contexts there are.
TEST(PluginAudioSignals, EachContextHasItsOwnCountsAfterTheContexts)
{
    PluginAudioThreadContextManager::initInProcess(3);
    struct Release {
        ~Release() { PluginAudioThreadContextManager::release(); }
    } release;
    std::uint8_t* base = PluginAudioThreadContextManager::getBaseAddress();
    const auto* end = base + 3 * PluginAudioThreadContextManager::CONTEXT_SIZE;
    PluginAudioSignals* first = PluginAudioThreadContextManager::getSignals(0);
    ASSERT_NE(first, nullptr);
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(first), end);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
    EXPECT_EQ(PluginAudioThreadContextManager::getSignals(2), first + 2);
    EXPECT_EQ(PluginAudioThreadContextManager::getSignals(3), nullptr);
    EXPECT_EQ(PluginAudioThreadContextManager::getSignals(-1), nullptr);
    first[2].answers.store(5); // the last pair is inside the block
    EXPECT_EQ(first[2].commands.load(), 0u);
}

} // namespace
} // namespace plugin
