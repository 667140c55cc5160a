/*
 * Feeds hand-built byte streams through the message reader and checks the effect of each message:
 * note inputs in the provider state, events in the keyboard rings, records in the queues, calls to
 * the controller handler, or a failure. Messages follow each other without separators, so one that
 * reads too few or too many bytes would derail those behind it; several tests rely on this. The
 * rings, queues, handler and system MIDI API are process-wide, so the fixture installs its fake
 * and resets them around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiWire.h"
#include "support/FatalStop.h"

namespace {

using namespace MidiSystem;
using MidiSystem::test::FakeMidiApi;
using MidiSystem::test::MidiWireWriter;

// The handler is a free function that cannot reach the fixture, so events are collected at
// namespace scope and SetUp has to clear them.
std::vector<tmo::core::HardwareControllerEvent> seenEvents;
void recordEvent(const tmo::core::HardwareControllerEvent& event) { seenEvents.push_back(event); }

class MidiProviderMessageReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is in place whenever the state is reset, here and in TearDown. It is a member
        // of the fixture, so it must be uninstalled before the fixture is destroyed.
        setSystemMidiApiForTest(&fake);
        resetMidiStateForTest();
        seenEvents.clear();
    }
    void TearDown() override
    {
        for (NoteInput* n : state.noteInputs) {
            n->decrementRefCount();
        }
        state.noteInputs.clear();
        state.running.store(false);
        resetMidiStateForTest();
        setSystemMidiApiForTest(nullptr);
        setHardwareControllerEventHandler(nullptr);
    }

    void run(const MidiWireWriter& writer)
    {
        base::core::MemoryInputStream in(writer.bytes.data(), writer.bytes.size(), nullptr, base::core::LittleEndian);
        // An exception from readMessage leaves the loop, so whatever follows a bad message in the
        // same writer is not read.
        while (in.getPosition() < writer.bytes.size()) {
            reader.readMessage(in);
        }
    }

    static std::vector<engine::NoteEvent> drain(NoteEventRing& ring)
    {
        std::vector<engine::NoteEvent> events;
        while (ring.read.load() != ring.write.load()) {
            events.push_back(ring.entries[ring.read.load() & 1023]);
            ring.read.fetch_add(1);
        }
        return events;
    }

    FakeMidiApi fake;
    MidiProviderState state;
    // Bound to state on construction, so it has to be declared after it.
    MidiProviderMessageReader reader{state};
};

TEST_F(MidiProviderMessageReaderTest, NoteInputsAreCreatedOnceAndRemovedFirstById)
{
    MidiWireWriter w;
    // The second create for id 70 adds no note input, and its false flag does not clear the gather
    // bit set by the first. That bit is number 6 of word 1, as 70 = 64 + 6.
    w.createNoteInput(70, true).createNoteInput(70, false).createNoteInput(3, false);
    run(w);
    ASSERT_EQ(state.noteInputs.size(), 2u);
    EXPECT_EQ(tmo::core::noteInputGatherBits[1].load() >> 6 & 1, 1u);

    // Filters, tables, flags and MPE reach the note input.
    MidiWireWriter configure;
    configure.u8(10).i32(70).i32(1).i32(0xF0).i32(0x90);
    configure.u8(13).i32(70).u8(0);
    // Only the low four bits of 0x13 select the channel, so this sets entry 3.
    configure.u8(15).i32(70).u8(0x13).u8(2).u8(9);
    // With mode 3 the kind byte 9 is not kept: entry 4 is expected to read 1.
    configure.u8(15).i32(70).u8(4).u8(3).u8(9);
    configure.u8(21).i32(70).u8(1).u8(15).u8(24);
    std::vector<uint8_t> velocities(128, 5);
    configure.u8(12).i32(70).raw(velocities.data(), 128);
    run(configure);
    NoteInput* n = state.findNoteInput(70);
    ASSERT_EQ(n->filterCount, 1);
    EXPECT_EQ(n->filters[0].value, 0x90u);
    EXPECT_FALSE(n->consumes);
    EXPECT_EQ(n->aftertouchMode[3], 2);
    EXPECT_EQ(n->aftertouchKind[3], 9);
    EXPECT_EQ(n->aftertouchKind[4], 1);
    EXPECT_EQ(n->mpeMasterChannel, 15);
    EXPECT_EQ(n->pitchBendRange, 24);
    // Every entry of the velocity table is 5, so the played velocity 100 becomes 5 while the key
    // stays.
    EXPECT_EQ(n->translateMessage(0x90 | 60 << 8 | 100 << 16), 0x90u | 60 << 8 | 5 << 16);

    // Without a note input the fields are read and dropped.
    MidiWireWriter absent;
    // No note input has id 99, yet the two filters and the 128 table bytes must still be consumed.
    // The removal of 70 at the end takes effect only if the reader has stayed aligned.
    absent.u8(10).i32(99).i32(2).i32(1).i32(2).i32(3).i32(4).u8(11).i32(99).raw(velocities.data(), 128);
    absent.u8(16).i32(99).u8(0x90).u8(60).u8(1);
    absent.u8(14).i32(70);
    run(absent);
    ASSERT_EQ(state.noteInputs.size(), 1u);
    EXPECT_EQ(state.noteInputs[0]->id, 3u);
}

TEST_F(MidiProviderMessageReaderTest, KeyboardMessagesFillTheirRingsWithClampedValues)
{
    MidiWireWriter w;
    w.u8(22).i32(60).f32(0.5f).u8(23).i32(60).f32(0.f);
    // The value for type 26 is limited to 128, the NaN for type 27 becomes 10, and the negative
    // value for type 28 becomes 0.
    w.u8(26).i32(61).f32(300.f).u8(27).i32(61).f32(std::numeric_limits<float>::quiet_NaN());
    w.u8(28).i32(61).f32(-0.5f);
    run(w);
    std::vector<engine::NoteEvent> computer = drain(computerKeyboardNoteRing);
    ASSERT_EQ(computer.size(), 2u);
    EXPECT_EQ(computer[0].type, 0);
    EXPECT_EQ(computer[0].time, 0);
    EXPECT_EQ(computer[0].channel, 0);
    EXPECT_EQ(computer[0].key, 60);
    EXPECT_EQ(computer[0].velocity, 0.5f);
    EXPECT_EQ(computer[0].stack, 256);
    EXPECT_EQ(computer[0].noteId, -1);
    EXPECT_EQ(computer[1].type, 1);
    EXPECT_EQ(computer[1].stack, 0);
    std::vector<engine::NoteEvent> onscreen = drain(onscreenKeyboardNoteRing);
    ASSERT_EQ(onscreen.size(), 3u);
    EXPECT_EQ(onscreen[0].type, 2);
    EXPECT_EQ(onscreen[0].velocity, 128.f);
    EXPECT_EQ(onscreen[1].type, 5);
    EXPECT_EQ(onscreen[1].velocity, 10.f);
    EXPECT_EQ(onscreen[2].type, 6);
    EXPECT_EQ(onscreen[2].velocity, 0.f);
}

TEST_F(MidiProviderMessageReaderTest, HardwareControllerEventsCarryTheirFieldsByKind)
{
    setHardwareControllerEventHandler(&recordEvent);
    MidiWireWriter w;
    // In the kinds checked below, the kind is the message type less 35: 37 gives 2 and 40 gives 5.
    // Type 35 has no floating-point field, so its value stays 0.
    w.u8(35).i32(1).i64(2).i32(3);
    // A control of 1 << 60 would be lost if the field were cut to 32 bits.
    w.u8(37).i32(4).i64(int64_t(1) << 60).i32(1 << 24).f64(0.25);
    w.u8(39).i32(5).i64(6).i32(7).f64(0.5).u8(1);
    w.u8(40).i32(8).i64(9).i32(10).f64(0.75);
    run(w);
    ASSERT_EQ(seenEvents.size(), 4u);
    EXPECT_EQ(seenEvents[0].kind, 0u);
    EXPECT_EQ(seenEvents[0].control, 2);
    EXPECT_EQ(seenEvents[0].value, 0.0);
    EXPECT_EQ(seenEvents[1].kind, 2u);
    EXPECT_EQ(seenEvents[1].control, int64_t(1) << 60);
    EXPECT_EQ(seenEvents[1].argument, 1 << 24);
    EXPECT_EQ(seenEvents[1].value, 0.25);
    EXPECT_EQ(seenEvents[2].flag, 1);
    EXPECT_EQ(seenEvents[3].kind, 5u);
    EXPECT_GT(seenEvents[3].time, 0);
    // Without an engine configuration they are dropped.
    setHardwareControllerEventHandler(nullptr);
    run(w);
    EXPECT_EQ(seenEvents.size(), 4u);
}

TEST_F(MidiProviderMessageReaderTest, OutOfBoundsCountsAndLengthsThrowBeforeAllocating)
{
    // Each case needs its own writer, because the throw ends the run. The counts are either
    // negative or one beyond 1 << 20 bytes or 4096 entries; the last row has a note input id of
    // 512.
    std::vector<MidiWireWriter> rows(6);
    rows[0].u8(7).i32(0).i32(-1);
    rows[1].u8(7).i32(0).i32((1 << 20) + 1);
    rows[2].u8(10).i32(1).i32(-1);
    rows[3].u8(10).i32(1).i32(4097);
    rows[4].u8(29).i32(4097);
    rows[5].u8(9).i32(512).u8(1);
    for (const MidiWireWriter& row : rows) {
        EXPECT_THROW(run(row), base::core::IOException) << int(row.bytes[0]);
    }
    MidiWireWriter badBool;
    // A boolean byte other than 0 or 1 is refused.
    badBool.u8(19).u8(2);
    EXPECT_THROW(run(badBool), base::core::IOException);
    MidiWireWriter cut;
    // The length 16 is acceptable, but only one byte follows, so the stream itself runs out.
    cut.u8(7).i32(0).i32(16).u8(1);
    EXPECT_THROW(run(cut), base::core::EOSException);
}

TEST_F(MidiProviderMessageReaderTest, OpenCountsPairUpAndPostOnlyAtTheEdges)
{
    fake.setPorts({{"Out", false}});
    MidiWireWriter w;
    // Two opens and two closes of port 5 post one record each: the first open and the last close.
    // Closing port 6, which was not opened, and sending bytes to port 700 post nothing, while
    // sends to port 5 are still queued after its close.
    w.openOutput(5, "Out").openOutput(5, "Out").closeOutput(5).closeOutput(5).closeOutput(6).sendShort(5, 0x90);
    w.sendBytes(5, {0xF0, 0xF7}).sendBytes(700, {1, 2});
    run(w);
    std::vector<uint32_t> kinds;
    MidiSenderMessage* m;
    while (midiOutQueue().tryPop(m)) {
        kinds.push_back(m->kind);
        if (m->kind == sendBytesKind) {
            EXPECT_EQ(m->length, 2u);
            // A zero byte follows the two payload bytes and is not counted in the length.
            EXPECT_EQ(m->data[2], 0);
        }
        freeSenderMessage(m);
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t>{openOutputKind, closeOutputKind, sendShortMessageKind, sendBytesKind}));
    ASSERT_NE(midiOutput(5), nullptr);
    EXPECT_TRUE(midiOutput(5)->isQueued());
}

TEST_F(MidiProviderMessageReaderTest, ExpressionTestPostsItsResult)
{
    MidiWireWriter w;
    // Both messages carry the same expression and differ only in the status, so the results 1 and
    // 0 show that it is evaluated against the given message.
    w.testExpression(0xB0, 1, 2, {0x03, 0, 0, 0, 0x17, 0, 0, 0, 0x15, 0, 0, 0, 0xB0, 0, 0, 0});
    w.testExpression(0xB1, 1, 2, {0x03, 0, 0, 0, 0x17, 0, 0, 0, 0x15, 0, 0, 0, 0xB0, 0, 0, 0});
    run(w);
    std::vector<uint32_t> results;
    MidiSenderMessage* m;
    while (midiInputEventQueue().tryPop(m)) {
        EXPECT_EQ(m->kind, uint32_t(expressionResult));
        results.push_back(m->message);
        freeSenderMessage(m);
    }
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 0}));
}

TEST_F(MidiProviderMessageReaderTest, UnknownTypeStopsWithTheTypeAndThePreviousOne)
{
    // This style runs the statement in a freshly started copy of the test program, so the fatal
    // stop ends only that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MidiWireWriter w;
    // A valid message of type 19 comes first, so that the stop text has a previous type to name.
    w.u8(19).u8(1).u8(8);
    QUONTA_EXPECT_FATAL_STOP(run(w), "Illegal state: Unknown message type 8 last message type: 19");
}

} // namespace
