// Delaying note and bool streams by whole samples, and merging note streams: where each event lands, and that
// nothing is lost when more events are pending than the ring holds.

#include "engine/processor/GenericPdcDelayProcessor.h"
#include "engine/processor/NoteMergeProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"

#include "support/PortFixtures.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace engine::test {
namespace {

using NoteDelay = GenericPdcDelayProcessor<NoteEvent, EventOutport>;
using BoolDelay = GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;

// Feeds hand-built note and bool events through a delay or a merge, one block per call, and
// compares where they come out. Times count 256 units per sample from the start of the block, so
// an event whose delayed time falls beyond the block stays pending in the processor and leaves in
// a later call. Before each further call the test refills or empties the source, or the same
// events would enter again. The delay's output is read with resolveEvents, because at zero delay
// the outport hands on the source's own buffer.
NoteEvent note(std::int32_t type, std::int32_t key, time_fx1616 time, std::int32_t channel = 0) {
    NoteEvent e{};
    e.time = time;
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = 0.5f;
    return e;
}

Context block(std::uint32_t frames) {
    Context context;
    context.chunkLength = frames;
    return context;
}

// (time in samples, key) of every event at the delay's outport.
std::vector<std::pair<std::int32_t, std::int32_t>> outputOf(NoteDelay& delay) {
    std::vector<std::pair<std::int32_t, std::int32_t>> result;
    const EventBufferBase* events = static_cast<EventOutport*>(delay.getOutport(0))->resolveEvents();
    // A null result counts as no events. The shift drops the fraction, so a time of 150.5 samples
    // reads as 150.
    for (std::uint32_t i = 0; events != nullptr && i < events->count; ++i)
        result.emplace_back(events->event<NoteEvent>(i).time >> 8, events->event<NoteEvent>(i).key);
    return result;
}

using Landing = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(GenericPdcDelayProcessor, LandsEachNoteOnAWholeSampleDelayLater) {
    struct Case {
        std::int32_t delay;
        std::uint32_t frames;
        time_fx1616 time;
        std::int32_t block; // the block it comes out in, counted from the one it came in
        std::int32_t at;
    };
    // In the second case 450 + 100 = 550, which is 38 into the next block of 512. In the third 10
    // + 1000 = 1010 = 3 x 256 + 242, so blocks 0 to 2 give nothing and block 3 has the note at
    // 242.
    const Case cases[] = {
        {100, 512, 50 * 256 + 128, 0, 150},
        {100, 512, 450 * 256, 1, 38},
        {1000, 256, 10 * 256, 3, 242},
    };
    for (const Case& c : cases) {
        EventSource source(port_type::kNoteEvents);
        NoteDelay delay;
        delay.setEnabled(true);
        delay.setDelayTime(c.delay);
        delay.connectInport(0, source.port.get());
        const Context context = block(c.frames);
        source.send({note(NoteEvent::noteOn, 60, c.time)});
        for (std::int32_t b = 0; b <= c.block; ++b) {
            delay.processFunc.call(&context);
            const Landing expected = b == c.block ? Landing{{c.at, 60}} : Landing{};
            EXPECT_EQ(outputOf(delay), expected) << c.delay << " block " << b;
            // Empties the source so that the note goes in once. The event type is written out
            // because an empty list gives nothing to deduce it from.
            source.send<NoteEvent>({});
        }
    }
}

TEST(GenericPdcDelayProcessor, PassesThroughAtZeroAndGivesOverdueNotesOutAtOnce) {
    EventSource source(port_type::kNoteEvents);
    NoteDelay delay;
    delay.setEnabled(true);
    delay.connectInport(0, source.port.get());
    EXPECT_TRUE(delay.processFunc.isEmpty());
    // Equal pointers show that nothing is copied at zero delay, which is why there is no function
    // to run either.
    EXPECT_EQ(static_cast<EventOutport*>(delay.getOutport(0))->resolveEvents(), &source.events());

    delay.setDelayTime(1000);
    const Context context = block(256);
    source.send({note(NoteEvent::noteOn, 60, 10 * 256), note(NoteEvent::noteOn, 61, 10 * 256)});
    delay.processFunc.call(&context);
    EXPECT_TRUE(outputOf(delay).empty());
    // Both notes came in at sample 10 and are now due at 20 of a block that is already over, so
    // they leave at 0 of the next one, in the order they came.
    delay.setDelayTime(10);
    source.send<NoteEvent>({});
    delay.processFunc.call(&context);
    EXPECT_EQ(outputOf(delay), (Landing{{0, 60}, {0, 61}}));
    EXPECT_FALSE(delay.hasPendingEvents());

    source.send({note(NoteEvent::noteOn, 62, 5 * 256)});
    delay.setDelayTime(0);
    EXPECT_EQ(static_cast<EventOutport*>(delay.getOutport(0))->resolveEvents(), &source.events());
}

TEST(GenericPdcDelayProcessor, AFullRingGivesOutItsOldestEventRatherThanLosingIt) {
    EventSource source(port_type::kNoteEvents);
    NoteDelay delay;
    delay.setEnabled(true);
    // Sixteen blocks cover 4,096 samples, far less than this delay, so whatever comes out was
    // pushed out by the full ring and was not yet due.
    delay.setDelayTime(100000);
    delay.connectInport(0, source.port.get());
    const Context context = block(256);
    // 20,000 notes in 16 blocks, all still far from due: past 16,383 the oldest leave at time 0.
    std::int32_t sent = 0;
    std::int32_t givenOut = 0;
    std::int32_t nextOut = 0;
    for (int b = 0; b < 16; ++b) {
        source.events().clear();
        for (int i = 0; i < 1250; ++i)
            source.events().append(note(NoteEvent::noteOn, (sent++) & 127, 0));
        delay.processFunc.call(&context);
        for (auto [time, key] : outputOf(delay)) {
            EXPECT_EQ(time, 0);
            // Keys repeat every 128 notes; counting the same way on the output side shows that the
            // notes leave oldest first.
            EXPECT_EQ(key, (nextOut++) & 127);
            ++givenOut;
        }
    }
    // After 13 blocks 16,250 notes are pending and none has left. Block 14 pushes out 17,500 -
    // 16,383 = 1,117 and the last two 1,250 each, 3,617 in all.
    EXPECT_EQ(givenOut, 20000 - 16383);
    EXPECT_TRUE(delay.hasPendingEvents());
}

TEST(GenericPdcDelayProcessor, ABoolValueDelayPassesItsFirstValueAtOnceAndKeepsTheValueInForce) {
    EventSource source(port_type::kBoolValues);
    BoolDelay delay;
    delay.setEnabled(true);
    delay.setDelayTime(100);
    delay.connectInport(0, source.port.get());
    const Context context = block(64);
    auto values = [&] {
        std::vector<std::pair<std::int32_t, bool>> result;
        const EventBufferBase* events = static_cast<EventOutport*>(delay.getOutport(0))->resolveEvents();
        for (std::uint32_t i = 0; i < events->count; ++i)
            result.emplace_back(events->event<BoolEvent>(i).time, events->event<BoolEvent>(i).value);
        return result;
    };
    source.send({BoolEvent{kCarriedOver, true}});
    delay.processFunc.call(&context);
    // The first value is not held back for 100 samples but comes out at time 0, so the outport has
    // a value in force from the first block on.
    EXPECT_EQ(values(), (std::vector<std::pair<std::int32_t, bool>>{{0, true}}));

    source.send({BoolEvent{kCarriedOver, true}, BoolEvent{10 * 256, false}});
    delay.processFunc.call(&context);
    EXPECT_EQ(values(), (std::vector<std::pair<std::int32_t, bool>>{{kCarriedOver, true}}));
    // The input already carries false, but the output keeps true in force until the delayed change
    // is due.
    source.send({BoolEvent{kCarriedOver, false}});
    delay.processFunc.call(&context);
    // 10 + 100 = 110 = 64 + 46.
    EXPECT_EQ(values(), (std::vector<std::pair<std::int32_t, bool>>{{kCarriedOver, true}, {46 * 256, false}}));
}

TEST(NoteMergeProcessor, MergesByTimeWithNoteOffsFirstAndRetriggersHeldKeys) {
    PortLayout layout;
    layout.inportTypes = {port_type::kNoteEvents, port_type::kNoteEvents, port_type::kNoteEvents};
    layout.outportTypes = {port_type::kNoteEvents};
    NoteMergeProcessor<NoteEvent> merge(&layout, nullptr);
    EventSource a(port_type::kNoteEvents);
    EventSource b(port_type::kNoteEvents);
    merge.connectInport(0, a.port.get());
    merge.connectInport(1, b.port.get());
    // The third inport is left unconnected, and the merge is ready all the same.
    EXPECT_TRUE(merge.isReady());
    merge.updateProcessFunc();

    a.send({note(NoteEvent::noteOn, 60, 0), note(NoteEvent::noteOn, 64, 5 * 256),
            note(NoteEvent::noteOn, 200, 6 * 256), note(NoteEvent::noteOn, 62, 7 * 256, 16)});
    b.send({note(NoteEvent::noteOn, 60, 2 * 256), note(NoteEvent::noteOff, 64, 5 * 256)});
    // Key 60 is still held from a when b starts it again at sample 2, so a note-off is put in
    // before the new note-on. At sample 5 b's note-off for 64 goes ahead of a's note-on, although
    // a is the first input.
    merge.processFunc.call(nullptr);
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> out;
    const EventBufferBase* events = static_cast<EventOutport*>(merge.getOutport(0))->getBuffer();
    for (std::uint32_t i = 0; i < events->count; ++i) {
        const NoteEvent& e = events->event<NoteEvent>(i);
        out.emplace_back(e.time >> 8, e.type, e.key);
    }
    // The key out of the table (200) and the channel out of it (16) are dropped.
    EXPECT_EQ(out, (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                       {0, NoteEvent::noteOn, 60},
                       {2, NoteEvent::noteOff, 60},
                       {2, NoteEvent::noteOn, 60},
                       {5, NoteEvent::noteOff, 64},
                       {5, NoteEvent::noteOn, 64},
                   }));
    EXPECT_TRUE(merge.isHeld(0, 60));
    // Key 64 ends up held because its note-off went first; taken the other way round, the pair
    // would have released it.
    EXPECT_TRUE(merge.isHeld(0, 64));
}

} // namespace
} // namespace engine::test
