// Filtering, muting and switching note streams: what passes, and that every passed note-on gets its note-off.

#include "engine/processor/NoteProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"

#include "../media/MediaTestSupport.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::test {
namespace {

// Tests often pass the type as a bare number: 0 is a note-on and 1 a note-off. The event is zeroed
// first, so fields not set here are 0.
NoteEvent note(std::int32_t type, std::int32_t key, float velocity = 0.8f, std::int32_t channel = 0,
               time_fx1616 time = 0) {
    NoteEvent e{};
    e.time = time;
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

NoteEvent pedal(bool down, std::int32_t channel = 0) {
    NoteEvent e = note(NoteEvent::midiMessage, 0, 0, channel);
    // The MIDI message travels in noteId with the status byte lowest, then the controller, then
    // the value. Pedal down on channel 9 becomes 0x7F40B9.
    e.noteId = std::int32_t(0xB0u | std::uint32_t(channel) | (64u << 8) | ((down ? 127u : 0u) << 16));
    return e;
}

// "on 60", "off 72 v1 @0", "cc64=0 ch0"...: type, key, and velocity or time where a test looks at them.
std::string describe(const NoteEvent& e) {
    switch (e.type) {
    case NoteEvent::noteOn:
        return "on " + std::to_string(e.key);
    case NoteEvent::noteOff:
        // Velocity is shown just when it is exactly 1, which marks the note-offs the mute gate
        // makes itself. A note-off passed on from the input, at 0.8 for instance, prints without
        // it.
        return "off " + std::to_string(e.key) + (e.velocity == 1.0f ? " v1" : "");
    case NoteEvent::midiMessage:
        return "cc" + std::to_string((e.noteId >> 8) & 0x7F) + "=" + std::to_string((e.noteId >> 16) & 0x7F) +
               " ch" + std::to_string(e.noteId & 0x0F);
    default:
        return "type " + std::to_string(e.type) + " " + std::to_string(e.key);
    }
}

// Each entry is read as a NoteEvent, so the buffer must come from a note port.
std::vector<std::string> describeAll(const EventBufferBase& out) {
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < out.count; ++i)
        lines.push_back(describe(out.event<NoteEvent>(i)));
    return lines;
}

using Lines = std::vector<std::string>;

// A filter whose transposition may change while notes sound.
class Transposer : public NoteFilterProcessor {
public:
    using NoteFilterProcessor::NoteFilterProcessor;
    // Only note-ons come through this hook. Changing semitones between blocks therefore tests
    // whether later events use the key stored at the note-on or a newly computed one.
    NoteEvent mapNoteOn(const NoteEvent& event) override {
        NoteEvent mapped = event;
        mapped.key += semitones;
        return mapped;
    }
    std::int32_t semitones = 0;
};

struct Filter {
    TestEngine engine{48000, 64};
    PortLayout layout{nullptr, {12}, {12}, getOversamplingOneX()};
    Transposer processor{&layout, nullptr};
    EventSource in{12};
    Filter() {
        processor.connectInport(0, in.port.get());
        processor.setParent(nullptr);
    }
    // Runs one block and returns what was sent. The processor lives as long as the fixture, so
    // notes left active by one call still count in the next.
    Lines run(std::initializer_list<NoteEvent> events) {
        in.send(events);
        processor.processFunc.call(engine.context());
        return describeAll(*static_cast<EventOutport*>(processor.getOutport(0))->getBuffer());
    }
};

TEST(NoteFilterProcessorTest, RangesDecideAndNoteOffsFollowTheirNotes) {
    Filter f;
    f.processor.keyLow = 60;
    f.processor.keyHigh = 72;
    EXPECT_EQ(f.run({note(0, 59), note(0, 60)}), (Lines{"on 60"}));
    // An expression is held to the key range as well: the one for key 59, which never started, is
    // dropped.
    EXPECT_EQ(f.run({note(NoteEvent::pitchExpression, 59), note(NoteEvent::pitchExpression, 60)}),
              (Lines{"type 2 60"}));
    // The first note-off for 60 uses up the active note, so the second finds nothing to end and is
    // dropped.
    EXPECT_EQ(f.run({note(1, 59), note(1, 60), note(1, 60)}), (Lines{"off 60"})) << "each note-off once";
    // Releasing all voices and raw MIDI messages pass whatever their key, here 59 and 0, both
    // outside the range.
    EXPECT_EQ(f.run({note(NoteEvent::releaseAllVoices, 59), pedal(true)}), (Lines{"type 8 59", "cc64=127 ch0"}));
    EXPECT_TRUE(f.processor.activeNotes.empty());
}

TEST(NoteFilterProcessorTest, ARewrittenNoteEndsWithTheKeyItWasSentWith) {
    Filter f;
    f.processor.semitones = 12;
    // The same key on two channels makes two separate active notes, each of which needs its own
    // note-off.
    EXPECT_EQ(f.run({note(0, 60), note(0, 60, 0.8f, 1)}), (Lines{"on 72", "on 72"}));
    // Applying the new transposition to the note-offs would give key 65 and leave both 72s
    // sounding.
    f.processor.semitones = 5;
    EXPECT_EQ(f.run({note(NoteEvent::pressureExpression, 60), note(1, 60), note(1, 60, 0.0f, 1)}),
              (Lines{"type 6 72", "off 72", "off 72"}));
}

// Every key held on every channel fills the list; one more note ends the oldest at once, on the audio thread and
// without allocating, and that note's late note-off is not sent twice.
TEST(NoteFilterProcessorTest, AFullListEndsItsOldestNoteWithoutAllocating) {
    Filter f;
    // Sixteen channels of 128 keys make 2048 notes, sent in 64 blocks of 32 events. The first one
    // sent, key 0 on channel 0, is the oldest.
    for (std::int32_t channel = 0; channel < 16; ++channel)
        for (std::int32_t key = 0; key < 128; key += 32) {
            f.in.events().clear();
            for (std::int32_t k = key; k < key + 32; ++k)
                f.in.events().append(note(0, k, 0.8f, channel));
            f.processor.processFunc.call(f.engine.context());
        }
    ASSERT_EQ(f.processor.activeNotes.size(), NoteFilterProcessor::kMaxActiveNotes);

    // 5 << 16 is frame 5 in 16.16 fixed point. This key is already held on channel 3, yet it still
    // counts as one more note.
    f.in.send({note(0, 64, 0.8f, 3, 5 << 16)});
    // The processor is called directly and the count is read right around it, because run() builds
    // vectors and strings that allocate on the same thread.
    const std::uint64_t before = threadAllocationCount();
    f.processor.processFunc.call(f.engine.context());
    EXPECT_EQ(threadAllocationCount(), before);
    const EventBufferBase& out = *static_cast<EventOutport*>(f.processor.getOutport(0))->getBuffer();
    ASSERT_EQ(describeAll(out), (Lines{"off 0", "on 64"}));
    EXPECT_EQ(out.event<NoteEvent>(0).channel, 0);
    // The forced note-off takes the time of the note that pushed it out, and comes just before it
    // in the buffer.
    EXPECT_EQ(out.event<NoteEvent>(0).time, 5 << 16);
    EXPECT_EQ(f.processor.activeNotes.size(), NoteFilterProcessor::kMaxActiveNotes);

    // Key 0 has already been ended, so its own note-off is swallowed. Key 1 is still active and
    // passes as usual.
    EXPECT_EQ(f.run({note(1, 0, 0.0f, 0), note(1, 1, 0.0f, 0)}), (Lines{"off 1"}));
}

TEST(NoteFilterProcessorTest, InvertedVelocityRangePassesOnlyTheLoudNotes) {
    Filter f;
    f.processor.velocityHigh = 63;
    // Inverted, the range 0 to 63 is what gets blocked. A velocity of 63.5/127 still counts as
    // inside it and is dropped, while 64.5/127 is above it and passes.
    f.processor.invertRange = true;
    // 63/127 and 64/127 sit on either side of the range's top.
    EXPECT_EQ(f.run({note(0, 40, 63.5f / 127), note(0, 41, 64.5f / 127), note(0, 42, 1.0f)}),
              (Lines{"on 41", "on 42"}));
}

struct Mute {
    TestEngine engine{48000, 64};
    NoteMuteProcessor processor;
    EventSource in{12};
    EventSource switches{26};
    Mute() {
        processor.connectInport(0, in.port.get());
        processor.connectInport(1, switches.port.get());
        processor.setParent(nullptr);
    }
    // Sends the notes and the switch for one block. The switch is sent on every call, so the
    // gate's state in a block is the argument given here, open by default.
    Lines run(std::initializer_list<NoteEvent> events, bool on = true) {
        in.send(events);
        switches.send({BoolEvent{0, on}});
        processor.processFunc.call(engine.context());
        return describeAll(*processor.noteOutport.getBuffer());
    }
};

TEST(NoteMuteProcessorTest, MutingReleasesHeldNotesAndLetsThePedalUp) {
    Mute m;
    // Key 67 on channel 3 starts and ends within this block, so it must be missing from the
    // release list below.
    EXPECT_EQ(m.run({note(0, 60), note(0, 64), pedal(true), note(0, 67, 0.5f, 3), note(1, 67, 0.5f, 3)}),
              (Lines{"on 60", "on 64", "cc64=127 ch0", "on 67", "off 67"}));
    // Notes come first, in key order, then the pedal, each as a message of its own.
    const Lines released{"off 60 v1", "off 64 v1", "cc64=0 ch0"};
    EXPECT_EQ(m.run({note(0, 70)}, false), released) << "nothing else while muted";
    const EventBufferBase& out = *m.processor.noteOutport.getBuffer();
    // The releases belong to the very start of the closed block, not to the time of any incoming
    // note.
    for (std::uint32_t i = 0; i < out.count; ++i)
        EXPECT_EQ(out.event<NoteEvent>(i).time, 0);
    EXPECT_TRUE(m.run({note(1, 60)}, false).empty());
    // Closing the gate already ended key 64. Passing its real note-off now would end the note
    // twice.
    EXPECT_TRUE(m.run({note(1, 64)}).empty()) << "note-offs of released notes are dropped";

    // Inverted, a false switch passes.
    ArgumentsToNode invert;
    invert.addBool(true);
    m.processor.processMessage(NoteMuteProcessor::kInvertMessage, &invert);
    EXPECT_EQ(m.run({note(0, 50)}, false), (Lines{"on 50"}));
}

TEST(NoteMuteProcessorTest, ARepeatedNoteOnEndsTheHeldNoteFirst) {
    Mute m;
    // The receiver must not see two note-ons for one key without a note-off between them, so the
    // gate inserts one.
    EXPECT_EQ(m.run({note(0, 60), note(0, 60, 0.3f, 0, frameToTime(9))}), (Lines{"on 60", "off 60", "on 60"}));
    const EventBufferBase& out = *m.processor.noteOutport.getBuffer();
    // The printed lines show neither time nor velocity here, so both are read from the event: the
    // inserted note-off copies them from the second note-on.
    EXPECT_EQ(out.event<NoteEvent>(1).time, frameToTime(9));
    EXPECT_EQ(out.event<NoteEvent>(1).velocity, 0.3f);
}

TEST(NoteMuteProcessorTest, ReconnectingTheNotesReleasesWhatSounded) {
    Mute m;
    m.run({note(0, 60)});
    m.processor.connectInport(0, EventOutport::getEmptyNoteOutport());
    // The release is found in the output of the next block. Events sent to the old source no
    // longer reach the processor, so key 60 could not be ended any other way.
    EXPECT_EQ(m.run({}), (Lines{"off 60 v1"}));
}

// Blocks without input in between, where an idle gate does no work: what earlier blocks left held is still
// released, and what they ended is not, exactly as when every block ran in full.
TEST(NoteMuteProcessorTest, BlocksWithoutInputKeepWhatEarlierBlocksLeftHeld) {
    // One block of a case: the notes sent, the position of the switch and the exact lines
    // expected.
    struct Block {
        std::vector<NoteEvent> in;
        bool on;
        Lines out;
    };
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        // When set, the note input is swapped for the empty note outport just before the case's
        // last block, with the switch still open.
        bool reconnectBeforeLast = false;
    };
    // Expected output is listed for idle blocks too, where it is empty. In the sustained key case
    // the note-off has already passed, so closing sends just the pedal-up and not a second "off
    // 62".
    const std::vector<Case> cases{
        {"a note held through idle open blocks is released on closing",
         {{{note(0, 60, 0.8f, 15)}, true, {"on 60"}}, {{}, true, {}}, {{}, true, {}}, {{}, false, {"off 60 v1"}},
          {{}, false, {}}}},
        {"idle closed blocks, then notes once it opens",
         {{{}, false, {}}, {{}, false, {}}, {{note(0, 61)}, true, {"on 61"}}, {{note(1, 61)}, true, {"off 61"}}}},
        {"a lone pedal held through idle blocks is let up on closing",
         {{{pedal(true, 9)}, true, {"cc64=127 ch9"}}, {{}, true, {}}, {{}, false, {"cc64=0 ch9"}}}},
        {"a key the pedal sustains past its note-off still lets the pedal up",
         {{{pedal(true), note(0, 62)}, true, {"cc64=127 ch0", "on 62"}},
          {{note(1, 62)}, true, {"off 62"}},
          {{}, true, {}},
          {{}, false, {"cc64=0 ch0"}}}},
        {"the pedal let up after the note-off leaves nothing to release",
         {{{pedal(true), note(0, 63)}, true, {"cc64=127 ch0", "on 63"}},
          {{note(1, 63), pedal(false)}, true, {"off 63", "cc64=0 ch0"}},
          {{}, true, {}},
          {{}, false, {}}}},
        {"one of two channels ended: closing releases the other",
         {{{note(0, 64, 0.8f, 2), note(0, 64, 0.8f, 5)}, true, {"on 64", "on 64"}},
          {{note(1, 64, 0.8f, 2)}, true, {"off 64"}},
          {{}, true, {}},
          {{}, false, {"off 64 v1"}}}},
        {"an output left by the last block is cleared by an idle one",
         {{{note(0, 65), note(1, 65, 0.8f, 0, frameToTime(3))}, true, {"on 65", "off 65"}}, {{}, true, {}},
          {{}, false, {}}}},
        {"reconnecting after idle blocks releases the note still held",
         {{{note(0, 66, 0.8f, 4)}, true, {"on 66"}}, {{}, true, {}}, {{}, true, {"off 66 v1"}}},
         true},
        {"reconnecting with nothing held sends nothing",
         {{{note(0, 67)}, true, {"on 67"}}, {{note(1, 67)}, true, {"off 67"}}, {{}, true, {}}},
         true},
        {"released by closing, then opened idle: the late note-off is dropped",
         {{{note(0, 68)}, true, {"on 68"}}, {{}, false, {"off 68 v1"}}, {{}, true, {}}, {{note(1, 68)}, true, {}}}},
    };
    for (const Case& c : cases) {
        // A new gate for each case keeps held notes and pedals from leaking into the next one.
        Mute m;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            const Block& block = c.blocks[b];
            if (c.reconnectBeforeLast && b + 1 == c.blocks.size())
                m.processor.connectInport(0, EventOutport::getEmptyNoteOutport());
            // The source keeps its events until they are cleared, so without this an idle block
            // would send the previous block's notes again.
            m.in.events().clear();
            for (const NoteEvent& event : block.in)
                m.in.events().append(event);
            m.switches.send({BoolEvent{0, block.on}});
            m.processor.processFunc.call(m.engine.context());
            EXPECT_EQ(describeAll(*m.processor.noteOutport.getBuffer()), block.out) << c.name << ", block " << b;
        }
    }
}

