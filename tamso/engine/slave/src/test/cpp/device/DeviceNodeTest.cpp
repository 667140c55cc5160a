// A device node in its frame, with contents that double their audio: what
// switching the device off and on does to notes, audio and the contents;
// an engine that is not ready; a device without outputs; the dry delay; the
// flush on every "effective_active" message; an enabled value asleep; the
// meter's channel table and the zeros it leaves when deactivated.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceChainTestSupport.h"
#include "document/ProjectFixture.h"
#include "analysis/ReadoutFixtures.h"
#include "engine/core/Arguments.h"
#include "tmo/device/DeviceChainMeterNode.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/VuMeterAtom.h"

namespace tmo::core {
namespace {

using namespace test;

// One device (with GainContents unless told otherwise) fed by its own audio
// and note outports, active under no parent.
struct DeviceRig {
    explicit DeviceRig(DeviceNode::Setup setup, bool withContents = true)
    {
        if (withContents) {
            contents = new GainContents();
            setup.contentsNode = contents;
        }
        device = std::make_unique<DeviceNode>(nullptr, setup);
        device->build();
        device->connectInport(0, &audio);
        device->connectInport(1, &notes);
        device->audioArriving = true;
        device->activate();
        device->updateProcessFunc();
    }
    // One block: the ramp's block `block`, these notes, then the device.
    void run(uint32_t block, std::initializer_list<engine::NoteEvent> events = {})
    {
        writeRamp(audio, block);
        notes.getBuffer()->clear();
        for (const engine::NoteEvent& event : events) {
            notes.getBuffer()->append(event);
        }
        device->processFunc.call(blocks.next());
    }
    float outAt(uint32_t frame) { return leftAt(device->getOutport(0), frame); }
    void message(uint32_t id, bool value)
    {
        engine::ArgumentsToNode arguments;
        arguments.addBool(value);
        device->processMessage(id, &arguments);
    }

    Project project{int32_t(CHAIN_FRAMES)};
    engine::AudioOutport audio{CHAIN_FRAMES, 2};
    engine::EventOutport notes{engine::port_type::kNoteEvents, 32};
    GainContents* contents = nullptr;
    std::unique_ptr<DeviceNode> device;
    ChainBlocks blocks;
};

DeviceNode::Setup withNotes()
{
    DeviceNode::Setup setup;
    setup.hasNoteOutput = true;
    return setup;
}

TEST(DeviceNode, SwitchedOffItEndsHeldNotesFadesToDryThenStopsItsContents)
{
    DeviceRig rig(withNotes());
    setEnabledEvents(*rig.device, true);
    rig.run(0, {note(engine::NoteEvent::noteOn, 60)});
    ASSERT_EQ(rig.contents->received.size(), 1u);
    EXPECT_EQ(rig.outAt(5), 2.0f * rampAt(5));

    // Off at frame 0 of block 1, with a new note that must not reach the contents.
    setEnabledEvents(*rig.device, true, {{0, false}});
    rig.run(1, {note(engine::NoteEvent::noteOn, 62)});
    ASSERT_EQ(rig.contents->received.size(), 2u);
    EXPECT_EQ(rig.contents->received[1].type, engine::NoteEvent::noteOff);
    EXPECT_EQ(rig.contents->received[1].key, 60);
    EXPECT_EQ(rig.contents->received[1].velocity, 1.0f);
    // The device's own output ends the note it let through.
    const engine::EventBufferBase* out =
        static_cast<engine::EventOutport*>(rig.device->getOutport(1))->resolveEvents();
    ASSERT_GE(out->count, 1u);
    EXPECT_EQ(out->event<engine::NoteEvent>(0).type, engine::NoteEvent::noteOff);

    // The fade from processed (x 2) to dry takes 481 frames: blocks 1 to 8.
    std::vector<float> gains;
    for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
        gains.push_back(rig.outAt(f) / rampAt(CHAIN_FRAMES + f));
    }
    setEnabledEvents(*rig.device, false);
    for (uint32_t block = 2; block < 10; ++block) {
        rig.run(block);
        for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
            gains.push_back(rig.outAt(f) / rampAt(block * CHAIN_FRAMES + f));
        }
    }
    for (std::size_t i = 1; i < gains.size(); ++i) {
        ASSERT_LE(gains[i], gains[i - 1] + 1e-5f) << i;
    }
    // About 10 ms: still above dry 8 frames before the end, exactly dry from frame 480 on.
    EXPECT_GT(gains[472], 1.00001f);
    for (std::size_t i = 480; i < gains.size(); ++i) {
        ASSERT_EQ(gains[i], 1.0f) << i;
    }
    EXPECT_EQ(rig.outAt(0), rampAt(9 * CHAIN_FRAMES));
    // The contents ran through the fade (blocks 0 to 8), then stopped.
    EXPECT_EQ(rig.contents->runs, 9);
    EXPECT_FALSE(rig.contents->active);
    EXPECT_EQ(rig.contents->deactivations, 1);
    rig.run(10);
    EXPECT_EQ(rig.contents->runs, 9);

