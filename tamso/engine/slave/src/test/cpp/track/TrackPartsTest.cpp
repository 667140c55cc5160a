// The parts a track node is made of, as far as the track node relies on them:
// what each one's outports carry before anything plays, and how a chain
// without devices passes its inputs on.

#include <gtest/gtest.h>

#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/sequencer/AutomationLaneNode.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/control/IndexedValueAtomNode.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"
#include "tmo/track/MidiParameterContainerNode.h"
#include "tmo/routing/NoteDestinationNode.h"
#include "tmo/sequencer/NoteLaneSequencerChain.h"
#include "tmo/analysis/NoteLedAtomNode.h"
#include "tmo/analysis/NoteObserverAtomNode.h"
#include "tmo/device/PreviewNotePlayerNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/routing/SourceSelectorNode.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/routing/TrackAudioDestinationNode.h"
#include "tmo/sequencer/TrackAutomationLanesProcessor.h"
#include "tmo/sequencer/TrackLaneSequencerProcessor.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/recording/TrackRecorderRegistration.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/timeline/TrackTimelineNode.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {
namespace {

constexpr engine::PortType CLIP_EVENTS = 22;

// Nothing is processed here: the nodes are only constructed, so each value has to be in the
// outport buffer from construction on. The outport type depends on the node, audio for the decimal
// value and events for the boolean and indexed ones, and static_cast does not check it.
TEST(TrackPartsTest, ValueNodesCarryTheirValueOnOutportZero)
{
    DecimalValueAtomNode volume(nullptr, 0.5);
    auto* audio = static_cast<engine::AudioOutport*>(volume.getOutport(0));
    ASSERT_NE(audio, nullptr);
    // The constant 0.5 is held as a single compressed channel, so sample 0 is enough to read it.
    EXPECT_TRUE(audio->getBuffer()->isCompressed());
    EXPECT_EQ(audio->getBuffer()->channelCount(), 1u);
    EXPECT_FLOAT_EQ(audio->getBuffer()->samples()[0], 0.5f);

    BooleanValueAtomNode mute(nullptr, true);
    auto* muteEvents = static_cast<engine::EventOutport*>(mute.getOutport(0))->getBuffer();
    // ASSERT stops the test on an empty buffer, because the next line reads event 0.
    ASSERT_EQ(muteEvents->count, 1);
    EXPECT_TRUE(muteEvents->event<engine::BoolEvent>(0).value);

    IndexedValueAtomNode crossfade(nullptr, 2);
    auto* crossfadeEvents = static_cast<engine::EventOutport*>(crossfade.getOutport(0))->getBuffer();
    ASSERT_EQ(crossfadeEvents->count, 1);
    EXPECT_EQ(crossfadeEvents->event<engine::IntEvent>(0).value, 2);
    // An index past the node's outports answers null.
    EXPECT_EQ(crossfade.getOutport(1), nullptr);
}

TEST(TrackPartsTest, AChainWithoutDevicesPassesAudioAndNotesThrough)
{
    DeviceChainNode chain(nullptr);
    chain.build();
    // With no inport connected the output resolves to the shared two-channel zero buffer. The
    // comparison is of buffer addresses, not of samples.
    EXPECT_EQ(static_cast<engine::AudioOutport*>(chain.getOutport(0))->resolveAudio(),
              engine::AudioOutport::getZeroOutport(2)->getBuffer());

    // The 64 here equals the chunk length set in the context below, and the two channels match the
    // zero outport used above.
    engine::AudioOutport audio(64, 2);
    engine::EventOutport notes(engine::port_type::kNoteEvents, 8);
    chain.connectInport(DeviceChainNode::AUDIO_INPORT, &audio);
    chain.connectInport(DeviceChainNode::NOTE_INPORT, &notes);
    // Idle, the chain has no process function and its output is its input.
    EXPECT_TRUE(chain.processFunc.isEmpty());
    EXPECT_EQ(static_cast<engine::AudioOutport*>(chain.getOutport(0))->resolveAudio(), audio.getBuffer());
    // Notes reach the output through the chain's note mute while they arrive.
    notes.getBuffer()->append(engine::NoteEvent{0, engine::NoteEvent::noteOn, 0, 60, 0.5f});
    // The chain was idle until here. Activating it and marking input 1 active has to give it a
    // process function, and the ASSERT keeps the test from calling an empty one.
    chain.activate();
    chain.setInputActive(1, true);
    ASSERT_FALSE(chain.processFunc.isEmpty());
    engine::Context context;
    context.chunkLength = 64;
    chain.processFunc.call(&context);
    const engine::EventBufferBase* out = static_cast<engine::EventOutport*>(chain.getOutport(1))->resolveEvents();
    ASSERT_EQ(out->count, 1u);
    EXPECT_EQ(out->event<engine::NoteEvent>(0).key, 60);
    EXPECT_EQ(chain.getOutport(2), nullptr);

    // Without parameters the MIDI parameter container passes the notes on.
    MidiParameterContainerNode container(nullptr);
    // The note appended for the chain is still in this buffer, so the container must show the same
    // single event with key 60. updateProcessFunc comes first because the function called next has
    // to be set by then.
    container.connectInport(0, &notes);
    container.updateProcessFunc();
    container.processFunc.call(&context);
    const engine::EventBufferBase* passed = static_cast<engine::EventOutport*>(container.getOutport(0))->resolveEvents();
    ASSERT_EQ(passed->count, 1u);
    EXPECT_EQ(passed->event<engine::NoteEvent>(0).key, 60);
}

TEST(TrackPartsTest, SequencersGetThePortsTheirLayoutsName)
{
    // The port counts of the created processors must follow from the types pushed into the layout:
    // one outport here, one inport and three outports for the clip sequencer.
    engine::PortLayout out;
    out.outportTypes.push_back(CLIP_EVENTS);
    // The creator hands over a new processor that the caller deletes.
    auto* trackSequencer = engine::ProcessorCreatorSingleton<TrackSequencerProcessor>::getInstance()->create(&out, nullptr);
    EXPECT_EQ(trackSequencer->getNumOutports(), 1u);
    EXPECT_FALSE(trackSequencer->chooseProcessFunc(nullptr).isEmpty());
    delete trackSequencer;

    engine::PortLayout clip;
    clip.inportTypes.push_back(CLIP_EVENTS);
    clip.outportTypes.push_back(CLIP_EVENTS);
    clip.outportTypes.push_back(engine::port_type::kBoolValues);
    clip.outportTypes.push_back(CLIP_EVENTS);
    auto* clipSequencer = engine::ProcessorCreatorSingleton<ClipSequencerProcessor>::getInstance()->create(&clip, nullptr);
    EXPECT_EQ(clipSequencer->getNumInports(), 1u);
    EXPECT_EQ(clipSequencer->getNumOutports(), 3u);
    delete clipSequencer;

    engine::PortLayout lanes;
    lanes.inportTypes.push_back(CLIP_EVENTS);
    lanes.inportTypes.push_back(CLIP_EVENTS);
    TrackAutomationLanesProcessor lanesProcessor(&lanes, nullptr);
    AutomationLaneNode first(nullptr);
    AutomationLaneNode second(nullptr);
    // Both lanes go in at index 0, so the later insertion pushes the earlier one back and the
    // order becomes first, second. Removing first at 0 leaves one lane.
    lanesProcessor.insertLane(&second, 0);
    lanesProcessor.insertLane(&first, 0);
    EXPECT_EQ(lanesProcessor.getLanes().get(0), &first);
    EXPECT_TRUE(lanesProcessor.removeLane(&first, 0));
    EXPECT_EQ(lanesProcessor.getLanes().size(), 1u);
}

TEST(TrackPartsTest, MeterChannelsFollowTheChannelSetting)
{
    // Indexed by the setting: 0 gives 2 channels, 4 gives 4, 6 gives 8. Settings 5 and 7 give 0,
    // the same answer as the negative setting checked after the loop.
    const uint32_t expected[] = {2, 1, 1, 2, 4, 0, 8, 0};
    for (int32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(VuMeterNode::channelsForSetting(v), expected[v]) << v;
    }
    EXPECT_EQ(VuMeterNode::channelsForSetting(-1), 0u);
}

} // namespace
} // namespace tmo::core
