// A nested chain on its own and in a slot: an idle chain passes its inputs
// through; a channel filter or override change ends what sounds at the last
// frame of the next block (or, without a note input of its own, through the
// chain's release); a slot reports whether its chain has devices and its
// latency.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ContainerTestSupport.h"
#include "document/ProjectFixture.h"
#include "engine/core/Arguments.h"
#include "tmo/device/NestedDeviceChainSlotNode.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/AudioDestinationNode.h"
#include "tmo/routing/ChannelAudioDestination.h"

namespace tmo::core {
namespace {

using namespace test;
using Lines = std::vector<std::string>;

struct ChainRig {
    explicit ChainRig(NestedDeviceChainNode::Setup setup) : chain(maker.make(setup))
    {
        chain->connectInport(0, &audio);
        chain->connectInport(1, &notes);
        chain->setParent(nullptr);
        chain->activate();
    }
    ~ChainRig()
    {
        chain->deactivate();
        delete chain;
    }
    void run(std::initializer_list<engine::NoteEvent> events = {})
    {
        writeRamp(audio, 0);
        engine::EventBufferBase* input = chain->noteInputBuffer();
        engine::EventBufferBase& target = input != nullptr ? *input : *notes.getBuffer();
        target.clear();
        for (const engine::NoteEvent& e : events) {
            target.append(e);
        }
        maker.contentsOf[0]->received.clear();
        chain->setInputActivity(true, events.size() > 0);
        chain->processFunc.call(blocks.next());
    }
    void message(uint32_t id, int32_t value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addInt(value);
        chain->processMessage(id, &arguments);
    }
    Lines received() const
    {
        Lines out;
        for (const engine::NoteEvent& e : maker.contentsOf[0]->received) {
            out.push_back(e.type == engine::NoteEvent::midiMessage
                              ? "cc " + std::to_string((e.noteId >> 8) & 0x7F) + " " +
                                    std::to_string((e.noteId >> 16) & 0x7F) + " ch" + std::to_string(e.noteId & 0xF) +
                                    " @" + std::to_string(e.time >> 8)
                              : std::to_string(e.type) + " " + std::to_string(e.key) + " ch" +
                                    std::to_string(e.channel) + " @" + std::to_string(e.time >> 8));
        }
        return out;
    }

    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    NestedDeviceChainNode* chain;
    ChainBlocks blocks;
};

NestedDeviceChainNode::Setup withInput()
{
    NestedDeviceChainNode::Setup setup;
    setup.hasDedicatedNoteInput = true;
    return setup;
}

TEST(NestedChain, AnInactiveChainPassesItsInputsThrough)
{
    NestedDeviceChainNode::Setup setup = withInput();
    setup.channelActive = false;
    ChainRig rig(setup);
    rig.run();
    EXPECT_TRUE(rig.chain->processFunc.isEmpty());
    EXPECT_EQ(static_cast<engine::AudioOutport*>(rig.chain->getOutport(0))->resolveAudio(), rig.audio.getBuffer());
    EXPECT_EQ(static_cast<engine::EventOutport*>(rig.chain->getOutport(1))->resolveEvents(), rig.notes.getBuffer());
    EXPECT_TRUE(rig.maker.contentsOf[0]->threads.empty());
}

// An effect chain hears what is routed to it: its devices take the
// summation point's output, not the chain's outer input.
TEST(NestedChain, AnEffectChainIsFedByItsSummationPoint)
{
    base::core::SmartPtr<ChannelAudioDestination> sum =
        makeObject<ChannelAudioDestination>(coreModule().channelAudioDestinationClass.get());
    sum->setAudioBusType(AudioBusType::stereo);
    NestedDeviceChainNode::Setup setup;
    setup.isForEffect = true;
    setup.summationPoint = sum.get();
    ChainRig rig(setup);
    auto* node = dynamic_cast<AudioDestinationNode*>(sum->getNode());
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->getAudioOutport(), nullptr);
    // Before a block the chain's running audio is its input.
    const engine::Outport* heard = rig.maker.devices[0]->getAudioInput();
    EXPECT_EQ(static_cast<const engine::AudioOutport*>(heard)->resolveAudio(), node->getAudioOutport()->getBuffer());
}

engine::NoteEvent pedalDown(int32_t channel)
{
    engine::NoteEvent e{};
    e.type = engine::NoteEvent::midiMessage;
    e.channel = channel;
    e.noteId = int32_t(0x7F40B0u | uint32_t(channel));
    return e;
}

// Notes sound on channels 0 and 3 (the pedal down on 3): the override
// change ends them all and lets the pedal up at the last frame; a filter
// change to 3 spares channel 3; a filter change to -1 ends nothing.
TEST(NestedChain, ChannelChangesEndWhatSoundsAtTheLastFrame)
{
    struct Row {
        uint32_t message;
        int32_t value;
        Lines expected;
    };
    const std::vector<Row> rows = {
        {NestedDeviceChainNode::OVERRIDE_NOTE_CHANNEL_MESSAGE, 2,
         {"1 60 ch0 @63", "1 61 ch3 @63", "cc 64 0 ch3 @63"}},
        {NestedDeviceChainNode::FILTER_NOTE_CHANNEL_MESSAGE, 3, {"1 60 ch0 @63"}},
        {NestedDeviceChainNode::FILTER_NOTE_CHANNEL_MESSAGE, -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message * 100 + row.value);
        NestedDeviceChainNode::Setup setup = withInput();
        setup.filterChannel = row.value == -1 ? 0 : -1;
        ChainRig rig(setup);
        rig.run({noteOn(60, 0, 1), pedalDown(3), noteOn(61, 3, 2)});
        rig.message(row.message, row.value);
        rig.run();
        EXPECT_EQ(rig.received(), row.expected);
    }
}

// Without a note input of its own the chain's devices end their notes.
TEST(NestedChain, WithoutANoteInputOfItsOwnAChangeReleasesTheChain)
{
    ChainRig rig(NestedDeviceChainNode::Setup{});
    rig.run({noteOn(60, 0, 1)});
    rig.message(NestedDeviceChainNode::OVERRIDE_NOTE_CHANNEL_MESSAGE, 4);
    rig.run();
    ASSERT_EQ(rig.received().size(), 1u);
    EXPECT_EQ(rig.received()[0].substr(0, 4), "1 60");
}

TEST(NestedChainSlot, ReportsWhetherItsChainHasDevicesAndItsLatency)
{
    Project project{int32_t(CHAIN_FRAMES)};
    ChainMaker maker;
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    NestedDeviceChainSlotNode slot(nullptr, true);
    slot.build();
    auto last = [&slot](uint32_t port) {
        const engine::EventBufferBase& events = *static_cast<engine::EventOutport*>(slot.getOutport(port))->getBuffer();
        return events.event<engine::IntEvent>(events.count - 1).value;
    };
    EXPECT_EQ(last(3), 0);
    EXPECT_FALSE(static_cast<engine::EventOutport*>(slot.getOutport(2))->getBuffer()->event<engine::BoolEvent>(0).value);

    NestedDeviceChainNode::Setup setup;
    setup.compensationLatency = 10;
    NestedDeviceChainNode* chain = maker.make(setup, 0.5f, 32);
    slot.connectInport(0, &audio);
    slot.activate();
    engine::ArgumentsToNode arguments;
    arguments.addPointer(chain);
    slot.processMessage(NestedDeviceChainSlotNode::CHAIN_MESSAGE, &arguments);
    ChainBlocks blocks;
    writeRamp(audio, 0);
    slot.processFunc.call(blocks.next());
    const engine::EventBufferBase& present = *static_cast<engine::EventOutport*>(slot.getOutport(2))->getBuffer();
    EXPECT_TRUE(present.event<engine::BoolEvent>(present.count - 1).value);
    EXPECT_EQ(last(3), 42);
    // The chain's input is delayed by its compensation; its output arrives.
    EXPECT_NE(leftAt(slot.getOutport(0), 20), 0.0f);
    slot.deactivate();
}

} // namespace
} // namespace tmo::core
