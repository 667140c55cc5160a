// The event atoms' processors on a test engine's context: the clock's three
// modes, the counter's merge and wrap, integer events, the decimal filter's
// comparisons, the gate detector's thresholds and hold, note-to-decimal
// gains and the repeater's repeats.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "support/TestEngine.h"
#include "tmo/event/EventAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::makeProcessor;

// The tests build a processor from lists of port types, connect sources to its inports, run blocks
// of 64 frames and compare the events that come out with values worked out beforehand. Event times
// count from the block's start, so tests that span blocks add the block's first frame to get
// absolute frames. Several processors keep state from block to block, such as a phase, a counter
// or pending repeats. The order of runs within a test therefore matters, and some tests write such
// a field directly to start from a known point.
constexpr std::uint32_t FRAMES = 64;
constexpr std::int32_t CARRIED = engine::kCarriedOver;
// Port types by number. The type does more than match the source: the decimal filter reads note
// triggers or decimals depending on the type its inport is built with.
constexpr engine::PortType MONO = 0, TRIGGERS = 8, DECIMALS = 9, NOTE_TRIGGERS = 14, INTS = 13, INT_VALUES = 25,
                           BOOL_VALUES = 26;

// Event times are in 256ths of a frame: frame 3 is 768, and adding 17 puts an event 17/256 of a
// frame later. Shifting right by 8 goes back to the frame.
std::int32_t at(std::int32_t frame)
{
    return frame * 256;
}

// index must name an event outport, since the cast is unchecked. The next run fills the buffer
// again, so results needed later are copied with times or pairs.
const engine::EventBufferBase* eventsOut(engine::Processor& p, std::uint32_t index)
{
    return static_cast<engine::EventOutport*>(p.getOutport(index))->getBuffer();
}

std::vector<std::int32_t> times(const engine::EventBufferBase* b)
{
    std::vector<std::int32_t> out;
    for (std::uint32_t i = 0; i < b->count; ++i) {
        out.push_back(b->timeAt(i));
    }
    return out;
}

// E has to match the events the buffer holds. V is the type to compare in, for example bool for
// flags. Times are kept as they are, including the carried-over mark.
template <class E, class V>
std::vector<std::pair<std::int32_t, V>> pairs(const engine::EventBufferBase* b)
{
    std::vector<std::pair<std::int32_t, V>> out;
    for (std::uint32_t i = 0; i < b->count; ++i) {
        out.emplace_back(b->timeAt(i), V(b->event<E>(i).value));
    }
    return out;
}

class EventAtomProcessorsTest : public ::testing::Test {
protected:
    engine::Context& context() { return *engine.context(); }
    // Calls whatever routine processFunc holds at that moment; one call is one block.
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }

    engine::test::TestEngine engine{48000, FRAMES};
    double tempo = 120.0;
};

// A clock with its rate and sync connected and its last two inports left open. The rate is read in
// two ways: in hertz when running free, and as a period in units of four beats when synced, where
// 0.25 is one beat and a smaller rate is faster.
struct Clock {
    Clock() : p(makeProcessor<ClockAtomProcessor>({MONO, BOOL_VALUES, BOOL_VALUES, BOOL_VALUES}, {TRIGGERS}))
    {
        p->connectInport(0, &rate.port);
        p->connectInport(1, &sync.port);
    }
    test::MadeProcessor<ClockAtomProcessor> p;
    AudioSource rate{FRAMES};
    EventSource<engine::BoolEvent> sync{BOOL_VALUES};
};

