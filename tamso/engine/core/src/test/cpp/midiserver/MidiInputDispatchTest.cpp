/*
 * Checks where incoming MIDI words end up: in the per-id note input rings, with the registered
 * listeners, in the clock queues, or in the event queue that the user interface reads. The
 * dispatch tests feed words through dispatchMessage or handleRealtimeMessage, then drain a ring or
 * the queue and compare exact words. Draining empties what it reads, so each check sees only what
 * arrived since the previous one. The rings and the queue are globals shared between tests, which
 * is why the fixture resets them on both sides of a test. The remaining tests call the
 * translation, the ring or readNoteInputEvents directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/core/System.h"
#include "engine/core/Context.h"
#include "midiserver/FakeMidiApi.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"

namespace {

using namespace MidiSystem;

// Packs a short message with the status byte lowest, the key in bits 8 to 15 and the velocity from
// bit 16: noteOn(0, 60, 100) is 0x643C90. Nothing is masked, so a channel above 15 would spill
// into the status bits.
constexpr uint32_t noteOn(uint32_t channel, uint32_t key, uint32_t velocity)
{
    return 0x90 | channel | key << 8 | velocity << 16;
}
constexpr uint32_t noteOff(uint32_t channel, uint32_t key) { return 0x80 | channel | key << 8; }

class MidiInputDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { resetMidiStateForTest(); }
    void TearDown() override
    {
        // Gives back the reference that noteInput() took; until then the raw pointers held by the
        // tests stay usable.
        for (NoteInput* n : made) {
            n->decrementRefCount();
        }
        resetMidiStateForTest();
    }

    // A note input (id) matching every message on channel `channel`, or all
    // messages when channel is -1.
    NoteInput* noteInput(uint32_t id, int32_t channel = -1)
    {
        auto* n = new NoteInput(id);
        n->incrementRefCount();
        made.push_back(n);
        // A filter is a mask followed by the value the masked word must equal. {0, 0} accepts
        // every word, while {0x0F, 0} accepts status 0x90 but not 0x94.
        n->filters = new NoteInput::Filter[1]{channel < 0 ? NoteInput::Filter{0, 0}
                                                          : NoteInput::Filter{0x0F, uint32_t(channel)}};
        n->filterCount = 1;
        return n;
    }

    // Words sent to the user interface since the last call.
    static std::vector<uint32_t> toUserInterface()
    {
        std::vector<uint32_t> words;
        MidiSenderMessage* record;
        // A popped record belongs to the caller, so it is freed once its word has been copied out.
        while (midiInputEventQueue().tryPop(record)) {
            words.push_back(record->message);
            freeSenderMessage(record);
        }
        return words;
    }

    // Entries of a ring since the last call.
    static std::vector<uint32_t> ringWords(NoteInputRing& ring)
    {
        std::vector<uint32_t> words;
        while (!ring.empty()) {
            // The read counter keeps growing and is masked only to find the slot, so count 1024
            // lands on slot 0 again. It is advanced after the entry has been read, because
            // advancing it hands the slot back to the writer.
            const uint64_t r = ring.read.load();
            words.push_back(ring.entries[r & 1023].message);
            ring.read.store(r + 1);
        }
        return words;
    }

    MidiInputDispatch dispatch{3};
    std::vector<NoteInput*> made;
};

TEST_F(MidiInputDispatchTest, WithoutNoteInputsOrMappingsEverythingButClockGoesToTheUserInterface)
{
    for (uint32_t word : {noteOn(0, 60, 100), 0x00F2u | 5 << 8, 0xF9u, 0xC3u | 7 << 8}) {
        dispatch.dispatchMessage(word, 1);
    }
    // Timing clock (0xF8) and start (0xFA) enter by the two different entry points, and neither
    // may add a word to the list expected below.
    dispatch.dispatchMessage(0xF8, 2);
    dispatch.handleRealtimeMessage(0xFA, 3);
    EXPECT_EQ(toUserInterface(), (std::vector<uint32_t>{noteOn(0, 60, 100), 0x00F2u | 5 << 8, 0xF9u, 0xC3u | 7 << 8}));
}

TEST_F(MidiInputDispatchTest, NoteInputsClaimConsumeAndShare)
{
    NoteInput* first = noteInput(1, 0);
    NoteInput* second = noteInput(2, 0);
    NoteInput* noFilters = noteInput(3);
    // With a count of zero the input matches nothing, even though its filter array would accept
    // every word; ring 3 must therefore stay empty.
    noFilters->filterCount = 0;
    dispatch.addNoteInput(noFilters);
    dispatch.addNoteInput(first);
    dispatch.addNoteInput(second);

    // Both consume: queued in both rings, nothing to the user interface.
    dispatch.dispatchMessage(noteOn(0, 60, 100), 10);
    EXPECT_EQ(ringWords(noteInputRings[1]), std::vector<uint32_t>{noteOn(0, 60, 100)});
    EXPECT_EQ(ringWords(noteInputRings[2]), std::vector<uint32_t>{noteOn(0, 60, 100)});
    EXPECT_TRUE(ringWords(noteInputRings[3]).empty());
    EXPECT_TRUE(toUserInterface().empty());

    // One does not consume: queued in both and sent on.
    second->consumes = false;
    dispatch.dispatchMessage(noteOff(0, 60), 11);
    EXPECT_EQ(ringWords(noteInputRings[1]).size(), 1u);
    EXPECT_EQ(ringWords(noteInputRings[2]).size(), 1u);
    EXPECT_EQ(toUserInterface(), std::vector<uint32_t>{noteOff(0, 60)});

    // Another channel: nobody's filter matches.
    dispatch.dispatchMessage(noteOn(4, 60, 1), 12);
    EXPECT_EQ(toUserInterface(), std::vector<uint32_t>{noteOn(4, 60, 1)});

    // Forward-all sends notes, controls and bends straight on.
    second->consumes = true;
    // Only the note-on takes the direct route. Had it been queued as well, the ring checks below
    // would find an extra word in front of the program change, which the flag does not cover and
    // which both inputs still consume.
    forwardAllMidiInput.store(true);
    dispatch.dispatchMessage(noteOn(0, 61, 1), 13);
    dispatch.dispatchMessage(0xC0 | 9 << 8, 14);
    EXPECT_EQ(toUserInterface(), std::vector<uint32_t>{noteOn(0, 61, 1)});
    EXPECT_EQ(ringWords(noteInputRings[1]), std::vector<uint32_t>{0xC0 | 9 << 8});
    EXPECT_EQ(ringWords(noteInputRings[2]), std::vector<uint32_t>{0xC0 | 9 << 8});
}

TEST_F(MidiInputDispatchTest, MappingsConsumeBeforeNoteInputs)
{
    // Records how it was called and returns a preset answer; true means the listener consumed the
    // event.
    struct Listener : MidiInputListener {
        bool always = false;
        bool answer = true;
        int calls = 0;
        bool sawClaimed = false;
        bool shouldApplyEvenIfUsedAsNoteInput() const override { return always; }
        bool handleMidiEvent(const uint32_t event[2], bool claimed, int64_t) override
        {
            EXPECT_EQ(event[0], 0u);
            ++calls;
            sawClaimed = claimed;
            return answer;
        }
    };
    Listener first;
    Listener second;
    second.always = true;
    // The flag picks the list: true puts the listener in the first list, false in the second.
    dispatch.addListener(&first, true);
    dispatch.addListener(&second, false);

    // Unclaimed: the first list consumes; the second is not called.
    dispatch.dispatchMessage(0xB0 | 7 << 8, 1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_TRUE(toUserInterface().empty());

    // Claimed: the first (not "always") is skipped; the second acts but a
    // second-list mapping that applies anyway does not take the note away.
    dispatch.addNoteInput(noteInput(5));
    dispatch.dispatchMessage(0xB0 | 8 << 8, 2);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(second.sawClaimed);
    EXPECT_EQ(ringWords(noteInputRings[5]), std::vector<uint32_t>{0xB0 | 8 << 8});
    // Both listeners are locals of this test while dispatch belongs to the fixture and outlives
    // them, so they are taken out before they go away.
    dispatch.removeListener(&first);
    dispatch.removeListener(&second);
}

TEST_F(MidiInputDispatchTest, ClockQueuesFillOnlyWhileTheSlaveListensAndDropWhenFull)
{
    dispatch.handleRealtimeMessage(0xF8, 1);
    EXPECT_EQ(dispatch.tickQueue.write.load(), 0u);
    dispatch.clockSlaveEnabled.store(true);
    // One more tick than the 256 that fit, and below one more start message than the 32 that fit;
    // the surplus entry is dropped and the write counter stops at the capacity.
    for (int i = 0; i < 257; ++i) {
        dispatch.handleRealtimeMessage(0xF8, 100 + i);
    }
    for (int i = 0; i < 33; ++i) {
        dispatch.dispatchMessage(0xFA, 1000 + i);
    }
    EXPECT_EQ(dispatch.tickQueue.write.load(), 256u);
    EXPECT_EQ(dispatch.transportQueue.write.load(), 32u);
    // The time is 1000 + 32, that of the 33rd start message, so it is updated even when the queue
    // had no room for the entry.
    EXPECT_EQ(dispatch.lastClockTime, 1032);

    // Marks all 32 entries as read to make room. The next entry has count 32 and so wraps to slot
    // 0.
    dispatch.transportQueue.read.store(32);
    dispatch.dispatchMessage(0xF2 | 5 << 8 | 2 << 16, 2000);
    const ClockEntry& position = dispatch.transportQueue.entries[32 & 31];
    EXPECT_EQ(position.kind, 4u);
    // Song position arrives as two 7-bit halves, low half first: 5 + 2 * 128 = 261.
    EXPECT_EQ(position.value, 2 * 128 + 5);
    // Song position continues to the user interface as well.
    EXPECT_EQ(toUserInterface(), std::vector<uint32_t>{0xF2 | 5 << 8 | 2 << 16});
}

TEST_F(MidiInputDispatchTest, MpeMemberChannelsBecomeExpressionWords)
{
    NoteInput& n = *noteInput(7);
    n.mpeMasterChannel = 0; // lower zone: channel 1 master, 2-16 members
    struct Row {
        uint32_t in;
        uint32_t out;
    };
    // The rows must run in this order, since translation keeps state per channel. Controller 106
    // passes unchanged, but its value 5 then appears in bits 8 to 15 of the next controller 74
    // word on that channel, where the earlier one had 0. Member channel results carry the channel
    // in the low byte and an expression number from bit 24: 1 for bend, 4 for controller 74, 5 for
    // channel pressure.
    const Row rows[] = {
        {0xE1 | 0x00 << 8 | 0x40 << 16, 1 | 1u << 24},     // centre bend on a member channel
        {0xE0 | 0x00 << 8 | 0x40 << 16, 0xE0 | 0x40 << 16}, // master channel: plain
        {0xB1 | 74 << 8 | 90 << 16, 1 | 0 << 8 | 90 << 16 | 4u << 24},
        {0xB1 | 106 << 8 | 5 << 16, 0xB1 | 106 << 8 | 5 << 16},
        {0xB1 | 74 << 8 | 91 << 16, 1 | 5 << 8 | 91 << 16 | 4u << 24},
        {0xD2 | 33 << 8, 2 | 33 << 16 | 5u << 24},
        // Full upward bend with the default 48 semitones: 8191 * 48 = 393168.
        {0xE3 | 0x7F << 8 | 0x7F << 16, 3 | ((393168u >> 6) & 0x7F) << 8 | ((393168u >> 13) & 0x7F) << 16 | 1u << 24},
    };
    // In the last row the raw bend 16383 less the centre 8192 gives 8191. After scaling to 393168,
    // dropping the low 6 bits leaves 6143, which is sent as the 7-bit halves 127 and 47.
    for (const Row& row : rows) {
        EXPECT_EQ(n.translateMessage(row.in), row.out) << std::hex << row.in;
    }
    // Both tables are indexed by channel. Polyphonic aftertouch on channel index 4 comes out as
    // 0xA2, with mode 2 in place of the channel and kind 9 from bit 24.
    n.aftertouchMode[4] = 2;
    n.aftertouchKind[4] = 9;
    EXPECT_EQ(n.translateMessage(0xA4 | 60 << 8 | 7 << 16), 0xA2u | 60 << 8 | 7 << 16 | 9u << 24);
}

TEST_F(MidiInputDispatchTest, KeyTableChangeReleasesHeldNotesWhoseKeyMoves)
{
    NoteInput* n = noteInput(9);
    dispatch.addNoteInput(n);
    auto* table = new int8_t[128];
    for (int k = 0; k < 128; ++k) {
        table[k] = int8_t(k);
    }
    table[60] = 62;
    n->setNoteTranslationTable(table);
    dispatch.dispatchMessage(noteOn(0, 60, 100), 1);
    EXPECT_EQ(ringWords(noteInputRings[9]), std::vector<uint32_t>{noteOn(0, 62, 100)});
    // Held notes are tracked by the translated key, 62, and not by the key 60 that was played.
    EXPECT_TRUE(n->isHeld(62));

    auto* moved = new int8_t[128];
    std::memcpy(moved, table, 128);
    moved[60] = 64;
    // Key 60 now leads to 64, so its later note-off could no longer end the sounding 62. The
    // release of 62 therefore has to be sent during this call, through the immediate ring.
    n->setNoteTranslationTable(moved);
    EXPECT_EQ(ringWords(noteInputImmediateRings[9]), std::vector<uint32_t>{noteOff(0, 62)});
    EXPECT_FALSE(n->isHeld(62));
    dispatch.dispatchMessage(noteOff(0, 60), 2);
    EXPECT_EQ(ringWords(noteInputRings[9]), std::vector<uint32_t>{noteOff(0, 64)});
}

TEST_F(MidiInputDispatchTest, OutOfRangeKeysAndTableEntriesNeverIndexPastTheTables)
{
    NoteInput* n = noteInput(11);
    dispatch.addNoteInput(n);
    // Without a table a key of 128 or more passes, untracked.
    dispatch.dispatchMessage(0x90 | 200u << 8 | 100 << 16, 1);
    EXPECT_EQ(ringWords(noteInputRings[11]), std::vector<uint32_t>{0x90 | 200u << 8 | 100 << 16});
    EXPECT_EQ(n->heldNotes[0] | n->heldNotes[1], 0u);

    auto* table = new int8_t[128];
    for (int k = 0; k < 128; ++k) {
        table[k] = int8_t(k);
    }
    table[61] = -5; // read as "drop"
    n->setNoteTranslationTable(table);
    // With a table set, key 200 has no entry and is dropped, unlike the same word above.
    dispatch.dispatchMessage(0x90 | 200u << 8 | 100 << 16, 2);
    dispatch.dispatchMessage(noteOn(0, 61, 100), 3);
    EXPECT_TRUE(ringWords(noteInputRings[11]).empty());
    // Unmapped notes are unclaimed: they go to the user interface.
    EXPECT_EQ(toUserInterface().size(), 2u);

    // A held key whose new entry is any negative value gets its note-off.
    dispatch.dispatchMessage(noteOn(0, 62, 100), 4);
    auto* dropping = new int8_t[128];
    std::memcpy(dropping, table, 128);
    dropping[62] = -100;
    n->setNoteTranslationTable(dropping);
    EXPECT_EQ(ringWords(noteInputImmediateRings[11]), std::vector<uint32_t>{noteOff(0, 62)});
}

TEST_F(MidiInputDispatchTest, FullRingWithoutReaderDropsAfterABoundedWait)
{
    NoteInputRing& ring = noteInputRings[12];
    for (uint32_t i = 0; i < NoteInputRing::capacity; ++i) {
        ASSERT_TRUE(ring.push(0, i, "Note input ring", 12));
    }
    // Times both refused pushes together: each must give up by itself, as nothing ever reads this
    // ring.
    const int64_t before = base::core::System::currentTimeNanos(false);
    EXPECT_FALSE(ring.push(0, 1, "Note input ring", 12));
    EXPECT_FALSE(ring.push(0, 2, "Note input ring", 12));
    EXPECT_TRUE(ring.overflowReported.load());
    EXPECT_LT(base::core::System::currentTimeNanos(false) - before, 5'000'000'000);
}

TEST_F(MidiInputDispatchTest, ReadNoteInputEventsPlacesEventsInTheBlock)
{
    const int64_t start = 1'000'000'000'000;
    engine::Context context;
    context.blockTime = start;
    context.sampleRate = 48000;
    context.chunkLength = 256;
    context.chunkOffset = 0;
    NoteInputRing& ring = noteInputRings[20];
    ring.push(start - 1'000'000, 0x11, "", 20);   // before the block: offset 0
    ring.push(start + 1'000'000, 0x22, "", 20);   // 1 ms: 48 frames
    ring.push(start + 10'000'000, 0x33, "", 20);  // 480 frames: a later block
    // At 72 frames this event would fit the 256-frame block, but the ring is read in order and
    // stops at the event before it.
    ring.push(start + 1'500'000, 0x44, "", 20);   // behind it: waits too
    noteInputImmediateRings[20].push(0, 0x55, "", 20);

    uint64_t out[8];
    ASSERT_EQ(readNoteInputEvents(20, out, 8, &context), 3);
    // The message sits in the upper 32 bits and the frame offset starts at bit 8. The immediate
    // ring is read first, although its event was pushed last.
    EXPECT_EQ(out[0], uint64_t(0x55) << 32);
    EXPECT_EQ(out[1], uint64_t(0x11) << 32);
    EXPECT_EQ(out[2], uint64_t(0x22) << 32 | 48u << 8);

    // The block now starts exactly at the time of 0x33, giving offset 0. Room for one event leaves
    // 0x44 in the ring for the next call.
    context.blockTime = start + 10'000'000;
    ASSERT_EQ(readNoteInputEvents(20, out, 1, &context), 1);
    EXPECT_EQ(out[0], uint64_t(0x33) << 32);
    EXPECT_EQ(readNoteInputEvents(20, out, 8, &context), 1);
    EXPECT_EQ(readNoteInputEvents(512, out, 8, &context), 0);
}

} // namespace