// The tracker's one-word summary against the bits it sums up, over a long run of notes, pedals and clears.
TEST(NoteTrackerTest, TheChannelSummaryFollowsEveryKeyAndPedal) {
    NoteTracker tracker;
    // A fixed seed makes the run repeatable, so the step number in a failure message leads back to
    // the same state.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t range) {
        // Unsigned overflow wraps by definition, which this generator relies on. The shift drops
        // the low bits, whose patterns repeat soonest.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int step = 0; step < 20000; ++step) {
        // Few channels and keys, so that notes meet again and channels empty out.
        const auto channel = std::int32_t(next(3) * 7);
        // Keys 5, 45, 85 and 125 lie on both sides of 64, while the channels used are 0, 7 and 14.
        const auto key = std::int32_t(5 + next(4) * 40);
        switch (next(16)) {
        case 0:
            tracker.setPedal(channel, true);
            break;
        case 1:
        case 2:
            // Two of the sixteen outcomes lift the pedal and one presses it, so that sustained
            // keys are let go often enough.
            tracker.setPedal(channel, false);
            break;
        case 3:
            // A clear comes about once in 320 steps, which leaves long stretches of ordinary
            // traffic between them.
            if (next(20) == 0)
                tracker.clear();
            break;
        default:
            if (next(2) == 0)
                tracker.noteOn(channel, key);
            else
                tracker.noteOff(channel, key);
            break;
        }
        bool any = false;
        // All 16 channels are checked after every step, including the unused ones, so a bit set
        // for the wrong channel is caught at the step that set it.
        for (std::int32_t c = 0; c < 16; ++c) {
            // The reference is worked out from the raw key words and the pedal, without the
            // summary word that the three checks below compare with it.
            const bool on = (tracker.held[c][0] | tracker.held[c][1] | tracker.sustained[c][0] |
                             tracker.sustained[c][1]) != 0 ||
                            tracker.isPedalDown(c);
            ASSERT_EQ(tracker.anyOnChannel(c), on) << "step " << step;
            ASSERT_EQ(((tracker.channels >> c) & 1) != 0, on) << "step " << step << ", channel " << c;
            any = any || on;
        }
        ASSERT_EQ(tracker.holdsNotes(), any) << "step " << step;
    }
}