TEST_F(EventAtomProcessorsTest, TheSyncedClockTriggersOncePerPeriodOfTheBeatPosition)
{
    Clock clock;
    clock.rate.constant(0.25f); // one trigger a beat
    clock.sync.set({{CARRIED, true}});
    context().tempo = &tempo;
    context().advancing = true;
    // Beat 0.99 at frame 0, a beat every 24,000 frames.
    std::vector<std::int64_t> table(FRAMES);
    // The table is local to this test, so the context's pointer to it is cleared at the end.
    context().beatTimeTable = table.data();
    // Rounded down to 178,956 a frame, so a beat lasts a fraction more than 24,000 frames. The
    // checks below work from this value and not from 24,000.
    const std::int64_t perFrame = (std::int64_t(1) << 32) / 24000;
    const std::int64_t start = std::int64_t(0.99 * 4294967296.0);
    std::vector<std::int64_t> triggerFrames;
    // 1500 * 64 = 96,000 frames, about four beats: from 0.99 to just under 4.99. Beats 1 to 4
    // begin on the way, which with the trigger at frame 0 makes five.
    for (std::int64_t block = 0; block < 1500; ++block) {
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            table[i] = start + (block * FRAMES + i) * perFrame;
        }
        run(*clock.p);
        for (std::int32_t t : times(eventsOut(*clock.p, 0))) {
            triggerFrames.push_back(block * FRAMES + (t >> 8));
        }
    }
    // The first frame triggers (its period was never emitted), then the
    // first frame inside each new beat.
    ASSERT_EQ(triggerFrames.size(), 5u);
    EXPECT_EQ(triggerFrames[0], 0);
    // Trigger k has to be at or past beat k while the frame before it is still short of that beat,
    // which pins it to one frame. For k = 1 that is about 240 frames in, a hundredth of a beat.
    for (std::size_t k = 1; k < triggerFrames.size(); ++k) {
        const std::int64_t frame = triggerFrames[k];
        EXPECT_GE(start + frame * perFrame, std::int64_t(k) << 32) << k;
        EXPECT_LT(start + (frame - 1) * perFrame, std::int64_t(k) << 32) << k;
    }
    // Restarting within the period that triggered last emits nothing.
    run(*clock.p);
    // The table still holds the last block's positions, so the beat position goes back by one
    // block without leaving beat 4.
    EXPECT_EQ(eventsOut(*clock.p, 0)->count, 0u);
    context().beatTimeTable = nullptr;
}

TEST_F(EventAtomProcessorsTest, TheStoppedSyncedClockRunsAtTheTempoAndTheFreeClockAtItsRate)
{
    context().tempo = &tempo;
    // With the transport stopped no beat position moves, so the synced clock has to count by the
    // tempo: 120 beats a minute at 48,000 hertz gives 24,000 frames a beat.
    context().advancing = false;
    Clock synced;
    synced.rate.constant(0.25f);
    synced.sync.set({{CARRIED, true}});
    // This clock's sync source is given no events, which leaves it running free: 48,000 / 4 =
    // 12,000 frames between triggers.
    Clock free;
    free.rate.constant(4.0f); // hertz
    std::vector<std::int64_t> syncedAt, freeAt;
    for (std::int64_t block = 0; block < 2000; ++block) {
        run(*synced.p);
        run(*free.p);
        for (std::int32_t t : times(eventsOut(*synced.p, 0))) {
            syncedAt.push_back(block * FRAMES + (t >> 8));
        }
        for (std::int32_t t : times(eventsOut(*free.p, 0))) {
            freeAt.push_back(block * FRAMES + (t >> 8));
        }
    }
    // 2000 blocks are 128,000 frames, room for five periods of 24,000 and ten of 12,000.
    ASSERT_GE(syncedAt.size(), 4u);
    for (std::size_t k = 1; k < syncedAt.size(); ++k) {
        // Triggers are compared by whole frame, so a gap may be one frame off the exact period.
        EXPECT_NEAR(double(syncedAt[k] - syncedAt[k - 1]), 24000.0, 1.0) << k;
    }
    ASSERT_GE(freeAt.size(), 8u);
    for (std::size_t k = 1; k < freeAt.size(); ++k) {
        EXPECT_NEAR(double(freeAt[k] - freeAt[k - 1]), 12000.0, 1.0) << k;
    }
}

