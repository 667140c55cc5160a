// The note-to-MPE component's node on a test engine's context: notes
// passed unchanged while MPE is off; the configuration at the block MPE
// starts, member channels for the notes, the range sent again when it
// changes; the switch read at the block start; and an outport emptied when
// its notes go.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/event/NoteToMpeMidiComponentNode.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::EventSource;

constexpr std::int32_t CARRIED = engine::kCarriedOver;

engine::NoteEvent note(std::int32_t frame, std::int32_t type, std::int32_t key, float velocity = 0.8f)
{
    engine::NoteEvent e{};
    e.time = frame * 256;
    e.type = type;
    e.channel = 0;
    e.key = key;
    e.velocity = velocity;
    e.stack = 256;
    e.noteId = -1;
    return e;
}

// The MIDI words of the node's output, in order: status | data1 << 8 | data2 << 16.
std::vector<std::uint32_t> words(const engine::EventBufferBase* b)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < b->count; ++i) {
        const auto& e = b->event<engine::NoteEvent>(i);
        EXPECT_EQ(e.type, engine::NoteEvent::midiMessage);
        EXPECT_EQ(e.channel, std::int32_t(std::uint32_t(e.noteId) & 0x0F));
        out.push_back(std::uint32_t(e.noteId));
    }
    return out;
}

// Note-ons and note-offs only.
std::vector<std::uint32_t> noteMessages(const std::vector<std::uint32_t>& all)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t w : all) {
        if ((w & 0xE0) == 0x80) {
            out.push_back(w);
        }
    }
    return out;
}

std::uint32_t midi(std::uint32_t status, std::uint32_t d1, std::uint32_t d2)
{
    return status | d1 << 8 | d2 << 16;
}

// Registered parameter `number` = value on `status`'s channel.
std::vector<std::uint32_t> rpn(std::uint32_t status, std::uint32_t number, std::uint32_t value)
{
    return {midi(status, 100, number), midi(status, 101, 0), midi(status, 6, value), midi(status, 38, 0)};
}

std::vector<std::uint32_t> configuration(std::uint32_t range)
{
    std::vector<std::uint32_t> out = rpn(0xB0, 6, 15);
    for (std::uint32_t status : {0xB0u, 0xB1u}) {
        const std::vector<std::uint32_t> r = rpn(status, 0, range);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

class NoteToMpeMidiComponentNodeTest : public ::testing::Test {
protected:
    void run() { node.processFunc.call(engine.context()); }
    const engine::EventBufferBase* out() { return node.output.getBuffer(); }

    engine::test::TestEngine engine{48000, 64};
    NoteToMpeMidiComponentNode node{nullptr};
    EventSource<engine::NoteEvent> notes{12};
    EventSource<engine::BoolEvent> mpe{26};
    EventSource<engine::IntEvent> range{25};
};

TEST_F(NoteToMpeMidiComponentNodeTest, OffPassesTheNotesAndOnSendsTheConfigurationThenMemberChannels)
{
    EXPECT_EQ(node.getInputPortCount(), 3u);
    EXPECT_EQ(node.getInputPortType(1), 26u);
    EXPECT_EQ(node.getInputPortType(7), NoteToMpeMidiComponentNode::DEFAULT_PORT_TYPE);
    EXPECT_TRUE(node.processFunc.isEmpty());
    node.connectInport(0, &notes.port);
    node.connectInport(1, &mpe.port);
    node.connectInport(2, &range.port);
    mpe.set({{CARRIED, false}});
    range.set({{CARRIED, 48}});
    const std::vector<engine::NoteEvent> chord = {note(0, 0, 60), note(0, 0, 64), note(3, 0, 67)};
    notes.set(chord);
    run();
    ASSERT_EQ(out()->count, 3u);
    EXPECT_EQ(std::memcmp(out()->at(0), chord.data(), sizeof(engine::NoteEvent) * 3), 0);

    // Switched on within the block: read at the block start only.
    mpe.set({{CARRIED, false}, {10 * 256, true}});
    notes.set({note(5, 1, 60)});
    run();
    EXPECT_EQ(out()->count, 1u);

    mpe.set({{CARRIED, true}});
    notes.set({note(1, 1, 64), note(2, 0, 72, 1.0f), note(2, 0, 74, 1.0f), note(2, 0, 76, 1.0f)});
    run();
    const std::vector<std::uint32_t> got = words(out());
    ASSERT_GE(got.size(), configuration(48).size());
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + std::ptrdiff_t(configuration(48).size())),
              configuration(48));
    EXPECT_EQ(out()->timeAt(0), 0);
    // Then the note-off of a note it never started, on the note's own
    // channel, and the new notes on member channels 1 to 3.
    EXPECT_EQ(noteMessages(got),
              (std::vector<std::uint32_t>{midi(0x80, 64, 102), midi(0x91, 72, 127), midi(0x92, 74, 127), midi(0x93, 76, 127)}));

    // A new range: the configuration again at the next block, once.
    notes.set({});
    range.set({{CARRIED, 24}});
    run();
    EXPECT_EQ(words(out()), configuration(24));
    run();
    EXPECT_TRUE(words(out()).empty());
}

TEST_F(NoteToMpeMidiComponentNodeTest, AChordGetsMemberChannelsOneToThree)
{
    node.connectInport(0, &notes.port);
    node.connectInport(1, &mpe.port);
    mpe.set({{CARRIED, true}});
    notes.set({note(0, 0, 60, 1.0f), note(0, 0, 64, 1.0f), note(0, 0, 67, 1.0f)});
    run();
    // The configuration, then each note's expressions (centre bend, timbre,
    // no pressure) on its member channel before its note-on.
    const std::vector<std::uint32_t> got = words(out());
    ASSERT_GE(got.size(), configuration(48).size());
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + std::ptrdiff_t(configuration(48).size())),
              configuration(48));
    EXPECT_EQ(noteMessages(got),
              (std::vector<std::uint32_t>{midi(0x91, 60, 127), midi(0x92, 64, 127), midi(0x93, 67, 127)}));
    EXPECT_EQ(got[configuration(48).size()], midi(0xE1, 0, 64));
    // Off again: the notes pass as they come.
    mpe.set({{CARRIED, false}});
    notes.set({note(4, 1, 60)});
    run();
    ASSERT_EQ(out()->count, 1u);
    EXPECT_EQ(out()->event<engine::NoteEvent>(0).type, engine::NoteEvent::noteOff);
}

TEST_F(NoteToMpeMidiComponentNodeTest, LosingTheNotesEmptiesTheOutportAndStopsTheRoutine)
{
    node.connectInport(0, &notes.port);
    notes.set({note(0, 0, 60)});
    run();
    ASSERT_EQ(out()->count, 1u);
    node.connectInport(0, nullptr);
    EXPECT_TRUE(node.processFunc.isEmpty());
    EXPECT_EQ(out()->count, 0u);
}

} // namespace
} // namespace tmo::common_atoms
