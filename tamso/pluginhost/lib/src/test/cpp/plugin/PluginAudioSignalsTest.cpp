#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <thread>
#include <vector>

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

TEST(SignalSpin, AWaitUntilADeadlineEndsThereAndCountsItLateWithoutSkippingTheNextWaits)
{
    std::atomic<std::uint32_t> count{0};
    SignalSpin spin(1000);
    const std::int64_t start = signalClockNanos();
    EXPECT_FALSE(spin.waitForChangeUntil(count, 0, start + 200000));
    EXPECT_GE(signalClockNanos(), start + 200000);
    EXPECT_FALSE(spin.waitForChangeUntil(count, 0, start)) << "a deadline already passed";
    EXPECT_EQ(spin.getLateCount(), 2u);
    count.store(1);
    EXPECT_TRUE(spin.waitForChangeUntil(count, 0, start)) << "a moved count, even past the deadline";
    // A late waitForChange skips its next waits; a wait until a deadline still polls.
    std::atomic<std::uint32_t> still{0};
    EXPECT_FALSE(spin.waitForChange(still, 0));
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        still.store(1);
    });
    EXPECT_TRUE(spin.waitForChangeUntil(still, 0, signalClockNanos() + std::int64_t{30} * 1000000000));
    mover.join();
}

constexpr std::int64_t US = 1000;
constexpr std::int64_t PERIOD = 1333 * US;

// Feeds block starts (with the given per-block send offsets from the ideal
// grid) and returns the clock.
BlockClock blocksAt(std::initializer_list<std::int64_t> starts)
{
    BlockClock clock;
    for (std::int64_t start : starts) {
        clock.noteCommand(start);
    }
    return clock;
}

TEST(BlockClock, LearnsThePeriodFromTwoAgreeingIntervalsAndIgnoresTheCommandsOfOneBlock)
{
    const std::int64_t t0 = 1000000 * US;
    BlockClock clock;
    clock.noteCommand(t0);
    EXPECT_EQ(clock.nextDue(), 0) << "one start";
    clock.noteCommand(t0 + PERIOD);
    EXPECT_EQ(clock.nextDue(), 0) << "one interval is no period yet";
    // Three plug-ins of one engine thread, one after another, in the next block.
    clock.noteCommand(t0 + 2 * PERIOD);
    clock.noteCommand(t0 + 2 * PERIOD + 20 * US);
    clock.noteCommand(t0 + 2 * PERIOD + 45 * US);
    clock.noteCommand(t0 + 2 * PERIOD + 45 * US) /* a stamp seen twice */;
    EXPECT_EQ(clock.getPeriod(), PERIOD);
    EXPECT_EQ(clock.nextDue(), t0 + 3 * PERIOD) << "due from the block's first command";
    clock.noteCommand(t0 + 3 * PERIOD);
    EXPECT_EQ(clock.nextDue(), t0 + 4 * PERIOD);
}

// Late starts (the engine woke late) pull the due time up only slowly; an
// early one resets it to where the starts really are.
TEST(BlockClock, TheDueTimeFollowsTheEarliestStartsNotTheLateOnes)
{
    const std::int64_t t0 = 1000000 * US;
    BlockClock clock = blocksAt({t0, t0 + PERIOD, t0 + 2 * PERIOD});
    clock.noteCommand(t0 + 3 * PERIOD + 80 * US);
    EXPECT_GE(clock.nextDue(), t0 + 4 * PERIOD);
    EXPECT_LE(clock.nextDue(), t0 + 4 * PERIOD + 20 * US) << "one late start moves the phase by a fraction";
    clock.noteCommand(t0 + 4 * PERIOD - 30 * US);
    EXPECT_LE(clock.nextDue(), t0 + 5 * PERIOD - 30 * US + 3 * US);
}

// The cases where a wrong prediction would sleep through a block: one that
// comes early, one skipped, a new period, starts that keep coming off the
// grid. None of them may leave a due time that lies a period or more off.
TEST(BlockClock, AnOddBlockKeepsThePeriodAndANewPeriodIsLearnedAgain)
{
    const std::int64_t t0 = 1000000 * US;
    struct Case {
        const char* name;
        std::vector<std::int64_t> starts; // after three blocks at PERIOD from t0
        std::int64_t period;              // expected afterwards, 0 = none known
        std::int64_t due;                 // expected next due, 0 = none
    } cases[] = {
        {"a skipped block re-anchors the phase, the period stays", {t0 + 4 * PERIOD}, PERIOD, t0 + 5 * PERIOD},
        {"one early block, then the grid again", {t0 + 2 * PERIOD + PERIOD / 2, t0 + 3 * PERIOD},
         PERIOD, t0 + 4 * PERIOD},
        {"two skipped blocks in a row: still the period, from the last start",
         {t0 + 4 * PERIOD, t0 + 6 * PERIOD}, PERIOD, t0 + 7 * PERIOD},
        {"starts that keep coming off the grid drop the period",
         {t0 + 2 * PERIOD + 3 * PERIOD / 10, t0 + 2 * PERIOD + 3 * PERIOD / 4, t0 + 3 * PERIOD + 35 * PERIOD / 100,
          t0 + 3 * PERIOD + 7 * PERIOD / 10},
         0, 0},
        {"the period doubles: learned after three equal intervals",
         {t0 + 4 * PERIOD, t0 + 6 * PERIOD, t0 + 8 * PERIOD}, 2 * PERIOD, t0 + 10 * PERIOD},
        {"the period halves", {t0 + 2 * PERIOD + PERIOD / 2, t0 + 3 * PERIOD, t0 + 3 * PERIOD + PERIOD / 2},
         PERIOD / 2, t0 + 4 * PERIOD},
        {"a stamp from before the last start starts over", {t0}, 0, 0},
        {"blocks closer than a sensible period teach none",
         {t0 + 2 * PERIOD + 150 * US, t0 + 2 * PERIOD + 300 * US, t0 + 2 * PERIOD + 450 * US,
          t0 + 2 * PERIOD + 600 * US},
         0, 0},
    };
    for (const Case& c : cases) {
        BlockClock clock = blocksAt({t0, t0 + PERIOD, t0 + 2 * PERIOD});
        ASSERT_EQ(clock.getPeriod(), PERIOD);
        for (std::int64_t start : c.starts) {
            clock.noteCommand(start);
        }
        EXPECT_EQ(clock.getPeriod(), c.period) << c.name;
        EXPECT_EQ(clock.nextDue(), c.due) << c.name;
    }
}