TEST_F(EventAtomProcessorsTest, ASyncChangeRestartsThePhaseAndNoRateOrANaNStandsStill)
{
    context().tempo = &tempo;
    Clock clock;
    clock.rate.constant(0.25f);
    // A phase the restart has to wipe out; without a restart the block would end near 0.753.
    clock.p->phase = 0.75;
    clock.sync.set({{at(10), true}}); // switched within the block
    run(*clock.p);
    // The phase ends at a full block's worth, 64 / 24,000, so the restart counts from the block's
    // start and not from frame 10, where the switch lies.
    EXPECT_NEAR(clock.p->phase, FRAMES / 24000.0, 1e-9);
    clock.rate.constant(0.0f);
    clock.sync.set({{CARRIED, true}});
    const double phase = clock.p->phase;
    // Sync was on already, so nothing restarts here, and a rate of 0 must neither move the phase
    // nor trigger.
    run(*clock.p);
    EXPECT_EQ(eventsOut(*clock.p, 0)->count, 0u);
    EXPECT_EQ(clock.p->phase, phase);
    // Free running with a NaN rate: the phase keeps its value instead of
    // turning NaN for good.
    clock.sync.set({{CARRIED, false}});
    clock.rate.constant(std::numeric_limits<float>::quiet_NaN());
    run(*clock.p);
    // Sync goes from on to off in this block, yet the old phase is expected: with a NaN rate the
    // restart is left out too.
    EXPECT_EQ(clock.p->phase, phase);
    // A tiny positive rate while stopped gives at most one trigger a frame.
    clock.sync.set({{CARRIED, true}});
    clock.rate.constant(1e-30f);
    run(*clock.p);
    EXPECT_LE(eventsOut(*clock.p, 0)->count, FRAMES);
}

TEST_F(EventAtomProcessorsTest, TheCounterMergesSetsAndAddsInTimeOrderAndWrapsOnceAbove15)
{
    auto p = makeProcessor<IntCounterProcessor>({INTS, INTS}, {INTS});
    EventSource<engine::IntEvent> sets{INTS}, adds{INTS};
    p->connectInport(0, &sets.port);
    p->connectInport(1, &adds.port);
    std::vector<engine::IntEvent> sixteen;
    // The counter starts at 0, so adding 1 in each of 16 frames gives 1 to 15 and then 0, as 15 +
    // 1 = 16 loses 16.
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back({at(i), 1});
    }
    adds.set(sixteen);
    run(*p);
    std::vector<std::pair<std::int32_t, int>> expected;
    for (int i = 0; i < 16; ++i) {
        expected.emplace_back(at(i), (i + 1) % 16);
    }
    EXPECT_EQ((pairs<engine::IntEvent, int>(eventsOut(*p, 0))), expected);

    struct Case {
        int start;
        std::vector<engine::IntEvent> sets, adds;
        std::vector<std::pair<std::int32_t, int>> out;
    };
    // A result above 15 loses 16 once: 10 + 20 = 30 becomes 14, and a set of 40 becomes 24.
    // Results below 0 stay, so 1 - 3 gives -2. Each set or add has its own output event, even when
    // two share a time.
    const Case cases[] = {
        {10, {}, {{0, 20}}, {{0, 14}}},                      // one wrap by 16
        {0, {{0, 20}}, {}, {{0, 4}}},                        // a set wraps too
        {1, {}, {{0, -3}}, {{0, -2}}},                       // no wrap below
        {3, {{at(5), 7}}, {{at(5), 2}}, {{at(5), 5}, {at(5), 7}}}, // the add first at equal times
        {0, {{at(1), 40}}, {}, {{at(1), 24}}},              // more than one range above stays above
    };
    for (const Case& c : cases) {
        // Overwrites the result the previous case left in the counter, so the cases do not depend
        // on each other.
        p->counter = c.start;
        sets.set(c.sets);
        adds.set(c.adds);
        run(*p);
        EXPECT_EQ((pairs<engine::IntEvent, int>(eventsOut(*p, 0))), c.out) << c.start;
    }
    // An unconnected inport counts as empty.
    auto setsOnly = makeProcessor<IntCounterProcessor>({INTS, INTS}, {INTS});
    setsOnly->connectInport(0, &sets.port);
    sets.set({{at(2), 3}});
    run(*setsOnly);
    EXPECT_EQ((pairs<engine::IntEvent, int>(eventsOut(*setsOnly, 0))),
              (std::vector<std::pair<std::int32_t, int>>{{at(2), 3}}));
}

