// Drum pads with real nested chains: a note goes to the first pad of its
// key whose filter passes; chokes silence active pads only and only on a
// note start; pad bits follow inserts; choke tables arrive by message; pads
// run side by side with the same bytes for every worker count.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "base/core/SmartPtr.h"
#include "tmo/device/DrumPadsNode.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/device/PreviewNotePlayerNode.h"

namespace tmo::core {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

NestedDeviceChainNode::Setup pad(int32_t key, int32_t filter = -1, int32_t override = -1, bool dependent = false)
{
    NestedDeviceChainNode::Setup setup;
    setup.hasDedicatedNoteInput = true;
    setup.playNote = key;
    setup.filterChannel = filter;
    setup.overrideChannel = override;
    setup.hasDependencies = dependent;
    return setup;
}

struct PadsRig {
    PadsRig(const std::vector<NestedDeviceChainNode::Setup>& pads, DrumChokeTable chokes = {})
        : node(nullptr, false, std::make_unique<DrumChokeTable>(std::move(chokes)), DrumPadsNode::Parts{})
    {
        node.build();
        node.connectInport(0, &audio);
        node.connectInport(1, &notes);
        for (std::size_t i = 0; i < pads.size(); ++i) {
            node.addChildNode(0, maker.make(pads[i], 0.2f + 0.05f * float(i)), i);
        }
        node.setParent(nullptr);
    }
    ~PadsRig() { node.deactivate(); }

    void run(uint32_t block, std::initializer_list<engine::NoteEvent> events = {})
    {
        writeRamp(audio, block);
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& e : events) {
            notes.getBuffer()->append(e);
        }
        node.processFunc.call(blocks.next());
    }
    // "<type> <key> ch<channel> @<frame>" of what pad p received in its last run.
    Lines received(std::size_t p) const
    {
        Lines out;
        for (const engine::NoteEvent& e : maker.contentsOf[p]->received) {
            out.push_back(std::to_string(e.type) + " " + std::to_string(e.key) + " ch" + std::to_string(e.channel) +
                          " @" + std::to_string(e.time >> 8));
        }
        return out;
    }

    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    DrumPadsNode node;
    ChainBlocks blocks;
};

TEST(DrumPads, ANoteGoesToTheFirstPadOfItsKeyThatPassesItsChannel)
{
    PadsRig rig({pad(36, 5), pad(36), pad(36), pad(38, -1, 9)});
    rig.run(0, {noteOn(36, 0, 2), noteOn(36, 5, 3), noteOn(38, 1, 4), noteOn(40, 0, 5)});
    EXPECT_EQ(rig.received(0), (Lines{"0 36 ch5 @3"}));
    EXPECT_EQ(rig.received(1), (Lines{"0 36 ch0 @2"}));
    EXPECT_TRUE(rig.received(2).empty());
    EXPECT_EQ(rig.received(3), (Lines{"0 38 ch9 @4"}));
    EXPECT_FALSE(rig.node.getChain(2)->active);
}

// (36,42) and (36,46): a note start on 36 chokes the active pad of 42 at the
// note's time; the pad of 46 is not active and gets nothing; a note end
// chokes nothing.
TEST(DrumPads, ChokesReachActivePadsOnNoteStartsOnly)
{
    PadsRig rig({pad(36), pad(42), pad(46)}, {{36, 42}, {36, 46}});
    rig.run(0, {noteOn(42, 0, 1)});
    rig.run(1, {noteOn(36, 2, 7)});
    EXPECT_EQ(rig.received(1), (Lines{"0 42 ch0 @1", "8 42 ch2 @7"}));
    EXPECT_TRUE(rig.received(2).empty());
    EXPECT_FALSE(rig.node.getChain(2)->active);
    EXPECT_TRUE(rig.node.getChain(1)->isNotesInputActive());
    rig.run(2, {noteOff(36, 2, 3)});
    EXPECT_EQ(rig.received(1).size(), 2u);
}

