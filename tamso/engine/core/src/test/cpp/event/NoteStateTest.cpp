// The held-key state of note streams and the stable time order of note buffers.

#include "engine/event/NoteState.h"
#include "engine/port/PortType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace engine::test {
namespace {

// Builds note buffers by hand and checks two helpers: NoteState, which follows which keys are held
// on which channel, and sortNotesByTime, which orders a buffer. NoteState takes events through
// track or trackAll and writes a note-off for each held key through appendReleases. The sorting
// test numbers its keys in appending order, so that events with equal stamps can be told apart.
NoteEvent note(std::int32_t frame, std::int32_t type, std::int32_t channel, std::int32_t key, float velocity = 1) {
    NoteEvent event{};
    event.time = frameToTime(frame);
    event.type = type;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

// Starts with room for 4 events, so longer lists also make the buffer grow while it is being
// filled.
std::unique_ptr<EventBufferBase> notes(const std::vector<NoteEvent>& events) {
    std::unique_ptr<EventBufferBase> buffer(EventBufferBase::create(port_type::kNoteEvents, 4));
    for (const NoteEvent& event : events)
        buffer->append(event);
    return buffer;
}

TEST(NoteStateTest, TracksHeldKeysAndSkipsWhatCannotBeANote) {
    NoteState state;
    // One bit per channel; bit 2 marks channel 2, so key 64 there becomes marked when its note-on
    // is tracked and key 60 on channel 0 does not.
    state.channelMarks = 1u << 2;
    // Out-of-range channels and keys come from outside data; they must neither write nor be released.
    auto input = notes({note(0, NoteEvent::noteOn, 0, 60), note(0, NoteEvent::noteOn, 2, 64),
                        note(0, NoteEvent::noteOn, 16, 1), note(0, NoteEvent::noteOn, -1, 1),
                        note(0, NoteEvent::noteOn, 0, 128), note(0, NoteEvent::noteOn, 0, -5),
                        note(0, NoteEvent::noteOff, 3, 10), note(0, NoteEvent::pressureExpression, 0, 61)});
    state.trackAll(*input);
    EXPECT_TRUE(state.isHeld(0, 60));
    EXPECT_FALSE(state.marked[0][60]) << "channel 0 is not marked";
    EXPECT_TRUE(state.isHeld(2, 64));
    EXPECT_TRUE(state.marked[2][64]) << "channel 2 is marked";
    // A pressure expression is not a note-on and must not make its key held.
    EXPECT_FALSE(state.isHeld(0, 61));

    auto releases = notes({});
    // Just the two valid note-ons are released, in channel order: 0 / 60, then 2 / 64. Had a bad
    // channel or key been stored, the count would be higher.
    EXPECT_EQ(state.appendReleases(*releases), 2u);
    ASSERT_EQ(releases->count, 2);
    const auto& first = releases->event<NoteEvent>(0);
    EXPECT_EQ(first.time, 0);
    EXPECT_EQ(first.type, NoteEvent::noteOff);
    EXPECT_EQ(first.channel, 0);
    EXPECT_EQ(first.key, 60);
    EXPECT_FLOAT_EQ(first.velocity, 0.5f);
    EXPECT_EQ(first.noteId, 0) << "the other fields are zero";
    EXPECT_EQ(releases->event<NoteEvent>(1).channel, 2);

    // A release follows the channel's mark as it is then.
    state.channelMarks = 0;
    state.track(note(0, NoteEvent::noteOff, 0, 60));
    state.track(note(0, NoteEvent::noteOff, 2, 64));
    EXPECT_FALSE(state.marked[2][64]);
    EXPECT_FALSE(state.hasActiveNotes());
}

TEST(NoteStateTest, SortKeepsTheOrderOfEqualTimes) {
    // (frame, key): keys number the appending order, so equal frames must keep ascending keys.
    const std::vector<std::vector<std::pair<int, int>>> rows = {
        {},
        {{5, 0}},
        {{10, 0}, {5, 1}},
        {{3, 0}, {3, 1}, {1, 2}, {3, 3}, {0, 4}, {1, 5}},
        {{kCarriedOver >> 8, 0}, {0, 1}, {0, 2}},
        {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}, {0, 8}},
    };
    for (const auto& row : rows) {
        std::vector<NoteEvent> events;
        for (const auto& [frame, key] : row)
            events.push_back(note(frame, NoteEvent::noteOn, 0, key));
        auto buffer = notes(events);
        sortNotesByTime(*buffer);
        // The standard library's stable sort serves as the reference. Times alone would not reveal
        // two equal events that changed places; the keys do.
        std::vector<NoteEvent> expected = events;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
        ASSERT_EQ(buffer->count, expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(buffer->event<NoteEvent>(std::uint32_t(i)).time, expected[i].time) << i;
            EXPECT_EQ(buffer->event<NoteEvent>(std::uint32_t(i)).key, expected[i].key) << i;
        }
    }
}

} // namespace
} // namespace engine::test