TEST_F(EventAtomProcessorsTest, IntegerEventsPassUnchangedAndTheEventValueIsKept)
{
    auto p = makeProcessor<IntEventProcessor>({INTS}, {INTS});
    EventSource<engine::IntEvent> in{INTS};
    p->connectInport(0, &in.port);
    // A carried-over event, a time within a frame and a value far above the counter's range, none
    // of which may be rounded or limited.
    in.set({{CARRIED, 4}, {at(3) + 17, -9}, {at(40), 100000}});
    run(*p);
    EXPECT_EQ((pairs<engine::IntEvent, int>(eventsOut(*p, 0))),
              (std::vector<std::pair<std::int32_t, int>>{{CARRIED, 4}, {at(3) + 17, -9}, {at(40), 100000}}));
    engine::Arguments args;
    args.addInt(42);
    p->processMessage(0, &args);
    // The message alone stores the value; no block runs in between.
    EXPECT_EQ(p->eventValue, 42);
}

TEST_F(EventAtomProcessorsTest, TheFilterComparesEachValueWithItsThresholdAndTakesChangesAtOnce)
{
    auto notes = makeProcessor<DecimalEventFilterAtomProcessor>({NOTE_TRIGGERS}, {DECIMALS});
    EventSource<engine::NoteTriggerEvent> triggers{NOTE_TRIGGERS};
    notes->connectInport(0, &triggers.port);
    // A note trigger is compared as 1 for a note-on and 0 for a note-off. Under the starting rule,
    // above 0.5, the note-on alone passes.
    triggers.set({{at(1), 1, 60, 100, 0}, {at(2), 0, 60, 0, 0}});
    run(*notes);
    EXPECT_EQ((pairs<engine::FloatEvent, float>(eventsOut(*notes, 0))),
              (std::vector<std::pair<std::int32_t, float>>{{at(1), 1.0f}}));
    engine::Arguments equal;
    equal.addInt(0);
    engine::Arguments zero;
    zero.addDouble(0.0);
    // Equal to 0 picks the other event of the same, unchanged buffer, which shows that both
    // messages reach a processor that has already run.
    notes->processMessage(DecimalEventFilterAtomProcessor::kComparisonMessage, &equal);
    notes->processMessage(DecimalEventFilterAtomProcessor::kThresholdMessage, &zero);
    run(*notes);
    EXPECT_EQ((pairs<engine::FloatEvent, float>(eventsOut(*notes, 0))),
              (std::vector<std::pair<std::int32_t, float>>{{at(2), 0.0f}}));

    // Every comparison over values below, at and above the threshold and a
    // NaN: 6 to 9 are the negated forms of 1 to 4, and a NaN passes only
    // the comparisons that hold for "unordered".
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One digit each for 0.25, 0.5, 0.75 and the NaN. Row 2, less than, is 1001: 0.25 passes and
    // so does the NaN. The NaN also passes row 0, equal, but not row 5, not equal, which is the
    // reverse of what the C++ operators give.
    const char* expected[10] = {"0101", "0010", "1001", "0110", "1101", "1010", "1101", "0110", "1001", "0010"};
    DecimalEventFilterAtomProcessor& f = *notes;
    f.threshold = 0.5;
    for (int c = 0; c < 10; ++c) {
        f.comparison = c;
        std::string got;
        for (double x : {0.25, 0.5, 0.75, nan}) {
            got += f.compare(x) ? '1' : '0';
        }
        EXPECT_EQ(got, expected[c]) << c;
    }
    // 10 is one past the last comparison, and an unknown number must not let a value through.
    f.comparison = 10;
    EXPECT_FALSE(f.compare(0.5));

    // Built with a decimal inport this time and left at the starting rule: 0.5 itself is not above
    // 0.5, and 0.9 keeps its time within the frame.
    auto decimals = makeProcessor<DecimalEventFilterAtomProcessor>({DECIMALS}, {DECIMALS});
    EventSource<engine::FloatEvent> values{DECIMALS};
    decimals->connectInport(0, &values.port);
    values.set({{at(0), 0.2f}, {at(1) + 3, 0.9f}, {at(2), 0.5f}});
    run(*decimals);
    EXPECT_EQ((pairs<engine::FloatEvent, float>(eventsOut(*decimals, 0))),
              (std::vector<std::pair<std::int32_t, float>>{{at(1) + 3, 0.9f}}));
}

