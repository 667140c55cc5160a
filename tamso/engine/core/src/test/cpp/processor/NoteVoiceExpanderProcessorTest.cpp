// The voice allocator: stacking, mono with legato glide, stealing above the soft limit, choke, sustain, and
// voices ended under their notes.

#include "engine/processor/NoteVoiceExpanderProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include "support/FatalStop.h"
#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::test {
namespace {

// Frames per block, chosen longer than the 128-frame glide below so that a glide ends inside the
// block it starts in.
constexpr uint kBlock = 256;

// Keeps the voice states as the owning device does: started = in use and held, released = in use and not
// held, ended = free.
class TestAllocator : public NoteVoiceExpanderProcessor {
public:
    // A voice is in exactly one of these states. Held and released both count as in use, which the
    // three queries below depend on.
    enum State { freeVoice, held, released };
    std::vector<State> states;
    std::vector<std::string> log; // hook calls and triggers, in order

    TestAllocator(const PortLayout* layout, std::uint16_t voices)
        : NoteVoiceExpanderProcessor(layout, voices), states(voices, freeVoice) {}
    // May be called for a voice that is already held: in the mono tests each new key logs another
    // start for voice 0.
    void voiceStarted(time_fx1616, uint v, std::int32_t, std::int32_t, std::int32_t key) override {
        states[v] = held;
        log.push_back("start " + std::to_string(v) + " " + std::to_string(key));
    }
    void voiceReleased(time_fx1616, uint v) override {
        // A release of a free voice is logged but must not change its state, or the voice would
        // count as in use again.
        if (states[v] != freeVoice)
            states[v] = released;
        log.push_back("release " + std::to_string(v));
    }
    void voiceEnded(time_fx1616, uint v, bool) override {
        states[v] = freeVoice;
        log.push_back("end " + std::to_string(v));
    }
    bool isVoiceReleased(uint v) override { return states[v] == released; }
    bool isVoiceInUse(uint v) override { return states[v] != freeVoice; }
    bool isVoiceHeld(uint v) override { return states[v] == held; }
};

// The frame comes first here. The default velocity of 100/127 is what appears as 100 in the
// expected triggers.
NoteEvent note(std::int32_t frame, std::int32_t type, std::int32_t key, float velocity = 100.0f / 127.0f,
               std::int32_t channel = 0) {
    NoteEvent e{};
    e.time = frameToTime(frame);
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    e.stack = 0x100;
    e.noteId = -1;
    return e;
}

// The word has its status byte lowest: 0x7F40B0 is controller 64 at value 127 on channel 0, and
// 0x0040B0 lets the pedal up.
NoteEvent midi(std::int32_t frame, std::uint32_t word) {
    NoteEvent e = note(frame, NoteEvent::midiMessage, 0);
    e.noteId = std::int32_t(word);
    return e;
}

// Runs an allocator one block at a time and reads its per-voice outputs by kind, the index into
// the layout's list of outports. Kind 0 carries triggers, 8 notes, 9 and 11 integers, and the
// others audio.
struct Allocator {
    TestEngine engine{48000, kBlock};
    PortLayout layout{nullptr, {12}, {14, 0, 0, 0, 0, 0, 0, 0, 12, 25, 0, 25}, getOversamplingOneX()};
    std::unique_ptr<TestAllocator> allocator;
    EventSource in{12};