    // On again: activated before they run, and the audio fades in.
    setEnabledEvents(*rig.device, false, {{0, true}});
    rig.run(11);
    EXPECT_EQ(rig.contents->runs, 10);
    EXPECT_EQ(rig.contents->activations, 2);
    EXPECT_FALSE(rig.contents->ranInactive);
    const float first = rig.outAt(0) / rampAt(11 * CHAIN_FRAMES);
    const float last = rig.outAt(CHAIN_FRAMES - 1) / rampAt(12 * CHAIN_FRAMES - 1);
    EXPECT_GT(first, 1.0f);
    EXPECT_LT(first, last);
    EXPECT_LT(last, 2.0f);
}

// The switch's first block holds the value it was built with once, so a
// device built off never runs its contents and one built on runs them at once.
TEST(DeviceNode, BuiltOffItIsDryFromItsFirstBlock)
{
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "built on" : "built off");
        DeviceNode::Setup setup = withNotes();
        setup.enabled = enabled;
        DeviceRig rig(setup);
        rig.run(0, {note(engine::NoteEvent::noteOn, 60)});
        EXPECT_EQ(rig.contents->runs, enabled ? 1 : 0);
        EXPECT_EQ(rig.contents->received.size(), enabled ? 1u : 0u);
        EXPECT_EQ(rig.outAt(5), (enabled ? 2.0f : 1.0f) * rampAt(5));
        rig.run(1);
        EXPECT_EQ(rig.contents->runs, enabled ? 2 : 0);
    }
}

TEST(DeviceNode, AnEngineNotReadyGivesTheDelayedDryInputAndLeavesTheContentsAlone)
{
    DeviceNode::Setup setup = withNotes();
    setup.engineReady = false;
    setup.contentsDelay = 10;
    DeviceRig rig(setup);
    setEnabledEvents(*rig.device, true);
    for (uint32_t block = 0; block < 3; ++block) {
        rig.run(block, {note(engine::NoteEvent::noteOn, 60 + int32_t(block))});
        for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
            const uint32_t index = block * CHAIN_FRAMES + f;
            ASSERT_EQ(rig.outAt(f), index < 10 ? 0.0f : rampAt(index - 10)) << index;
        }
    }
    EXPECT_EQ(rig.contents->runs, 0);
    EXPECT_EQ(rig.contents->activations, 1);
    EXPECT_EQ(rig.contents->deactivations, 0);
    EXPECT_TRUE(rig.contents->received.empty());
}

TEST(DeviceNode, WithoutOutputsOrDelayItsContentsRunOnlyOnRequest)
{
    DeviceNode::Setup setup;
    setup.hasAudioOutput = false;
    DeviceRig rig(setup);
    EXPECT_EQ(rig.device->getOutport(0), nullptr);
    EXPECT_EQ(rig.device->getOutport(1), nullptr);
    setEnabledEvents(*rig.device, true);
    rig.run(0);
    EXPECT_EQ(rig.contents->runs, 0);
    rig.device->runRequest = true;
    rig.run(1);
    EXPECT_EQ(rig.contents->runs, 1);
    EXPECT_FALSE(rig.device->runRequest);
    rig.run(2);
    EXPECT_EQ(rig.contents->runs, 1);
}