// Inport 0 takes the signal, and inports 1 to 3 the opening threshold, the closing threshold and
// the hold in seconds; controls is indexed by inport number. The connections are made in the body,
// when signal and controls already exist although they are declared after p.
struct GateDetector {
    GateDetector(float open, float close, float holdSeconds)
        : p(makeProcessor<GateDetectorAtomProcessor>({MONO, MONO, MONO, MONO}, {BOOL_VALUES}))
    {
        p->connectInport(0, &signal.port);
        for (int i = 1; i < 4; ++i) {
            p->connectInport(i, &controls[i].port);
        }
        controls[1].constant(open);
        controls[2].constant(close);
        controls[3].constant(holdSeconds);
    }
    test::MadeProcessor<GateDetectorAtomProcessor> p;
    AudioSource signal{FRAMES};
    AudioSource controls[4] = {AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES), AudioSource(FRAMES)};
};

TEST_F(EventAtomProcessorsTest, TheGateOpensAboveTheOpenThresholdAndClosesAfterItsHoldBelowTheClose)
{
    using Flags = std::vector<std::pair<std::int32_t, bool>>;
    GateDetector plain(0.5f, 0.1f, 0.0f);
    // Exactly at the threshold does not open; -0.6 does (magnitude).
    plain.signal.frames([](std::uint32_t i) { return i < 3 ? 0.5f : i < 10 ? -0.6f : i < 20 ? 0.3f : 0.05f; });
    plain.p->process(engine.context());
    // The first event gives the state at the block's start. Frames 10 to 19, at 0.3, lie between
    // the thresholds and keep the gate open; 0.05 from frame 20 is below 0.1 and, with no hold,
    // closes it there.
    EXPECT_EQ((pairs<engine::BoolEvent, bool>(eventsOut(*plain.p, 0))), (Flags{{CARRIED, false}, {at(3), true}, {at(20), false}}));
    plain.signal.constant(0.0f);
    plain.p->process(engine.context());
    // The closed state carries into the next block, which reports it once and has no change to
    // add.
    EXPECT_EQ((pairs<engine::BoolEvent, bool>(eventsOut(*plain.p, 0))), (Flags{{CARRIED, false}}));

    // A hold of 10.5 frames closes the gate on the tenth low frame. The half keeps the float
    // product away from a whole number, where rounding could shift the count.
    GateDetector held(0.5f, 0.1f, 10.5f / 48000.0f);
    // Below the close threshold from frame 10; frames 14 to 16 lie between
    // the thresholds and pause the count.
    held.signal.frames([](std::uint32_t i) { return i < 10 ? 0.9f : (i >= 14 && i < 17) ? 0.2f : 0.0f; });
    held.p->process(engine.context());
    // Frames 10 to 13 are four low ones and 17 to 22 six more, so the tenth is 22. A count that
    // began again after the pause would close at 26.
    EXPECT_EQ((pairs<engine::BoolEvent, bool>(eventsOut(*held.p, 0))), (Flags{{CARRIED, false}, {0, true}, {at(22), false}}));
}