TEST(AnswerTimeAndWakeLead, ExpectTheShortestRecentAnswerAndCoverTheWorstRecentLateness)
{
    AnswerTime answers;
    EXPECT_EQ(answers.get(), 0);
    answers.note(200 * US);
    answers.note(80 * US);
    EXPECT_EQ(answers.get(), 80 * US) << "a shorter answer is expected at once";
    answers.note(880 * US); // one read that included a wake-up
    EXPECT_EQ(answers.get(), 180 * US) << "a longer one raises it by an eighth of the difference";
    answers.note(-5);
    EXPECT_EQ(answers.get(), 180 * US);

    WakeLead lead;
    EXPECT_EQ(lead.get(), WakeLead::MARGIN_NANOS);
    lead.noteLateness(40 * US);
    EXPECT_EQ(lead.get(), 40 * US + WakeLead::MARGIN_NANOS);
    for (int k = 0; k < 200; ++k) {
        lead.noteLateness(5 * US);
    }
    EXPECT_LT(lead.get(), 10 * US + WakeLead::MARGIN_NANOS) << "an old lateness decays";
    lead.noteLateness(10000 * US);
    EXPECT_EQ(lead.get(), WakeLead::MAX_NANOS);
}

// A mirror is read only for the count it was written under; an answer only
// for its own command, never one left from an earlier command whose count
// was the same (2^32 commands ago), and with its sign.
TEST(MirroredCommand, IsReadOnlyUnderItsOwnCountAndItsAnswerOnlyForItsCommand)
{
    PluginAudioSignals signals{};
    MirroredCommand command;
    command.worker = workerSignalTag("12-3", 1);
    command.onPipe = 9;
    command.instanceId = 42;
    command.frames = 64;
    command.realtime = true;
    signals.commands.store(4);
    signals.answerMirror.store(std::uint64_t{5} << 32 | 7u);
    const std::uint32_t count = mirrorAndCountCommand(signals, command, 1234);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(signals.commands.load(), 5u);
    EXPECT_EQ(signals.commandSent.load(), 1234);
    MirroredCommand read;
    ASSERT_TRUE(readMirroredCommand(signals, 5, read));
    EXPECT_EQ(read, command);
    EXPECT_FALSE(readMirroredCommand(signals, 4, read));
    std::int32_t result = 0;
    EXPECT_FALSE(takeMirroredAnswer(signals, 5, result)) << "an old answer under the same count";
    publishMirroredAnswer(signals, 5, -1);
    EXPECT_EQ(signals.answers.load(), 1u);
    ASSERT_TRUE(takeMirroredAnswer(signals, 5, result));
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(takeMirroredAnswer(signals, 6, result));
    // A command counted without a mirror (start, stop) leaves none for its count.
    signals.commands.store(6);
    EXPECT_FALSE(readMirroredCommand(signals, 6, read));

    const struct {
        const char* pipeId;
        std::int32_t worker;
        std::uint64_t tag;
    } tags[] = {
        {"12-0", 0, std::uint64_t{1} << 32},
        {"12-0", 3, std::uint64_t{1} << 32 | 3},
        {"12-41", 0, std::uint64_t{42} << 32},
        {"12-", 0, 0},
        {"", 0, 0},
        {"12-0", -1, 0},
        {"12-12345678901", 0, 0},
    };
    for (const auto& t : tags) {
        EXPECT_EQ(workerSignalTag(t.pipeId, t.worker), t.tag) << t.pipeId << " " << t.worker;
    }
}

// A reader racing the writer never takes fields of two commands for one.
TEST(MirroredCommand, AReaderNeverSeesAMixOfTwoCommands)
{
    PluginAudioSignals signals{};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::uint32_t n = 1; !stop.load(std::memory_order_relaxed); ++n) {
            MirroredCommand command;
            command.worker = n;
            command.onPipe = n;
            command.instanceId = static_cast<std::int32_t>(n);
            command.frames = static_cast<std::int32_t>(n);
            command.inputActive = (n & 1) != 0;
            command.realtime = (n & 1) != 0;
            mirrorAndCountCommand(signals, command, 0);
        }
    });
    std::uint64_t whole = 0;
    std::uint64_t mixed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (whole < 200000 && std::chrono::steady_clock::now() < deadline) {
        const std::uint32_t count = signals.commands.load(std::memory_order_acquire);
        MirroredCommand read;
        if (readMirroredCommand(signals, count, read)) {
            ++whole;
            const bool same = read.worker == count && read.onPipe == count &&
                              read.instanceId == static_cast<std::int32_t>(count) &&
                              read.frames == static_cast<std::int32_t>(count) && read.inputActive == ((count & 1) != 0) &&
                              read.realtime == read.inputActive;
            mixed += same ? 0 : 1;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(whole, 0u);
    EXPECT_EQ(mixed, 0u) << "of " << whole;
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