TEST(DeviceNode, AContentsDelayPutsTheDryAudioAndNotesThatManySamplesLate)
{
    struct Row {
        int32_t delay;
        int32_t noteFrame; // in block 0
    };
    for (const Row row : {Row{0, 20}, Row{10, 20}, Row{10, 60}, Row{100, 5}}) {
        DeviceRig rig(DeviceNode::Setup{});
        engine::ArgumentsToNode arguments;
        arguments.addInt(row.delay);
        rig.device->processMessage(DeviceNode::CONTENTS_DELAY_MESSAGE, &arguments);
        setEnabledEvents(*rig.device, false);
        std::vector<int32_t> noteAt;
        for (uint32_t block = 0; block < 4; ++block) {
            if (block == 0) {
                rig.run(block, {note(engine::NoteEvent::noteOn, 64, 0.5f, row.noteFrame)});
            } else {
                rig.run(block);
            }
            for (uint32_t f = 0; f < CHAIN_FRAMES; ++f) {
                const int32_t index = int32_t(block * CHAIN_FRAMES + f);
                ASSERT_EQ(rig.outAt(f), index < row.delay ? 0.0f : rampAt(uint32_t(index - row.delay)))
                    << row.delay << " " << index;
            }
            engine::Outport* notes = rig.device->getOutport(1);
            const engine::EventBufferBase* events =
                notes != nullptr ? static_cast<engine::EventOutport*>(notes)->resolveEvents() : nullptr;
            for (uint32_t i = 0; events != nullptr && i < events->count; ++i) {
                noteAt.push_back(int32_t(block * CHAIN_FRAMES) + (events->timeAt(i) >> 8));
            }
        }
        if (row.delay == 0) {
            // Without a delay a device without note output has no note path.
            EXPECT_EQ(rig.device->getOutport(1), nullptr);
        } else {
            ASSERT_EQ(noteAt.size(), 1u) << row.delay;
            EXPECT_EQ(noteAt[0], row.noteFrame + row.delay);
        }
        EXPECT_EQ(rig.contents->runs, 0);
    }
}

TEST(DeviceNode, EveryEffectiveActiveMessageEndsTheHeldNotes)
{
    DeviceRig rig(withNotes());
    setEnabledEvents(*rig.device, true);
    rig.run(0, {note(engine::NoteEvent::noteOn, 60)});
    // The same value again: still a flush.
    rig.message(DeviceNode::EFFECTIVE_ACTIVE_MESSAGE, true);
    rig.run(1);
    ASSERT_EQ(rig.contents->received.size(), 2u);
    EXPECT_EQ(rig.contents->received[1].type, engine::NoteEvent::noteOff);
    EXPECT_EQ(rig.contents->received[1].key, 60);
    // Off: the node leaves the graph's active set and loses its process function.
    rig.message(DeviceNode::EFFECTIVE_ACTIVE_MESSAGE, false);
    EXPECT_FALSE(rig.device->active);
    EXPECT_TRUE(rig.device->processFunc.isEmpty());
}

TEST(DeviceNode, DelaysFromTheModelAreClampedToTheEngineRange)
{
    DeviceRig rig(DeviceNode::Setup{});
    for (const auto& [sent, kept] : {std::pair{-5, 0}, std::pair{INT32_MAX, 2 * 48000 - 1}, std::pair{480, 480}}) {
        engine::ArgumentsToNode arguments;
        arguments.addInt(sent);
        rig.device->processMessage(DeviceNode::CONTENTS_DELAY_MESSAGE, &arguments);
        EXPECT_EQ(rig.device->getDelay(), kept) << sent;
        EXPECT_EQ(rig.device->getDryNoteDelay().getDelayTime(), kept) << sent;
    }
}

TEST(DeviceNode, WithoutContentsItIsNotRunAndIsHeardDryOnlyWhenOff)
{
    DeviceRig rig(DeviceNode::Setup{}, false);
    EXPECT_TRUE(rig.device->processFunc.isEmpty());
    writeRamp(rig.audio, 0);
    // On: the processed side, which is silence without contents.
    setEnabledEvents(*rig.device, true);
    rig.device->connectOutputs();
    EXPECT_EQ(rig.outAt(3), 0.0f);
    setEnabledEvents(*rig.device, false);
    rig.device->connectOutputs();
    EXPECT_EQ(rig.outAt(3), rampAt(3));
}

