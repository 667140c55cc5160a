// Effect and instrument selectors with real nested chains: the effect
// selector's crossfade (its table, a switch inside a block, silent input, no
// chains) and the instrument selector's routing (notes stay with the chain
// that took their note-on, the pedal reaches a chain started later, keys
// that select are not played).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "tmo/device/ChainSelectorNodes.h"

namespace tmo::core {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

constexpr uint32_t FRAMES = 128;

NestedDeviceChainNode::Setup selectorChain()
{
    NestedDeviceChainNode::Setup setup;
    setup.hasDedicatedNoteInput = true;
    return setup;
}

template <class Node>
struct SelectorRig {
    template <class... Extra>
    SelectorRig(std::size_t chainCount, ChainSelection::Settings settings, Extra... extra)
        : index(new TestIndexNode(settings.selection < 0 ? 0 : settings.selection)),
          selector(nullptr, false, settings, 7u, index, extra...)
    {
        selector.build();
        selector.connectInport(0, &audio);
        selector.connectInport(1, &notes);
        for (std::size_t i = 0; i < chainCount; ++i) {
            selector.addChildNode(0, maker.make(selectorChain(), 0.0f), i);
        }
        selector.refreshSettingsNode();
        selector.setParent(nullptr);
        selector.activate();
    }
    ~SelectorRig() { selector.deactivate(); }

    void run(float level, std::initializer_list<engine::NoteEvent> events = {})
    {
        engine::AudioBuffer& buffer = *audio.getBuffer();
        buffer.layout = 2;
        for (uint32_t i = 0; i < 2 * FRAMES; ++i) {
            buffer.samples()[i] = level;
        }
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& e : events) {
            notes.getBuffer()->append(e);
        }
        selector.processFunc.call(blocks.next());
    }
    // "<type> <key>" of every event chain c received, in order.
    Lines received(std::size_t c) const
    {
        Lines out;
        for (const engine::NoteEvent& e : maker.contentsOf[c]->received) {
            out.push_back(e.type == engine::NoteEvent::midiMessage
                              ? "cc " + std::to_string((e.noteId >> 8) & 0x7F) + " " + std::to_string((e.noteId >> 16) & 0x7F)
                              : std::to_string(e.type) + " " + std::to_string(e.key));
        }
        return out;
    }