TEST(NoteSwitchProcessorTest, AChangeWithinABlockReleasesAndTakesTheWholeBlockFromTheNewInput) {
    TestEngine engine{48000, 64};
    PortLayout layout{nullptr, {12, 12, 25}, {12}, getOversamplingOneX()};
    NoteSwitchProcessor processor{&layout, nullptr};
    EventSource first{12};
    EventSource second{12};
    EventSource selector{25};
    processor.connectInport(0, first.port.get());
    processor.connectInport(1, second.port.get());
    processor.connectInport(2, selector.port.get());
    processor.setParent(nullptr);
    // One block with its own events for both note inputs and the selector. Notes started in one
    // call stay held for the next.
    auto run = [&](std::initializer_list<NoteEvent> a, std::initializer_list<NoteEvent> b,
                   std::initializer_list<IntEvent> select) {
        first.send(a);
        second.send(b);
        selector.send(select);
        processor.processFunc.call(engine.context());
        return describeAll(*static_cast<EventOutport*>(processor.getOutport(0))->getBuffer());
    };
    // An event stamped kCarriedOver gives the selection already in force when the block begins, so
    // nothing changes inside this block.
    EXPECT_EQ(run({note(0, 1)}, {note(0, 2)}, {IntEvent{kCarriedOver, 0}}), (Lines{"on 1"}));
    EXPECT_FALSE(processor.isInputActive(1));
    // The selection changes at frame 30, but the whole block is taken from input 1. Key 3 is never
    // sent, and key 1 from the previous block is released at full velocity first.
    EXPECT_EQ(run({note(0, 3)}, {note(0, 4), pedal(true)}, {IntEvent{kCarriedOver, 0}, IntEvent{frameToTime(30), 1}}),
              (Lines{"off 1 v1", "on 4", "cc64=127 ch0"}));
    EXPECT_TRUE(processor.isInputActive(0)) << "both while the selection changes";
    EXPECT_EQ(run({}, {note(1, 4)}, {IntEvent{kCarriedOver, 1}}), (Lines{"off 4"}));
    // Index 7 is beyond the two note inputs, so the block is silent rather than falling back to
    // one of them.
    EXPECT_TRUE(run({note(0, 5)}, {}, {IntEvent{kCarriedOver, 7}}).empty()) << "a selection naming no input";
}

} // namespace
} // namespace engine::test