// The enabled value goes to sleep inside its own block without telling the
// device, which then leaves it out of its blocks until it wakes.
TEST(DeviceNode, ASettledEnabledValueIsNotRunUntilItWakes)
{
    DeviceRig rig(DeviceNode::Setup{});
    BooleanValueAtomNode& enabled = rig.device->getEnabledNode();
    setEnabledEvents(*rig.device, true);
    rig.run(0);
    ASSERT_TRUE(enabled.processFunc.isEmpty()) << "a steady switch sleeps";
    // A second event in its output: a run of the node would fold it into
    // the one carried-over value.
    enabled.outputEvents().append(engine::BoolEvent{3 << 8, true});
    rig.run(1);
    rig.run(2);
    EXPECT_EQ(enabled.outputEvents().count, 2u) << "asleep, it is not run";
    EXPECT_EQ(rig.outAt(5), 2.0f * rampAt(2 * CHAIN_FRAMES + 5));
    enabled.wake();
    rig.run(3);
    EXPECT_EQ(enabled.outputEvents().count, 1u) << "woken, it runs again";
    EXPECT_EQ(rig.contents->runs, 4);
}

TEST(DeviceChainMeterNode, TakesItsChannelsFromTheAtomsSettingAndShowsNothingWhenDeactivated)
{
    const int32_t settings[] = {0, 1, 2, 3, 4, 5, 6, 7, 42, -1};
    const uint32_t channels[] = {2, 1, 1, 2, 4, 0, 8, 0, 0, 0};
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        DeviceChainMeterNode meter(nullptr, nullptr, nullptr, settings[i]);
        EXPECT_EQ(meter.getLevelMeter().getMeterChannelCount(), channels[i]) << settings[i];
    }
    DeviceChainMeterNode meter(nullptr, nullptr, nullptr);
    // Nobody looks: no process function.
    EXPECT_TRUE(meter.processFunc.isEmpty());
    meter.activate();
    EXPECT_TRUE(meter.getLevelMeter().active);
    EXPECT_TRUE(meter.getNoteLed().active);
    meter.deactivate();
    EXPECT_FALSE(meter.active);
    EXPECT_FALSE(meter.getLevelMeter().active);
    EXPECT_FALSE(meter.getNoteLed().active);
    EXPECT_EQ(meter.getNoteLed().getPublishedValue(), 0);

    // A level meter that was showing a signal leaves zeros in its record once deactivated.
    ::tmo::test::engineModel();
    uint32_t nextId = 1;
    base::core::SmartPtr<modrix::core::ModelObject> atom =
        ::tmo::test::makeWithRequiredTargets(TamsoCoreModule::instance->vuMeterAtomClass.get(), nextId);
    DeviceChainMeterNode showing(nullptr, dynamic_cast<EngineObject*>(atom.get()), nullptr, 1);
    std::vector<uint8_t> memory(8 + VuMeterNode::RECORD_BYTES + 8, 0);
    const uint64_t header = VuMeterNode::RECORD_BYTES;
    std::memcpy(memory.data(), &header, sizeof header);
    auto* helper = dynamic_cast<EngineSharedMemoryHelperNode*>(showing.getLevelMeter().getHelperNode());
    ASSERT_NE(helper, nullptr);
    helper->record = {memory.data() + 8, VuMeterNode::RECORD_BYTES};
    engine::ArgumentsToNode looking;
    looking.addBool(true);
    showing.getLevelMeter().processMessage(AnalysisAtomNode::SHOULD_UPDATE_MESSAGE, &looking);
    ::tmo::test::AudioInput input(CHAIN_FRAMES, 1);
    input.setCompressed({0.5f});
    showing.setInputs(&input.port, nullptr);
    showing.activate();
    showing.updateProcessFunc();
    ASSERT_FALSE(showing.processFunc.isEmpty());
    const engine::Context tick = ::tmo::test::blockContext(CHAIN_FRAMES);
    showing.processFunc.call(&tick);
    auto levelAt = [&](uint32_t offset) {
        float value;
        std::memcpy(&value, memory.data() + 8 + offset, sizeof value);
        return value;
    };
    ASSERT_GT(levelAt(0), 0.0f) << "the peak shows";
    ASSERT_GT(levelAt(8), 0.0f) << "the mean square shows";
    showing.deactivate();
    EXPECT_EQ(levelAt(0), 0.0f);
    EXPECT_EQ(levelAt(8), 0.0f);
}

} // namespace
} // namespace tmo::core