TEST(DrumPads, ANewChokeTableReplacesTheOld)
{
    PadsRig rig({pad(36), pad(42)}, {{36, 42}});
    engine::ArgumentsToNode arguments;
    arguments.addPointer(new DrumChokeTable{});
    rig.node.processMessage(DrumPadsNode::CHOKE_TABLE_MESSAGE, &arguments);
    rig.run(0, {noteOn(42, 0, 1)});
    rig.run(1, {noteOn(36, 0, 2)});
    EXPECT_EQ(rig.received(1), (Lines{"0 42 ch0 @1"}));
    EXPECT_TRUE(rig.node.getChokeTable()->empty());
}

TEST(DrumPads, InsertingAPadMovesTheRoutedBitsUp)
{
    PadsRig rig({pad(36), pad(38)});
    rig.run(0, {noteOn(36)});
    EXPECT_TRUE(rig.node.isPadRouted(0));
    EXPECT_FALSE(rig.node.isPadRouted(1));
    rig.node.addChildNode(0, rig.maker.make(pad(40)), 0);
    EXPECT_FALSE(rig.node.isPadRouted(0));
    EXPECT_TRUE(rig.node.isPadRouted(1));
    EXPECT_FALSE(rig.node.isPadRouted(2));
}

// The per-pad set grows with the pads: a 130th pad is routed like any.
TEST(DrumPads, PadsPastTheFirst128AreRouted)
{
    std::vector<NestedDeviceChainNode::Setup> pads(129, pad(40));
    pads.push_back(pad(100));
    PadsRig rig(pads);
    rig.run(0, {noteOn(100, 0, 1)});
    EXPECT_TRUE(rig.node.isPadRouted(129));
    EXPECT_EQ(rig.received(129), (Lines{"0 100 ch0 @1"}));
}

// Sixteen active pads (two of them dependent) give the same bytes with no
// pool and with pools of 1, 2 and 8 workers.
TEST(DrumPads, SixteenPadsSumTheSameBytesForEveryWorkerCount)
{
    auto render = [](uint32_t workers) {
        std::vector<NestedDeviceChainNode::Setup> pads;
        for (int32_t k = 0; k < 16; ++k) {
            pads.push_back(pad(36 + k, -1, -1, k == 3 || k == 11));
        }
        PadsRig rig(pads, {{36, 37}});
        rig.node.activate();
        PoolSwap pool(workers == 0 ? nullptr : makePool(workers));
        std::vector<uint8_t> bytes;
        for (uint32_t b = 0; b < 30; ++b) {
            if (b % 5 == 0) {
                rig.run(b, {noteOn(36 + int32_t(b % 16), 0, 3), noteOn(36 + int32_t((b + 7) % 16), 1, 9)});
            } else {
                rig.run(b);
            }
            appendBytes(bytes, rig.node.getOutport(0), CHAIN_FRAMES);
        }
        return bytes;
    };
    const std::vector<uint8_t> reference = render(0);
    for (uint32_t workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(render(workers), reference);
    }
}

// The module around the pads, counting the wake-ups passed up to it.
class Module : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    void forwardToParent() override { ++wakes; }
    int wakes = 0;
};

TEST(DrumPads, APreviewNoteWakesTheModuleAndPlaysItsPad)
{
    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    base::core::SmartPtr<PreviewNotePlayer> player(new PreviewNotePlayer());
    Module module(nullptr);
    DrumPadsNode node(nullptr, false, nullptr, DrumPadsNode::Parts{nullptr, player.get()});
    node.build();
    node.addChildNode(0, maker.make(pad(36)), 0);
    node.setParent(&module);
    engine::ArgumentsToNode start;
    start.addInt(0);
    start.addInt(36);
    start.addFloat(0.8f);
    player->getNode()->processMessage(PreviewNotePlayerNode::START_NOTE_MESSAGE, &start);
    EXPECT_EQ(module.wakes, 1);
    ChainBlocks blocks;
    node.processFunc.call(blocks.next());
    ASSERT_EQ(maker.contentsOf[0]->received.size(), 1u);
    EXPECT_EQ(maker.contentsOf[0]->received[0].key, 36);
    node.deactivate();
}

} // namespace
} // namespace tmo::core