TEST_F(EventAtomProcessorsTest, NoteOnsBecomeAVelocityGainAndATrigger)
{
    auto p = makeProcessor<NoteEventToDecimalEventAtomProcessor>({NOTE_TRIGGERS, MONO}, {DECIMALS, DECIMALS});
    EventSource<engine::NoteTriggerEvent> notes{NOTE_TRIGGERS};
    AudioSource range{FRAMES};
    range.constant(24.0f);
    p->connectInport(0, &notes.port);
    p->connectInport(1, &range.port);
    // The last note has velocity 0 but is marked as a note-on, so it counts as one; the note-off
    // gives nothing on either outport.
    notes.set({{at(1), 1, 60, 127, 0}, {at(2), 0, 60, 0, 0}, {at(5), 1, 62, 0, 0}});
    run(*p);
    const auto gains = pairs<engine::FloatEvent, float>(eventsOut(*p, 0));
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0].first, at(1));
    EXPECT_FLOAT_EQ(gains[0].second, 1.0f);
    EXPECT_EQ(gains[1].first, at(5));
    // Velocity 0 lands at the bottom of the 24 decibels set on the range inport: 10^(-24/20) is
    // about 0.063. Velocity 127 is the top, a gain of 1.
    EXPECT_NEAR(gains[1].second, std::pow(10.0, -24.0 / 20.0), 1e-6);
    EXPECT_EQ((pairs<engine::FloatEvent, float>(eventsOut(*p, 1))),
              (std::vector<std::pair<std::int32_t, float>>{{at(1), 1.0f}, {at(5), 1.0f}}));
}

TEST_F(EventAtomProcessorsTest, TheRepeaterRepeatsEachEventAtItsIntervalUntilTheNextOne)
{
    auto p = makeProcessor<EventRepeaterAtomProcessor>({DECIMALS, MONO, MONO}, {DECIMALS});
    EventSource<engine::FloatEvent> in{DECIMALS};
    AudioSource interval{FRAMES}, duration{FRAMES};
    p->connectInport(0, &in.port);
    p->connectInport(1, &interval.port);
    p->connectInport(2, &duration.port);
    interval.constant(0.25f);
    duration.constant(1.0f);
    // Feeds one event in block 0 and, if replaceAt names a later block, another one there; -1
    // matches no block. The source is emptied in the other blocks so that they bring no new event.
    // Returned frames count from the start of this call.
    const auto collect = [&](std::int64_t blocks, std::int64_t replaceAt) {
        std::vector<std::pair<std::int64_t, float>> out;
        for (std::int64_t b = 0; b < blocks; ++b) {
            if (b == 0) {
                in.set({{at(4), 0.7f}});
            } else if (b == replaceAt) {
                in.set({{at(0), 0.3f}});
            } else {
                in.set({});
            }
            run(*p);
            for (const auto& [t, v] : pairs<engine::FloatEvent, float>(eventsOut(*p, 0))) {
                out.emplace_back(b * FRAMES + (t >> 8), v);
            }
        }
        return out;
    };
    // 0.25 seconds are 12,000 frames. The duration of one second ends the repeats before 4 +
    // 48,000, which the 64,000 frames run here would have shown.
    EXPECT_EQ(collect(1000, -1), (std::vector<std::pair<std::int64_t, float>>{
                                     {4, 0.7f}, {12004, 0.7f}, {24004, 0.7f}, {36004, 0.7f}}));
    // A new event within the second replaces the repeats still pending.
    p->deactivate();
    // Block 200 starts at frame 12,800. The 0.7 due at 24,004 must not come, and 0.3 gets a full
    // second of its own: a fifth one at 60,800 would be too late.
    EXPECT_EQ(collect(1000, 200), (std::vector<std::pair<std::int64_t, float>>{
                                      {4, 0.7f}, {12004, 0.7f}, {12800, 0.3f}, {24800, 0.3f}, {36800, 0.3f}, {48800, 0.3f}}));
    // An interval of 0: each event once.
    p->deactivate();
    interval.constant(0.0f);
    // 400 blocks are 25,600 frames, long enough for two repeats at the earlier interval to show
    // up.
    EXPECT_EQ(collect(400, -1), (std::vector<std::pair<std::int64_t, float>>{{4, 0.7f}}));
}

} // namespace
} // namespace tmo::common_atoms