    Project project{int32_t(FRAMES)};
    ChainMaker maker;
    engine::AudioOutport audio{FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    TestIndexNode* index;
    Reporting<Node> selector;
    ChainBlocks blocks{FRAMES};
};

ChainSelection::Settings mode(int32_t m, int32_t selection = 0)
{
    ChainSelection::Settings settings;
    settings.mode = m;
    settings.selection = selection;
    return settings;
}

TEST(EffectSelector, TheFadeLasts5MillisecondsFromZeroToOne)
{
    SelectorRig<EffectSelectorNode> rig(2, mode(ChainSelection::MANUAL), 48000.0);
    const std::vector<float>& w = rig.selector.getFadeTable();
    ASSERT_EQ(w.size(), 240u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[239], 1.0f);
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

// From chain 0 to chain 1 at frame 100 of an audible block: chain 0 falls
// from frame 100 while chain 1 rises; both run, and their inputs add up to
// the selector's input.
TEST(EffectSelector, ASwitchInsideABlockCrossfadesFromItsFrame)
{
    SelectorRig<EffectSelectorNode> rig(2, mode(ChainSelection::MANUAL), 48000.0);
    for (int i = 0; i < 3; ++i) {
        rig.run(1.0f);
    }
    const std::vector<float> w = rig.selector.getFadeTable();
    rig.index->change(100, 1);
    rig.run(1.0f);
    const std::vector<float>& old = rig.maker.contentsOf[0]->lastLeft;
    const std::vector<float>& now = rig.maker.contentsOf[1]->lastLeft;
    ASSERT_EQ(now.size(), FRAMES);
    EXPECT_EQ(old[99], 1.0f);
    EXPECT_EQ(now[99], 0.0f);
    EXPECT_EQ(old[100], 1.0f);
    EXPECT_EQ(now[100], w[0]);
    EXPECT_EQ(now[110], w[10]);
    EXPECT_EQ(old[110], 1.0f - w[10]);
    EXPECT_EQ(rig.selector.getActiveList(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rig.selector.reports, (Lines{"244 1"}));
}

// Silent input records no fade start: the new chain rises from the first
// frame, so in the next (audible) block it stands one block further.
TEST(EffectSelector, WithSilentInputTheNewChainRisesFromTheFirstFrame)
{
    SelectorRig<EffectSelectorNode> rig(2, mode(ChainSelection::MANUAL), 48000.0);
    rig.run(1.0f);
    rig.index->change(100, 1);
    rig.run(0.0f);
    rig.run(1.0f);
    EXPECT_EQ(rig.maker.contentsOf[1]->lastLeft[0], rig.selector.getFadeTable()[FRAMES]);
}

TEST(EffectSelector, WithoutChainsTheInputPassesUnchanged)
{
    SelectorRig<EffectSelectorNode> rig(0, mode(ChainSelection::MANUAL), 48000.0);
    rig.run(0.25f);
    EXPECT_EQ(leftAt(rig.selector.getOutport(0), 7), 0.25f);
}

TEST(InstrumentSelector, NotesStayWithTheChainOfTheirNoteOn)
{
    SelectorRig<InstrumentSelectorNode> rig(2, mode(ChainSelection::ROUND_ROBIN));
    rig.run(0.0f, {noteOn(48, 0, 1)});
    rig.run(0.0f, {noteOn(52, 0, 1)});
    rig.run(0.0f, {noteOff(48, 0, 1)});
    // Keys and channels that no note record holds go nowhere.
    rig.run(0.0f, {noteOn(200, 0, 1), noteOn(60, 17, 1), noteOff(200, 0, 2)});
    EXPECT_EQ(rig.received(0), (Lines{"0 48", "1 48"}));
    EXPECT_EQ(rig.received(1), (Lines{"0 52"}));
}

// The pedal went down while only chain 0 ran; the chain that starts later
// gets the pedal first, then its note.
TEST(InstrumentSelector, AChainStartedLaterGetsThePedalFirst)
{
    SelectorRig<InstrumentSelectorNode> rig(2, mode(ChainSelection::ROUND_ROBIN));
    engine::NoteEvent pedal{};
    pedal.type = engine::NoteEvent::midiMessage;
    pedal.noteId = 0x7F40B0;
    rig.run(0.0f, {pedal});
    rig.run(0.0f, {noteOn(60, 0, 2)});
    rig.run(0.0f, {noteOn(62, 0, 2)});
    EXPECT_EQ(rig.received(0), (Lines{"cc 64 127", "0 60"}));
    EXPECT_EQ(rig.received(1), (Lines{"cc 64 127", "0 62"}));
    EXPECT_TRUE(rig.selector.getNoteRecord(1).isPedalDown(0));
}

TEST(InstrumentSelector, SelectionKeysAreNotPlayed)
{
    ChainSelection::Settings settings = mode(ChainSelection::KEYS);
    settings.baseKey = 36;
    SelectorRig<InstrumentSelectorNode> rig(2, settings);
    rig.run(0.0f, {noteOn(37, 0, 1), noteOn(60, 0, 1)});
    rig.run(0.0f, {noteOff(37, 0, 1), noteOff(60, 0, 1)});
    EXPECT_TRUE(rig.received(0).empty());
    EXPECT_EQ(rig.received(1), (Lines{"0 60", "1 60"}));
    EXPECT_EQ(rig.selector.reports, (Lines{"244 1"}));
}

} // namespace
} // namespace tmo::core
