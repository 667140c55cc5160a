// MIDI into note events with ramped per-note expressions, and the note input filter.

#include "engine/event/MidiToNoteConverter.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace engine::test {
namespace {

// Feeds raw MIDI to the converter and compares whole blocks of note events, then does the same for
// the input filter. Messages go in one at a time through Converter::send, and endBlock closes the
// block, which is when deferred final values fall due and the events are put in time order. Stamps
// count from the start of the current block, so a value due later reappears with a smaller frame
// number. The filter tests use the same helper to build the message words that note events carry
// in noteId.
MidiEvent midi(time_fx1616 time, std::uint32_t status, std::uint32_t d1, std::uint32_t d2, std::uint32_t kind = 0) {
    // The status is the lowest byte, followed by the two data bytes, with kind on top: 0x90, 60,
    // 100 becomes 0x00643C90.
    return MidiEvent{time, status | (d1 << 8) | (d2 << 16) | (kind << 24)};
}

// type, key, frame (stamp >> 8), stack
using Row = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

// Runs the converter on blocks of 256 frames. Converted notes arrive in out, while messages that
// are not turned into notes go to passThrough, so a test can tell the two paths apart.
struct Converter {
    TestEngine engine{48000, 256};
    MidiToNoteConverter converter;
    EventSource out{12};
    EventSource passThrough{12};
    Converter() { bind(); }
    // Empties the output before the next block so that no row is reported twice.
    void bind() {
        out.events().clear();
        converter.output = &out.events();
    }
    std::vector<Row> endBlock() {
        converter.endBlock(engine.context());
        std::vector<Row> rows;
        for (std::uint32_t i = 0; i < out.events().count; ++i) {
            const NoteEvent& e = out.events().event<NoteEvent>(i);
            rows.emplace_back(e.type, e.key, e.time >> 8, e.stack);
        }
        // This has to come after the rows are copied, because it clears the events they are read
        // from.
        bind();
        return rows;
    }
    void send(const MidiEvent& event) {
        converter.processMidiMessage(static_cast<EventOutport*>(passThrough.port.get()), event);
    }
};

// A note-on carries stack 0x100 and a note-off 0. The second note-on for key 60 yields two rows at
// frame 2, so a receiver sees each on matched by an off.
TEST(MidiToNoteConverterTest, NotesOnAndOff) {
    Converter c;
    c.send(midi(frameToTime(1), 0x90, 60, 100));
    c.send(midi(frameToTime(2), 0x90, 60, 90));  // already on: off, then on
    c.send(midi(frameToTime(3), 0x90, 60, 0));   // velocity 0 ends it
    c.send(midi(frameToTime(4), 0x80, 61, 10));  // never on: nothing
    c.send(midi(frameToTime(5), 0xF0, 1, 2));    // system: nothing
    c.send(midi(frameToTime(6), 0xB3, 7, 100));  // other channel message: passed through
    EXPECT_EQ(c.endBlock(), (std::vector<Row>{{0, 60, 1, 0x100}, {1, 60, 2, 0}, {0, 60, 2, 0x100}, {1, 60, 3, 0}}));
    ASSERT_EQ(c.passThrough.events().count, 1u);
    const NoteEvent& passed = c.passThrough.events().event<NoteEvent>(0);
    EXPECT_EQ(passed.type, NoteEvent::midiMessage);
    EXPECT_EQ(passed.channel, 3);
    // The whole message word travels in noteId, channel nibble included.
    EXPECT_EQ(std::uint32_t(passed.noteId), midi(0, 0xB3, 7, 100).word);
}

TEST(MidiToNoteConverterTest, ChannelPitchRampsEverySoundingNoteAndDefersItsFinalValue) {
    Converter c;
    // The ramp outlasts three blocks of 256, so its final value has to wait across block ends.
    c.converter.rampFrames = 960;
    c.send(midi(0, 0x90, 60, 100));
    c.send(midi(0, 0x90, 64, 100));
    // +2 semitones: 256 / 128.
    c.send(midi(frameToTime(100), 0xE0, 0, 2, 1));
    std::vector<Row> first = c.endBlock();
    ASSERT_EQ(first.size(), 4u);
    // The bend yields one row per sounding key, with the ramp length of 960 in the stack field.
    EXPECT_EQ(first[2], (Row{2, 60, 100, 960}));
    EXPECT_EQ(first[3], (Row{2, 64, 100, 960}));
    EXPECT_EQ(c.out.events().event<NoteEvent>(0).velocity, 100.0f / 127);
    // These three blocks cover frames 256 to 1,023, all before the final value is due at 100 + 960
    // = 1,060.
    EXPECT_TRUE(c.endBlock().empty());
    EXPECT_TRUE(c.endBlock().empty());
    EXPECT_TRUE(c.endBlock().empty());
    // Frame 1,060 is frame 36 of the fifth block: the exact final values, no ramp.
    EXPECT_EQ(c.endBlock(), (std::vector<Row>{{2, 60, 36, 0}, {2, 64, 36, 0}}));

    // A newer message cancels the deferred values of the same keys.
    c.send(midi(frameToTime(10), 0xE0, 0, 4, 1));
    c.endBlock();
    // Sent one block after the bend at frame 10, whose final value would fall due at frame 970 of
    // its own count; that value must not show up in the rows below.
    c.send(midi(frameToTime(20), 0xE0, 0, 8, 1));
    std::vector<Row> rows = c.endBlock();
    for (int block = 0; block < 4; ++block)
        for (const Row& row : c.endBlock())
            rows.push_back(row);
    EXPECT_EQ(rows, (std::vector<Row>{{2, 60, 20, 960}, {2, 64, 20, 960}, {2, 60, 212, 0}, {2, 64, 212, 0}}))
        << "only the newer message's final values (frame 20 + 960 - 768)";
}

TEST(MidiToNoteConverterTest, FinalValuesSortIntoTheBlockStably) {
    Converter c;
    c.converter.rampFrames = 10;
    c.send(midi(0, 0x90, 60, 100));
    // Key pressure becomes an expression of type 6 with a 10-frame ramp, followed by its final
    // value with stack 0.
    c.send(midi(frameToTime(5), 0xA0, 60, 64));  // final value due at frame 15
    c.send(midi(frameToTime(20), 0x90, 61, 100));
    c.send(midi(frameToTime(30), 0x90, 62, 100)); // flushes the ring up to frame 30: final appended late
    const std::vector<Row> rows = c.endBlock();
    EXPECT_EQ(rows, (std::vector<Row>{{0, 60, 0, 0x100}, {6, 60, 5, 10}, {6, 60, 15, 0}, {0, 61, 20, 0x100},
                                      {0, 62, 30, 0x100}}));
}

// More deferred values within one ramp than the ring holds: each still yields exactly one final value.
TEST(MidiToNoteConverterTest, AFullRingSendsItsOldestValueInsteadOfLosingIt) {
    Converter c;
    // The ramp is so long that all 300 values are still pending when the last one is queued.
    c.converter.rampFrames = 10000;
    std::map<std::pair<std::int32_t, std::int32_t>, int> finals;
    int queued = 0;
    // Each pair of type and key occurs once, so no value cancels an earlier one and the ring
    // really fills up.
    for (std::int32_t type : {2, 5, 6})
        for (std::int32_t key = 0; key < 100; ++key, ++queued)
            c.converter.queueNoteExpression(frameToTime(queued % 256), type, 0, key, 0.5f, false);
    ASSERT_EQ(queued, 300);
    // 50 blocks are 12,800 frames, enough for the last value, queued at frame 255 or before and
    // due 10,000 frames later. A row with stack 0 is a final value; rows that start a ramp carry
    // its length and are not counted.
    for (int block = 0; block < 50; ++block)
        for (const Row& row : c.endBlock())
            if (std::get<3>(row) == 0)
                ++finals[{std::get<0>(row), std::get<1>(row)}];
    EXPECT_EQ(finals.size(), 300u);
    for (const auto& [key, count] : finals)
        EXPECT_EQ(count, 1) << key.first << " " << key.second;
}

TEST(NoteInputFilterTest, FiltersRemapsAndTurnsBendsIntoPitchExpressions) {
    NoteInputFilter filter;
    NoteInputFilterSettings settings;
    EventSource out{12};
    // Notes built here have velocity 0.5, which the note-off at the end of the test is expected to
    // carry as well.
    auto note = [](std::int32_t type, std::int32_t channel, std::int32_t key) {
        NoteEvent e{};
        e.type = type;
        e.channel = channel;
        e.key = key;
        e.velocity = 0.5f;
        return e;
    };
    settings.channelFilter = 3;
    filter.processEvent(settings, out.events(), note(0, 2, 60));
    EXPECT_EQ(out.events().count, 0u) << "channel 2 does not pass a filter for channel 3";

    // With -1 channel 2 passes again; the remap then changes the channel of what is written, not
    // of what is accepted.
    settings.channelFilter = -1;
    settings.channelRemap = 5;
    settings.convertPitchBend = true;
    settings.bendRangeUp = 12;
    settings.bendRangeDown = -2;
    filter.processEvent(settings, out.events(), note(0, 2, 60));
    NoteEvent bend = note(NoteEvent::midiMessage, 2, 0);
    // Both data bytes at 0x7F give 16,383, which is 8,191 above the centre of 8,192, so the bend
    // comes just short of 12 semitones.
    bend.noteId = std::int32_t(midi(0, 0xE2, 0x7F, 0x7F).word);
    filter.processEvent(settings, out.events(), bend);
    NoteEvent down = bend;
    // Zero lies a full 8,192 below the centre and reaches the lower range exactly. That range is
    // given as a negative number and used with its sign.
    down.noteId = std::int32_t(midi(0, 0xE2, 0, 0).word);
    filter.processEvent(settings, out.events(), down);
    NoteEvent controller = note(NoteEvent::midiMessage, 2, 0);
    controller.noteId = std::int32_t(midi(0, 0xB2, 1, 2).word);
    filter.processEvent(settings, out.events(), controller);
    ASSERT_EQ(out.events().count, 4u);
    EXPECT_EQ(out.events().event<NoteEvent>(0).channel, 5);
    EXPECT_EQ(out.events().event<NoteEvent>(1).type, NoteEvent::pitchExpression);
    EXPECT_FLOAT_EQ(out.events().event<NoteEvent>(1).velocity, 12.0f * 8191 / 8192);
    EXPECT_FLOAT_EQ(out.events().event<NoteEvent>(2).velocity, -2.0f);
    EXPECT_EQ(std::uint32_t(out.events().event<NoteEvent>(3).noteId) & 0xFF, 0xB5u) << "channel nibble remapped";

    out.events().clear();
    settings.releaseRequested = true;
    // The filter remembers the note-on it let through and ends it; the one refused earlier must
    // not add a second release. The request flag is cleared so that the release happens once.
    filter.releaseAllNotes(settings, out.events());
    ASSERT_EQ(out.events().count, 1u);
    EXPECT_EQ(out.events().event<NoteEvent>(0).type, NoteEvent::noteOff);
    EXPECT_EQ(out.events().event<NoteEvent>(0).key, 60);
    EXPECT_EQ(out.events().event<NoteEvent>(0).velocity, 0.5f);
    EXPECT_FALSE(settings.releaseRequested);
}

} // namespace
} // namespace engine::test
