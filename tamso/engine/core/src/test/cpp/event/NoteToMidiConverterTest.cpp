// Note events back to MIDI: plain, per-note expressions and MPE, and the round trip through both converters.

#include "engine/event/NoteToMidiConverter.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/MidiToNoteConverter.h"

#include "support/FatalStop.h"
#include "support/PortFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace engine::test {
namespace {

// Records every hook call as one line of text.
class RecordingConverter : public NoteToMidiConverter {
public:
    // These fields are the answers that the hooks below give to the converter, so a test sets them
    // before it converts a block. The three masks hold one bit per channel.
    bool mpe = false;
    bool perNote = false;
    bool filter = true;
    std::uint32_t enabled = 0xFFFF;
    std::uint32_t release = 0;
    // The default hands the same buffer to all channels, and filter then lets each of them take
    // only its own events. A test that turns filter off has to narrow this mask or enabled, or one
    // event would be converted once per channel.
    std::uint32_t readFrom = 0xFFFF; // channels given the input
    const EventBufferBase* input = nullptr;
    std::vector<std::string> calls;

    // Lines longer than 95 characters would be cut by snprintf; the formats used here stay well
    // below that.
    void record(const char* format, auto... values) {
        char line[96];
        std::snprintf(line, sizeof line, format, values...);
        calls.emplace_back(line);
    }
    void sendNoteOn(std::int32_t t, std::int32_t id, std::int32_t c, std::int32_t k, std::int32_t v) override {
        record("on %d %d %d %d %d", t, id, c, k, v);
    }
    void sendNoteOff(std::int32_t t, std::int32_t id, std::int32_t c, std::int32_t k, std::int32_t v) override {
        record("off %d %d %d %d %d", t, id, c, k, v);
    }
    // Records the call before running the base version, which sends a MIDI message of its own; the
    // expected lists therefore show releaseAll first and the message after it.
    void sendReleaseAll(std::int32_t t, std::int32_t id, std::int32_t c, std::int32_t k) override {
        record("releaseAll %d %d %d %d", t, id, c, k);
        NoteToMidiConverter::sendReleaseAll(t, id, c, k);
    }
    // The status is written in hex and the data bytes in decimal, so "midi 1 B2 11 100" is
    // controller 11 with value 100 on channel index 2.
    void sendMidi(std::int32_t t, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) override {
        record("midi %d %02X %d %d", t, s, d1, d2);
    }
    void sendNoteExpression(std::int32_t t, std::uint8_t kind, std::int32_t id, std::uint16_t c, std::uint16_t k,
                            float v) override {
        record("expr %d %d %d %d %d %g", t, kind, id, c, k, double(v));
    }
    void sendData(std::int32_t t, const void*, std::int32_t size) override { record("data %d %d", t, size); }
    bool usesNoteExpressions() override { return perNote; }
    bool isMpe() override { return mpe; }
    bool isChannelEnabled(std::int32_t c) override { return (enabled >> c) & 1; }
    // A null buffer means that the channel has no input in this block.
    const EventBufferBase* getInputEvents(std::int32_t c, bool* filterByChannel) override {
        *filterByChannel = filter;
        return (readFrom >> c) & 1 ? input : nullptr;
    }
    bool shouldReleaseNotes(std::int32_t c) override { return (release >> c) & 1; }
    // Leaves a marker as the last line, which shows that the converter finished the block.
    void endConvert() override { calls.emplace_back("end"); }
};

// The default noteId of -1 stands for a note without an identity and appears unchanged in the
// expected calls.
NoteEvent note(std::int32_t frame, std::int32_t type, std::int32_t channel, std::int32_t key, float value,
               std::int32_t stack = 0, std::int32_t noteId = -1) {
    NoteEvent e{};
    e.time = frameToTime(frame);
    e.type = type;
    e.channel = channel;
    e.key = key;
    e.velocity = value;
    e.stack = stack;
    e.noteId = noteId;
    return e;
}

// Keeps one converter across several blocks, so sounding notes and running ramps carry over from
// one convert call to the next.
struct Fixture {
    RecordingConverter converter;
    EventSource in{12};
    Context context;
    explicit Fixture(std::uint32_t length = 256) {
        // The block length matters for ramps, which advance by this many frames per convert call.
        context.chunkLength = length;
        converter.input = &in.events();
    }
    // One block; the calls it made, "end" left out.
    std::vector<std::string> convert(std::initializer_list<NoteEvent> events) {
        in.send(events);
        converter.calls.clear();
        converter.convert(context);
        EXPECT_EQ(converter.calls.back(), "end");
        // Taken off once checked, so that expected lists hold only real output and a quiet block
        // compares equal to an empty list.
        converter.calls.pop_back();
        return converter.calls;
    }
};

using Calls = std::vector<std::string>;

// Velocities scale by 127 and round: 0.5 gives 63.5 and so 64. A note-on at 0.0 is raised to 1,
// because MIDI reads a note-on with velocity 0 as a note-off, while a note-off may keep 0. The
// second note-on for key 62 first ends the one still sounding.
TEST(NoteToMidiConverterTest, PlainModeScalesVelocitiesAndSendsKeyPressure) {
    Fixture f;
    EXPECT_EQ(f.convert({note(2, NoteEvent::noteOn, 1, 60, 0.5f, 0, 7), note(3, NoteEvent::noteOn, 1, 62, 0.0f),
                         note(4, NoteEvent::pressureExpression, 1, 60, 0.5f), note(5, NoteEvent::noteOn, 1, 62, 1.0f),
                         note(9, NoteEvent::noteOff, 1, 60, 0.0f, 0, 7)}),
              (Calls{"on 2 7 1 60 64", "on 3 -1 1 62 1", "off 5 -1 1 62 0", "on 5 -1 1 62 127", "off 9 7 1 60 0"}));
    // The pressure ramp is rendered in the next block, and sent only while its key sounds and it changes.
    EXPECT_EQ(f.convert({note(0, NoteEvent::pressureExpression, 1, 62, 1.0f)}), Calls{});
    // Only key 62 is reported. Key 60 had pressure queued too, but it ended at frame 9, before its
    // ramp was rendered.
    EXPECT_EQ(f.convert({}), (Calls{"midi 0 A1 62 127"}));
    // The pressure has not moved since the last block, so it is not sent again.
    EXPECT_EQ(f.convert({}), Calls{});
    // A channel message takes the channel being converted; system messages keep their status.
    NoteEvent cc = note(1, NoteEvent::midiMessage, 1, 0, 0.0f, 0, 0x00640BB5);
    NoteEvent sys = note(1, NoteEvent::midiMessage, 1, 0, 0.0f, 0, 0x000000F8);
    // With the filter off, channel 2 also takes events stamped for channel 1. The release message
    // still goes to the event's own channel, hence B1.
    f.converter.filter = false;
    f.converter.enabled = 1 << 2;
    EXPECT_EQ(f.convert({cc, sys, note(1, NoteEvent::releaseAllVoices, 1, 0, 0.0f)}),
              (Calls{"midi 1 B2 11 100", "midi 1 F8 0 0", "releaseAll 1 -1 1 0", "midi 1 B1 120 0"}));
    f.converter.enabled = 0xFFFF;
    // Key 62 has stayed on the converter's list even after the release message above, so a release
    // of channel 1 sends its note-off, at frame 0 and velocity 64.
    f.converter.release = 1 << 1;
    EXPECT_EQ(f.convert({}), (Calls{"off 0 -1 1 62 64"}));
}

TEST(NoteToMidiConverterTest, ManyNotesAtOneFrameOfOneChannelAllEnd) {
    // 600 records at one frame overflow the record list: each note still gets its note-off, in order.
    Fixture f;
    std::vector<NoteEvent> events;
    // Keys wrap at 128, so keys 0 to 43 are played three times. If overflow changed the order, a
    // note-off could come before its own note-on.
    for (std::int32_t i = 0; i < 300; ++i) {
        events.push_back(note(10, NoteEvent::noteOn, 0, i % 128, 0.5f));
        events.push_back(note(10, NoteEvent::noteOff, 0, i % 128, 0.5f));
    }
    f.in.events().clear();
    // The events are appended directly because Fixture::convert takes an initializer list, which
    // cannot be built from a vector.
    for (const NoteEvent& e : events)
        f.in.events().append(e);
    f.converter.convert(f.context);
    Calls expected;
    for (std::int32_t i = 0; i < 300; ++i) {
        expected.push_back("on 10 -1 0 " + std::to_string(i % 128) + " 64");
        expected.push_back("off 10 -1 0 " + std::to_string(i % 128) + " 64");
    }
    expected.push_back("end");
    EXPECT_EQ(f.converter.calls, expected);
    // A release request sends a note-off for each key still sounding, so an empty result proves
    // that no note was left hanging.
    f.converter.release = 1;
    EXPECT_EQ(f.convert({}), Calls{}); // nothing left sounding
}

// The expressions share the note-on's stamp and go out right after it, as kinds 2 for pitch, 0 for
// gain, 1 for pan, 3 for timbre and 4 for pressure. The event of type 12 is none of these and
// leaves no call. Expressions carry note id -1 even though the note was started with 41.
TEST(NoteToMidiConverterTest, PerNoteModeDefersExpressionsWithTheirKinds) {
    Fixture f;
    f.converter.perNote = true;
    EXPECT_EQ(f.convert({note(3, NoteEvent::noteOn, 2, 60, 1.0f, 0, 41), note(3, NoteEvent::pitchExpression, 2, 60, 2.0f),
                         note(3, NoteEvent::gainExpression, 2, 60, 0.5f), note(3, NoteEvent::panExpression, 2, 60, -1.0f),
                         note(3, NoteEvent::timbreExpression, 2, 60, 0.25f),
                         note(3, NoteEvent::pressureExpression, 2, 60, 0.75f), note(3, 12, 2, 60, 0.5f)}),
              (Calls{"on 3 41 2 60 127", "expr 3 2 -1 2 60 2", "expr 3 0 -1 2 60 0.5", "expr 3 1 -1 2 60 -1",
                     "expr 3 3 -1 2 60 0.25", "expr 3 4 -1 2 60 0.75"}));
    // The ramps took the values at frame 3 of the last block; this block renders them and sends what changed.
    EXPECT_EQ(f.convert({}), (Calls{"expr 0 2 -1 2 60 2", "expr 0 0 -1 2 60 0.5", "expr 0 1 -1 2 60 -1",
                                    "expr 0 3 -1 2 60 0.25", "expr 0 4 -1 2 60 0.75"}));
    // The ramps rest at their values now, so nothing is repeated.
    EXPECT_EQ(f.convert({}), Calls{});
    // A ramp of 3 steps from 0.75 to 0.25 moves a quarter per frame for three frames; its source sends the final
    // value itself.
    Fixture g(2);
    g.converter.perNote = true;
    g.convert({note(0, NoteEvent::noteOn, 0, 1, 1.0f), note(0, NoteEvent::pressureExpression, 0, 1, 0.75f)});
    // The stack field is the number of ramp steps. The distance of -0.5 is divided by 4, which
    // gives -0.125 per frame: 0.625, 0.5, 0.375.
    g.convert({note(0, NoteEvent::pressureExpression, 0, 1, 0.25f, 3)});
    // A block of 2 frames covers the first two steps, and one value goes out for it, the 0.5
    // reached at its end.
    EXPECT_EQ(g.convert({}), (Calls{"expr 0 4 -1 0 1 0.5"}));
    // The third step ends the ramp at 0.375 and the other frame holds that value. The target of
    // 0.25 would have to come as a separate event.
    EXPECT_EQ(g.convert({}), (Calls{"expr 0 4 -1 0 1 0.375"}));
    EXPECT_EQ(g.convert({}), Calls{});
}

// In MPE each note gets a member channel of its own, so that pitch bend, controller 74 and channel
// pressure, which act on a whole channel, reach a single note.
TEST(NoteToMidiConverterTest, MpeSetUpBendTimbreAndMemberChannels) {
    Fixture f;
    f.converter.mpe = true;
    f.converter.filter = false;
    f.converter.readFrom = 1; // one stream, read once
    // Controllers 101 and 100 select a registered parameter and 6 and 38 set its value. Parameter
    // 6 on the first channel declares 15 member channels; parameter 0, sent on the first channel
    // and on the member channel, sets the bend range to 48 semitones.
    const Calls setUp{"midi 0 B0 100 6", "midi 0 B0 101 0", "midi 0 B0 6 15",  "midi 0 B0 38 0",
                      "midi 0 B0 100 0", "midi 0 B0 101 0", "midi 0 B0 6 48",  "midi 0 B0 38 0",
                      "midi 0 B1 100 0", "midi 0 B1 101 0", "midi 0 B1 6 48",  "midi 0 B1 38 0"};
    Calls first = setUp;
    // A note and its +2 semitone bend on one stamp: the bend (8192 + 16382 / 48 = 8533) precedes the note.
    for (const char* line : {"midi 0 E1 85 66", "midi 0 B1 74 64", "midi 0 D1 0 0", "on 0 -1 1 60 1"})
        first.push_back(line);
    EXPECT_EQ(f.convert({note(0, NoteEvent::noteOn, 0, 60, 0.0f), note(0, NoteEvent::pitchExpression, 0, 60, 2.0f)}),
              first);
    // Set up once; timbre -1, 0, +1 give controller 74 values 0, 64, 127.
    for (auto [timbre, value] : {std::tuple{-1.0f, 0}, std::tuple{0.0f, 64}, std::tuple{1.0f, 127}, std::tuple{0.0f, 64}}) {
        // This block only queues the change; the block after it renders the ramp and sends the
        // message.
        f.convert({note(0, NoteEvent::timbreExpression, 0, 60, timbre)});
        EXPECT_EQ(f.convert({}), (Calls{"midi 0 B1 74 " + std::to_string(value)})) << timbre;
    }
    // Note-off with velocity 0.0 leaves as 0 on the member channel, which is free again.
    EXPECT_EQ(f.convert({note(5, NoteEvent::noteOff, 0, 60, 0.0f), note(6, NoteEvent::noteOn, 0, 61, 1.0f)}),
              (Calls{"off 5 -1 1 60 0", "midi 6 E1 0 64", "midi 6 B1 74 64", "midi 6 D1 0 0", "on 6 -1 1 61 127"}));

    // Sixteen notes at once: fifteen member channels, then the sixteenth keeps its own channel.
    Fixture g;
    g.converter.mpe = true;
    g.converter.readFrom = 1;
    g.converter.filter = false;
    g.in.events().clear();
    // One note more than there are member channels, as the first of the 16 channels is kept for
    // messages to the whole zone.
    for (std::int32_t i = 0; i < 16; ++i)
        g.in.events().append(note(0, NoteEvent::noteOn, 3, 40 + i, 0.5f));
    g.converter.convert(g.context);
    Calls ons;
    // Keeps just the lines that begin with "on ", which leaves out the set-up and the controller
    // messages before each note.
    for (const std::string& call : g.converter.calls)
        if (call.rfind("on ", 0) == 0)
            ons.push_back(call);
    ASSERT_EQ(ons.size(), 16u);
    EXPECT_EQ(ons[0], "on 0 -1 3 40 64"); // its own channel first when free
    // The other notes take the lowest free channel from 1 up and skip 3, which the first note
    // already holds; so key 43 goes to channel 4.
    EXPECT_EQ(ons[1], "on 0 -1 1 41 64");
    EXPECT_EQ(ons[2], "on 0 -1 2 42 64");
    EXPECT_EQ(ons[3], "on 0 -1 4 43 64");
    EXPECT_EQ(ons[14], "on 0 -1 15 54 64");
    EXPECT_EQ(ons[15], "on 0 -1 3 55 64");
}

TEST(NoteToMidiConverterDeathTest, KeysPastTheEventContractStopTheProcess) {
    Fixture f;
    // 128 is the first value past the valid keys 0 to 127. The converter must stop here, not clamp
    // the key or drop the note.
    QUONTA_EXPECT_FATAL_STOP(f.convert({note(0, NoteEvent::noteOn, 0, 128, 1.0f)}),
                             "Illegal state: Note key or channel out of range");
}

// A MIDI note-on or note-off: absolute frame, channel, on, key, velocity.
using MidiNote = std::tuple<std::int32_t, std::int32_t, bool, std::int32_t, std::int32_t>;

TEST(NoteToMidiConverterTest, MidiRoundTripThroughBothConverters) {
    // Overlapping and repeated notes, velocity-0 note-offs, key pressure and channel pitch bend, at random.
    std::mt19937 random(25);
    std::vector<MidiEvent> sequence; // stamps absolute
    std::vector<MidiNote> expected;
    // Tracks which keys sound, so that a key is started only when silent and ended only when
    // sounding. A repeated note-on would make the converter add a note-off that the expected list
    // does not have.
    bool on[3][128] = {};
    // The step may be 0, which puts several messages on one frame and tests their order there.
    for (std::int32_t frame = 0; frame < 3000; frame += std::int32_t(random() % 4)) {
        const std::int32_t channel = std::int32_t(random() % 3);
        const std::int32_t key = 48 + std::int32_t(random() % 12);
        const auto word = [](std::uint32_t s, std::uint32_t d1, std::uint32_t d2, std::uint32_t cls = 0) {
            return s | (d1 << 8) | (d2 << 16) | (cls << 24);
        };
        const std::uint32_t status = std::uint32_t(channel);
        switch (random() % 4) {
        case 0:
        case 1:
            if (!on[channel][key]) {
                // At least 1, since a note-on with velocity 0 would be a note-off.
                const std::int32_t velocity = 1 + std::int32_t(random() % 127);
                sequence.push_back({frameToTime(frame), word(0x90 | status, key, velocity)});
                expected.emplace_back(frame, channel, true, key, velocity);
            } else {
                // Half of the note-offs are written as note-ons with velocity 0 and the rest as
                // real ones with a release velocity; both are expected back as an off with the
                // same number.
                const bool zero = random() % 2;
                const std::int32_t velocity = zero ? 0 : std::int32_t(random() % 128);
                sequence.push_back({frameToTime(frame), word((zero ? 0x90 : 0x80) | status, key, velocity)});
                expected.emplace_back(frame, channel, false, key, velocity);
            }
            on[channel][key] = !on[channel][key];
            break;
        // Pressure and bend are left out of the expected list. They are there to show that
        // expressions and their deferred values do not disturb the notes around them.
        case 2: sequence.push_back({frameToTime(frame), word(0xA0 | status, key, random() % 128)}); break;
        default: sequence.push_back({frameToTime(frame), word(0xE0 | status, random() % 128, random() % 128, 1)});
        }
    }
    // The result must not depend on how time is cut: 1 places each frame in its own block, and 7
    // makes block ends fall at uneven places.
    for (std::uint32_t block : {1u, 7u, 64u, 256u, 480u}) {
        // New converters for each block size, so that no held note or pending ramp comes over from
        // the run before.
        MidiToNoteConverter in;
        // Longer than the blocks of 1 and 7 frames, so there the final values wait over many
        // blocks.
        in.rampFrames = 64;
        RecordingConverter out;
        EventSource notes{12};
        Context context;
        context.chunkLength = block;
        out.input = &notes.events();
        std::vector<MidiNote> got;
        std::size_t next = 0;
        // Runs 256 frames past the last message, more than a ramp lasts, so that deferred values
        // come out too.
        for (std::int32_t start = 0; start < 3000 + 256; start += std::int32_t(block)) {
            notes.events().clear();
            in.output = &notes.events();
            // The sequence is in time order, so next moves through it once and takes what lies
            // before the end of this block. Stamps are moved to count from the block's start.
            for (; next < sequence.size() && (sequence[next].time >> 8) < start + std::int32_t(block); ++next)
                in.processMidiMessage(nullptr, {sequence[next].time - frameToTime(start), sequence[next].word});
            in.endBlock(&context);
            out.calls.clear();
            out.convert(context);
            for (const std::string& call : out.calls) {
                std::int32_t t, id, c, k, v;
                char kind[8];
                // Only "on" and "off" lines have a word and five numbers. A line such as "midi 0
                // A1 62 127" stops at the hex status and "end" has no numbers, so neither reaches
                // 6. The limit of 7 characters leaves room for the terminator in kind.
                if (std::sscanf(call.c_str(), "%7s %d %d %d %d %d", kind, &t, &id, &c, &k, &v) == 6)
                    got.emplace_back(start + t, c, std::string(kind) == "on", k, v);
            }
        }
        // The converter goes channel by channel within a block: compare each channel's order.
        for (std::int32_t channel = 0; channel < 3; ++channel) {
            std::vector<MidiNote> want, have;
            for (const MidiNote& n : expected)
                if (std::get<1>(n) == channel)
                    want.push_back(n);
            for (const MidiNote& n : got)
                if (std::get<1>(n) == channel)
                    have.push_back(n);
            EXPECT_EQ(have, want) << "block " << block << " channel " << channel;
        }
    }
}

} // namespace
} // namespace engine::test