    explicit Allocator(std::uint16_t voices) : allocator(new TestAllocator(&layout, voices)) {
        allocator->connectInport(0, in.port.get());
    }
    // One block; the triggers it sent go to the log after the hook calls of the block.
    std::int32_t run(const std::vector<NoteEvent>& block, float glideRate = 0.0f) {
        in.events().clear();
        for (const NoteEvent& e : block)
            in.events().append(e);
        const std::int32_t active = allocator->process(engine.context(), glideRate);
        // Triggers are read voice by voice after processing. Their order in the log is thus by
        // voice index, and their place after the hooks says nothing about time within the block.
        for (uint v = 0; v < allocator->voiceCount; ++v) {
            const EventBufferBase& triggers = events(0, v);
            for (uint i = 0; i < triggers.count; ++i) {
                const auto& t = triggers.event<NoteTriggerEvent>(i);
                allocator->log.push_back("v" + std::to_string(v) + (t.gate ? " on " : " off ") +
                                         std::to_string(t.key) + " " + std::to_string(t.velocity));
            }
        }
        return active;
    }
    const EventBufferBase& events(uint kind, uint v) const {
        return *static_cast<EventOutport*>(allocator->getVoiceOutport(kind, v))->getBuffer();
    }
    const AudioBuffer& audio(uint kind, uint v) const {
        return *static_cast<AudioOutport*>(allocator->getVoiceOutport(kind, v))->getBuffer();
    }
    // Needs at least one event in the buffer: with a count of 0 the unsigned index would wrap
    // around.
    std::int32_t lastInt(uint kind, uint v) const {
        const EventBufferBase& e = events(kind, v);
        return e.event<IntEvent>(e.count - 1).value;
    }
    // A compressed block stores its one value at index 0, so the final frame can be read just from
    // an expanded block.
    float last(uint kind, uint v) const {
        const AudioBuffer& b = audio(kind, v);
        return b.samples()[b.isCompressed() ? 0 : kBlock - 1];
    }
};

using Log = std::vector<std::string>;

// The log covers all blocks of a scenario in one list, so a hook or trigger too many fails it just
// as a missing one does.
struct Scenario {
    const char* name;
    std::uint16_t voices;
    std::function<void(TestAllocator&)> settings;
    std::vector<std::vector<NoteEvent>> blocks;
    Log expected;
};

TEST(NoteVoiceExpanderTest, Scenarios) {
    // Polyphonic settings with a given soft limit. Eight voices are asked for even where a
    // scenario creates four.
    const auto poly = [](std::int32_t limit) {
        return [limit](TestAllocator& a) {
            a.desiredVoices = 8;
            a.softVoiceLimit = limit;
        };
    };
    // In the sustain scenario the note-off of the second block logs nothing. The pedal-up in the
    // third releases the voice, and its trigger shows velocity 64, not the 100 the note-off came
    // with.
    const std::vector<Scenario> scenarios = {
        {"stacking 3 starts three voices", 8,
         [](TestAllocator& a) {
             a.desiredVoices = 8;
             a.softVoiceLimit = 8;
             a.voiceStacking = 3;
         },
         {{note(0, NoteEvent::noteOn, 60)}},
         {"start 0 60", "start 1 60", "start 2 60", "v0 on 60 100", "v1 on 60 100", "v2 on 60 100"}},
        // The idle mono voice starts, then takes the first note; overlapping notes glide without triggers; releasing returns
        // to the highest held key, and the last release ends the note and releases the voice.
        {"true mono, retrigger never", 2,
         [](TestAllocator& a) { a.retriggerOnNoteOn = a.retriggerAlways = false; },
         {{note(0, NoteEvent::noteOn, 60)},
          {note(0, NoteEvent::noteOn, 67), note(1, NoteEvent::noteOn, 64)},
          {note(0, NoteEvent::noteOff, 64)},
          {note(0, NoteEvent::noteOff, 67)},
          {note(0, NoteEvent::noteOff, 60, 0.5f)}},
         {"start 0 60", "start 0 60", "v0 on 60 100", "start 0 67", "start 0 64", "release 0", "v0 off 60 64"}},
        // The third held note releases the oldest held voice first (busy voices get a note-off before a note-on).
        {"soft limit 2 steals the oldest", 4, poly(2),
         {{note(0, NoteEvent::noteOn, 60)}, {note(0, NoteEvent::noteOn, 62)}, {note(0, NoteEvent::noteOn, 64)}},
         {"start 0 60", "v0 on 60 100", "start 1 62", "v1 off 60 100", "v1 on 62 100", "release 0", "start 2 64",
          "v2 off 60 100", "v2 on 64 100"}},
        {"a choke and a note-on on one stamp: only the choke", 4, poly(8),
         {{note(0, NoteEvent::noteOn, 60)}, {note(10, NoteEvent::releaseAllVoices, 60), note(10, NoteEvent::noteOn, 62)}},
         {"start 0 60", "v0 on 60 100", "release 0", "v0 off 60 100"}},
        {"sustain defers the note-off to pedal-up", 4, poly(8),
         {{note(0, NoteEvent::noteOn, 60), midi(1, 0x7F40B0)},
          {note(0, NoteEvent::noteOff, 60)},
          {midi(5, 0x0040B0)}},
         {"start 0 60", "v0 on 60 100", "release 0", "v0 off 60 64"}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        Allocator a(s.voices);
        // Settings go in before the first block, as some of them decide whether the idle mono
        // voice starts.
        s.settings(*a.allocator);
        for (const auto& block : s.blocks)
            a.run(block);
        EXPECT_EQ(a.allocator->log, s.expected);
    }
}

TEST(NoteVoiceExpanderTest, StackedVoicesCarryIndexCountAndSpread) {
    Allocator a(8);
    a.allocator->desiredVoices = 8;
    a.allocator->softVoiceLimit = 8;
    a.allocator->voiceStacking = 3;
    // One note with a stacking of 3 counts as three active voices in the returned number.
    EXPECT_EQ(a.run({note(0, NoteEvent::noteOn, 60)}), 3);
    for (uint v = 0; v < 3; ++v) {
        EXPECT_EQ(a.lastInt(9, v), std::int32_t(v));
        EXPECT_EQ(a.lastInt(11, v), 3);
        // Three stacked voices are spread evenly around zero, at -1, 0 and 1.
        EXPECT_FLOAT_EQ(a.last(10, v), float(v) - 1.0f);
        EXPECT_FLOAT_EQ(a.last(1, v), 60.0f);
        EXPECT_FLOAT_EQ(a.last(2, v), 100.0f / 127.0f);
        EXPECT_FLOAT_EQ(a.last(3, v), 1.0f);
    }
}

TEST(NoteVoiceExpanderTest, MonoLegatoGlidesBackToTheHighestHeldKey) {
    Allocator a(1);
    a.allocator->retriggerOnNoteOn = a.allocator->retriggerAlways = false;
    const float rate = 1.0f / 128.0f; // a glide takes 128 frames
    a.run({note(0, NoteEvent::noteOn, 60)}, rate);
    EXPECT_FLOAT_EQ(a.last(1, 0), 60.0f);
    // Both notes arrive on frame 0, and the later one in the list, 64, decides where the glide
    // goes. Key 67 stays held underneath.
    a.run({note(0, NoteEvent::noteOn, 67), note(0, NoteEvent::noteOn, 64)}, rate);
    const AudioBuffer& pitch = a.audio(1, 0);
    // A moving pitch has to be written out frame by frame, and the sample index used next exists
    // just in an expanded block.
    ASSERT_FALSE(pitch.isCompressed());
    EXPECT_NEAR(pitch.samples()[63], 62.0f, 0.05f); // halfway from 60 to 64
    EXPECT_FLOAT_EQ(pitch.samples()[kBlock - 1], 64.0f);
    // The value is the distance from that key: 64 - 60 = 4.
    EXPECT_FLOAT_EQ(a.last(7, 0), 4.0f); // the voice keeps the key it was triggered with
    // Letting go of 64 leaves 60 and 67 held. The voice moves to 67 and gets there before the
    // block ends.
    a.run({note(0, NoteEvent::noteOff, 64)}, rate);
    EXPECT_EQ(a.allocator->outputVoices[0]->input->event.key, 67);
    EXPECT_FLOAT_EQ(a.last(1, 0), 67.0f);
    // The idle mono voice starts before the first note takes it.
    EXPECT_EQ(a.allocator->log, (Log{"start 0 60", "start 0 60", "v0 on 60 100", "start 0 67", "start 0 64"}));
}

// Both expressions name key 62, which voice 1 plays. Voice 0 is read as well, to show that its
// gain and pitch stay untouched.
TEST(NoteVoiceExpanderTest, ExpressionsReachTheVoiceOfTheirNote) {
    Allocator a(2);
    a.allocator->desiredVoices = 2;
    a.allocator->softVoiceLimit = 2;
    NoteEvent gain = note(0, NoteEvent::gainExpression, 62, 0.5f);
    NoteEvent bend = note(0, NoteEvent::pitchExpression, 62, 2.0f);
    bend.stack = 0;
    gain.stack = 0;
    a.run({note(0, NoteEvent::noteOn, 60), note(0, NoteEvent::noteOn, 62), gain, bend});
    // The gain value is cubed on its way out: 0.5 * 0.5 * 0.5 = 0.125.
    EXPECT_FLOAT_EQ(a.last(3, 1), 0.125f);
    // The bend is in semitones and adds to the key: 62 + 2 = 64.
    EXPECT_FLOAT_EQ(a.last(1, 1), 64.0f);
    EXPECT_FLOAT_EQ(a.last(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(a.last(1, 0), 60.0f);
    EXPECT_EQ(a.events(8, 1).count, 4u); // note-off to the free voice, note-on, two expressions
}

TEST(NoteVoiceExpanderTest, EndedVoicesLeaveNoStaleHeldNotes) {
    // A record freed by "end voice" and taken by the next note must not stay listed under its old key.
    Allocator a(4);
    a.allocator->desiredVoices = 4;
    a.allocator->softVoiceLimit = 4;
    // Three hundred rounds over 100 keys bring each key back three times, so a leftover entry
    // would pile up or meet its own key again.
    for (std::int32_t i = 0; i < 300; ++i) {
        NoteEvent end = note(1, 15, -1);
        a.run({note(0, NoteEvent::noteOn, i % 100), end});
        ASSERT_LE(a.allocator->heldNotes.size(), 1u) << i;
    }
    // Ends key 10 while 11 goes on sounding, so that key 12 can then take over a freed record.
    NoteEvent endOne = note(0, NoteEvent::endVoice, 10);
    a.run({note(0, NoteEvent::noteOn, 10), note(0, NoteEvent::noteOn, 11)});
    a.run({endOne});
    a.run({note(0, NoteEvent::noteOn, 12)});
    std::vector<NoteEvent> offs;
    // Note-offs go out for all 100 keys, though few are held. The extra ones must do no harm, and
    // afterwards neither list nor records may show a note.
    for (std::int32_t key = 0; key < 100; ++key)
        offs.push_back(note(0, NoteEvent::noteOff, key));
    a.run(offs);
    EXPECT_TRUE(a.allocator->heldNotes.empty());
    for (const InputVoice& record : a.allocator->inputVoices)
        EXPECT_FALSE(record.active);
}

TEST(PolyphonicPortsDeathTest, PerVoicePortsAndTheirGuards) {
    Allocator a(3);
    TestAllocator& e = *a.allocator;
    EXPECT_EQ(e.getNumOutports(), 12u);
    EXPECT_EQ(e.getNumInports(), 1u);
    EXPECT_EQ(e.getOutport(8), e.getVoiceOutport(8, 0));
    // Outports are stored kind by kind with the voices side by side, so kind 8, voice 2 of three
    // voices is at 8 * 3 + 2 = 26. A plain getOutport(8) means voice 0.
    EXPECT_EQ(e.outports[8 * 3 + 2], e.getVoiceOutport(8, 2));
    // An index past the last inport throws, unlike the fatal stop at the end of this test.
    EXPECT_THROW(e.getInport(1), std::out_of_range);

    PolyphonicReducerProcessor reducer;
    PortLayout layout{nullptr, {0, 12}, {0}, getOversamplingOneX()};
    reducer.createPorts(&layout, 4);
    EXPECT_EQ(reducer.getNumInports(), 2u);
    // Two port kinds for four voices make eight inports, and kind 1, voice 3 is at 1 * 4 + 3 = 7.
    EXPECT_EQ(reducer.inports.size(), 8u);
    EXPECT_EQ(reducer.getVoiceInport(1, 3), reducer.inports[7]);
    // With per-voice inports, asking for one without naming a voice stops the process instead of
    // throwing, so it needs a death test.
    QUONTA_EXPECT_FATAL_STOP(reducer.getInport(0), "Illegal state: can only use polyphonic outports on this processor");
}

} // namespace
} // namespace engine::test
