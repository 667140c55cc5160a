// Note effect containers with real nested chains whose devices pass their
// notes: the layer's frame-by-frame merge, and the note effect selector's
// spreading of same-key events over frames, its routing by held note, the
// pedal to every chain, and clearing its buffers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "tmo/device/NoteEffectNodes.h"

namespace tmo::core {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

NestedDeviceChainNode::Setup noteChain()
{
    NestedDeviceChainNode::Setup setup;
    setup.hasDedicatedNoteInput = true;
    return setup;
}

std::string describe(const engine::NoteEvent& e)
{
    return std::to_string(e.type) + " " + std::to_string(e.key) + " @" + std::to_string(e.time >> 8);
}

Lines describe(const engine::EventBufferBase* events)
{
    Lines out;
    for (uint32_t i = 0; events != nullptr && i < events->count; ++i) {
        out.push_back(describe(events->event<engine::NoteEvent>(i)));
    }
    return out;
}

template <class Node>
struct NoteRig {
    template <class... Extra>
    NoteRig(std::size_t chainCount, Extra... extra) : node(nullptr, false, extra...)
    {
        node.build();
        node.connectInport(1, &notes);
        for (std::size_t i = 0; i < chainCount; ++i) {
            node.addChildNode(0, maker.make(noteChain()), i);
        }
        node.refreshSettingsNode();
        node.setParent(nullptr);
        node.activate();
    }
    ~NoteRig() { node.deactivate(); }

    const engine::EventBufferBase* run(std::initializer_list<engine::NoteEvent> events)
    {
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& e : events) {
            notes.getBuffer()->append(e);
        }
        for (StatefulContents* contents : maker.contentsOf) {
            contents->received.clear();
        }
        node.processFunc.call(blocks.next());
        return static_cast<engine::EventOutport*>(node.getOutport(1))->resolveEvents();
    }
    // What the selector routed into chain c's note input in the last block.
    Lines routed(std::size_t c) const { return describe(node.getChain(c)->noteInputBuffer()); }
    Lines received(std::size_t c) const
    {
        Lines out;
        for (const engine::NoteEvent& e : maker.contentsOf[c]->received) {
            out.push_back(describe(e));
        }
        return out;
    }

    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    Node node;
    ChainBlocks blocks;
};

// Both chains hold C3, then end and restart it in frame 10: the first
// chain's note-off and note-on pass, the second's note-off is dropped, its
// note-on passes.
TEST(NoteEffectLayer, ANoteOffAfterANoteOnOfItsKeyInTheFrameIsDropped)
{
    NoteRig<NoteEffectLayerNode> rig(2);
    EXPECT_EQ(describe(rig.run({noteOn(48, 0, 1)})), (Lines{"0 48 @1", "0 48 @1"}));
    EXPECT_EQ(describe(rig.run({noteOff(48, 0, 10), noteOn(48, 0, 10), noteOn(50, 0, 12)})),
              (Lines{"1 48 @10", "0 48 @10", "0 48 @10", "0 50 @12", "0 50 @12"}));
}

TEST(NoteEffectLayer, WithoutChainsTheNotesPassUnchanged)
{
    NoteRig<NoteEffectLayerNode> rig(0);
    EXPECT_EQ(describe(rig.run({noteOn(48, 0, 3), noteOff(48, 0, 3)})), (Lines{"0 48 @3", "1 48 @3"}));
}

ChainSelection::Settings roundRobin()
{
    ChainSelection::Settings settings;
    settings.mode = ChainSelection::ROUND_ROBIN;
    settings.selection = 0;
    return settings;
}

using Selector = NoteRig<Reporting<NoteEffectSelectorNode>>;

std::unique_ptr<Selector> selector(std::size_t chains, ChainSelection::Settings settings = {})
{
    return std::make_unique<Selector>(chains, settings, 3u, new TestIndexNode(0));
}

TEST(NoteEffectSelector, SameKeyEventsOfOneFrameMoveToTheNextFrames)
{
    auto rig = selector(1);
    rig->run({noteOn(60, 0, 5), noteOff(60, 0, 5)});
    EXPECT_EQ(rig->received(0), (Lines{"0 60 @5", "1 60 @6"}));
    // At the last frame the note-off waits for the next block's frame 0,
    // before that block's own events.
    rig->run({noteOn(62, 0, 63), noteOff(62, 0, 63)});
    EXPECT_EQ(rig->received(0), (Lines{"0 62 @63"}));
    EXPECT_EQ(rig->node.getPendingCount(), 1u);
    rig->run({noteOn(64, 0, 0)});
    EXPECT_EQ(rig->received(0), (Lines{"1 62 @0", "0 64 @0"}));
}

TEST(NoteEffectSelector, APendingEventThatFallsPastTheEndAgainTakesTheLastFrame)
{
    auto rig = selector(1);
    rig->run({noteOn(60, 0, 63), noteOff(60, 0, 63), noteOn(60, 0, 63)});
    EXPECT_EQ(rig->node.getPendingCount(), 2u);
    // Pending: the note-off at 0, the note-on at 1, which a one-frame block
    // cannot hold: it takes the block's last frame.
    rig->blocks.context.chunkLength = 1;
    rig->run({});
    EXPECT_EQ(rig->received(0), (Lines{"1 60 @0", "0 60 @0"}));
    EXPECT_EQ(rig->node.getPendingCount(), 0u);
}

TEST(NoteEffectSelector, LaterEventsFollowTheirNoteAndThePedalReachesEveryChain)
{
    auto rig = selector(3, roundRobin());
    engine::NoteEvent bend = noteOn(60, 0, 4);
    bend.type = engine::NoteEvent::pitchExpression;
    engine::NoteEvent pedal{};
    pedal.type = engine::NoteEvent::midiMessage;
    pedal.noteId = 0x7F40B0;
    pedal.time = engine::frameToTime(6);
    rig->run({noteOn(60, 0, 1), noteOn(62, 0, 2), bend, noteOff(60, 0, 5), pedal});
    EXPECT_EQ(rig->routed(0), (Lines{"0 60 @1", "2 60 @4", "1 60 @5", "7 0 @6"}));
    EXPECT_EQ(rig->routed(1), (Lines{"0 62 @2", "7 0 @6"}));
    EXPECT_EQ(rig->routed(2), (Lines{"2 60 @4", "7 0 @6"}));
    EXPECT_TRUE(rig->node.getNoteRecord(2).isPedalDown(0));
}

TEST(NoteEffectSelector, ClearingBuffersForgetsHeldNotesAndPendingEvents)
{
    auto rig = selector(2);
    rig->run({noteOn(60, 0, 10), noteOn(61, 0, 63), noteOff(61, 0, 63)});
    rig->node.clearAllBuffers();
    EXPECT_FALSE(rig->node.getNoteRecord(0).holdsNotes());
    EXPECT_EQ(rig->node.getPendingCount(), 0u);
    rig->run({noteOff(60, 0, 1)});
    EXPECT_TRUE(rig->received(0).empty());
    NestedDeviceChainNode* removed = rig->node.getChain(1);
    rig->node.removeChildNode(0, removed, 1);
    delete removed;
    rig->run({noteOn(65, 0, 2)});
    EXPECT_EQ(rig->received(0), (Lines{"0 65 @2"}));
}

} // namespace
} // namespace tmo::core
