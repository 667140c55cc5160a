// A track's node on its own and in a project: the signal path through volume,
// pan, mute and the alignment delay, the mute rules, monitoring, the delays
// the model sets, notices to the model, the feedback record, and nodes freed
// once when a track or a part goes.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "document/ProjectFixture.h"
#include "engine/ThreadAllocations.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/PartArena.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/BoolExpressionProcessor.h"
#include "engine/processor/EventProcessors.h"
#include "engine/processor/GenericPdcDelayProcessor.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/track/AutoMonitorProcessor.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/routing/NoteDestinationNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"
#include "tmo/core/MonitorMode.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/device/SendModule.h"
#include "tmo/device/SendModuleNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/track/TrackMixerModule.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/test/JsonText.h"
#include "tmo/track/Track.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/TrackAudioDestination.h"
#include "tmo/routing/TrackAudioDestinationNode.h"
#include "tmo/sequencer/TrackFeedbackNode.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/track/TrackGroupNode.h"
#include "tmo/track/TrackMixerModuleNode.h"
#include "tmo/track/TrackNode.h"
#include "tmo/sequencer/TrackSequencerProcessor.h"
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/timeline/NoteClipEvent.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/ScriptedContext.h"
#include "tmo/test/TrackDocument.h"
#include "timeline/TimelineFixtures.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/PropertyDefinition.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

// Runs track and mixer nodes block by block and compares their samples, events and notices with
// values worked out from the input. Standalone nodes are fed through routed sources, run by
// calling processFunc with a context from Blocks, and read through their outports. The tests on a
// Project edit the model instead, let a chunk apply the batch, and then process the
// node-to-component queue, which brings notices and deletions back to the model. This frame count
// sizes the buffers as well as the default block, so the two must stay equal.
constexpr uint32_t FRAMES = 256;

// One notice reduced to what the tests compare: its id, its argument count and the first argument.
// The object pointer is not counted, so a test that compares it keeps its own reference.
struct Sent {
    uint32_t id;
    uint32_t count;
    bool flag;
    base::core::Object* object;
};

// A track node whose notices to the model are recorded instead of sent.
class RecordingTrackNode : public TrackNode {
public:
    using TrackNode::TrackNode;
    // Takes over the arguments, which may be null for a notice without any. A first argument that
    // is not an object is read as a bool, so a notice that starts with another type does not fit
    // this recorder.
    void sendToTrack(uint32_t messageId, engine::ArgumentsToObject* arguments) override
    {
        Sent entry{messageId, arguments != nullptr ? arguments->count : 0, false, nullptr};
        if (entry.count > 0) {
            if (arguments->getTag(0) == engine::Arguments::object) {
                entry.object = arguments->getObject(0);
            } else {
                entry.flag = arguments->getBool(0);
            }
        }
        sent.push_back(entry);
        // Deleted after the entry is filled, and with the arguments goes the reference they hold;
        // the test of two hundred notices relies on this when it expects a count of 1.
        delete arguments;
    }
    std::vector<Sent> sent;
};

// Blocks of a context at 48 kHz.
struct Blocks {
    explicit Blocks(uint32_t frames = FRAMES, int32_t delay = 0)
    {
        context.chunkLength = frames;
        context.sampleRate = 48000;
        context.inverseSampleRate = 1.0 / 48000;
        context.totalProcessingDelay = delay;
    }
    const engine::Context* next()
    {
        // The same context is changed and handed out each time, so a pointer from an earlier call
        // sees the new count. Passing blocks.context directly runs a node without starting a new
        // block.
        ++context.chunkCount;
        return &context;
    }
    engine::Context context;
};

// Builds a track without a model object and brings it to the state in which it processes: parts
// first, then settings, document, activity and at last the process function. Without a document
// the track's mixer has no mute expression, so a test about muting has to pass the project's root.
std::unique_ptr<RecordingTrackNode> standaloneTrack(const TrackNode::Settings& settings = {},
                                                    TamsoDocumentNode* document = nullptr)
{
    std::unique_ptr<RecordingTrackNode> track(new RecordingTrackNode(nullptr, settings, TrackNode::Members{}));
    track->build();
    track->refreshSettingsNode();
    track->setDocumentNode(document);
    // Both flags are needed: a track is active when its own channel and all groups around it are.
    track->channelActive = true;
    track->setEnclosingGroupsActive(true);
    track->activate();
    // Comes last because the choice depends on the activity; an inactive track gets an empty
    // function and would leave the outputs untouched.
    track->updateProcessFunc();
    return track;
}

// Hands the message straight to the node in the calling thread, with no queue and no batch, so its
// effect can be checked on the next line. The values are added in the order in which the node
// reads them.
void sendInts(engine::Processable& node, uint32_t id, std::initializer_list<int32_t> values)
{
    engine::ArgumentsToNode arguments;
    for (int32_t value : values) {
        arguments.addInt(value);
    }
    node.processMessage(id, &arguments);
}

void sendBool(engine::Processable& node, uint32_t id, bool value)
{
    engine::ArgumentsToNode arguments;
    arguments.addBool(value);
    node.processMessage(id, &arguments);
}

// Left and right sample of frame f (any layout).
float sampleAt(const engine::AudioBuffer& buffer, uint32_t frame, uint32_t channel)
{
    // A compressed buffer holds a constant per channel, so the frame plays no part. Otherwise the
    // channels are interleaved: with a stride of 2, frame 3 of channel 1 is sample 7.
    return buffer.isCompressed() ? buffer.samples()[channel] : buffer.samples()[frame * buffer.frameStride() + channel];
}

// The cast is unchecked, so this is for audio outports; event outports go through resolveEvents.
// The buffer must be resolved too, as the result is dereferenced at once.
const engine::AudioBuffer& audioOf(engine::Outport* outport)
{
    return *static_cast<engine::AudioOutport*>(outport)->resolveAudio();
}

// What the tests route into a track: a source listed in the track's input
// summation point (or note destination) the first time a test asks, whose
// buffer the test then writes. The sources outlive the tracks that list them.
template <class Source, class Port>
Port& routedInto(DestinationIoBusNode& destination, Port* (*make)())
{
    // The list is static, which keeps ports and sources alive beyond each test. Each pairing of
    // source and port type has a list of its own.
    static std::vector<std::pair<std::unique_ptr<Port>, std::unique_ptr<Source>>> taps;
    for (auto& [port, source] : taps) {
        for (std::size_t i = 0; i < destination.getSourceCount(); ++i) {
            // An entry is recognised by the destination listing its source, not by the
            // destination's address. A new track that happens to lie where an old one was lists
            // none of them and so gets a fresh source.
            if (destination.getSource(i) == source.get()) {
                return *port;
            }
        }
    }
    taps.emplace_back(std::unique_ptr<Port>(make()), std::make_unique<Source>(nullptr));
    auto& [port, source] = taps.back();
    source->setSourceOutport(port.get());
    // Inactive sources are left out of the sum, so without this the track would hear nothing.
    source->active = true;
    engine::ArgumentsToNode arguments;
    // The message takes the index first and the source second. Index 0 works for an empty list as
    // well as for one that already has sources.
    arguments.addInt(0);
    arguments.addSenderPointer(source.get());
    destination.processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    return *port;
}

engine::AudioBuffer& routedAudio(TrackNode& track)
{
    return *routedInto<SelectableAudioSourceNode, engine::AudioOutport>(
                *track.getInputSummationPoint(), [] { return new engine::AudioOutport(FRAMES, 2); })
                .getBuffer();
}

engine::EventBufferBase& routedNotes(TrackNode& track)
{
    return *routedInto<SelectableNoteSourceNode, engine::EventOutport>(
                *track.getNoteDestination(), [] { return new engine::EventOutport(engine::port_type::kNoteEvents, 8); })
                .getBuffer();
}

// The input: frame f of block b is ((b x FRAMES + f + 1) / 4096, -(...)).
void writeInput(TrackNode& track, uint32_t block)
{
    engine::AudioBuffer& in = routedAudio(track);
    // Marks the buffer as two full-rate interleaved channels; left compressed, it would be read as
    // one constant per channel.
    in.layout = 2;
    for (uint32_t f = 0; f < FRAMES; ++f) {
        // The divisor is a power of two, so each value is exact in a float and the tests can
        // compare with equality. Frame 0 of block 1 is 257 / 4096.
        const float x = float(block * FRAMES + f + 1) / 4096.0f;
        in.samples()[2 * f] = x;
        in.samples()[2 * f + 1] = -x;
    }
}

// The index runs on across blocks, block x FRAMES + f, which lets a test look up a delayed sample
// in an earlier block. This is the left channel; the right one is its negation.
float inputAt(uint32_t index)
{
    return float(index + 1) / 4096.0f;
}

TEST(TrackNode, VolumeAndACentredPanScaleTheInputExactly)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.volumeValue = 0.5;
    auto track = standaloneTrack(settings);
    Blocks blocks;
    writeInput(*track, 0);
    track->processFunc.call(blocks.next());
    // Port 1 is taken after the mute stage and port 0 after the alignment delay. That delay is
    // zero here, so both carry the same samples.
    for (engine::uint port : {0u, 1u}) {
        const engine::AudioBuffer& out = audioOf(track->getOutport(port));
        for (uint32_t f = 0; f < FRAMES; ++f) {
            ASSERT_EQ(sampleAt(out, f, 0), inputAt(f) * 0.5f) << f;
            ASSERT_EQ(sampleAt(out, f, 1), -inputAt(f) * 0.5f) << f;
        }
    }
}

// A track's blocks, input and mixer with a steady volume and pan included,
// take no memory on the audio thread.
TEST(TrackNode, ItsBlocksAllocateNothing)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.volumeValue = 0.8;
    settings.mixer.panValue = 0.3;
    auto track = standaloneTrack(settings);
    Blocks blocks;
    writeInput(*track, 0);
    // One block runs before the count starts, so whatever is set up on first use, the routed input
    // included, is not charged to the steady state.
    track->processFunc.call(blocks.next());
    EXPECT_EQ(tmo::test::allocationsOnAThreadOfItsOwn([&] {
                  for (int b = 0; b < 8; ++b) {
                      track->processFunc.call(blocks.next());
                  }
              }),
              0u);
    // Shows that the counted blocks carried stereo audio at full rate; a silent or constant output
    // could have taken a shorter path with nothing to allocate.
    EXPECT_EQ(audioOf(track->getOutport(0)).layout, 2u);
}

// Whatever the sources routed into the track's input do from block to block
// (one alone, both, neither, one held constant), the track hears their sum of
// that block: never a sum an earlier block left behind.
TEST(TrackNode, HearsTheSumOfTheSourcesRoutedToItInEachBlock)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.volumeValue = 0.5;
    auto track = standaloneTrack(settings);
    struct Routed {
        // The outport is declared before the node because the node is given its address, and so it
        // also outlives the node.
        Routed() : outport(FRAMES, 2), node(nullptr) { node.setSourceOutport(&outport); }
        engine::AudioOutport outport;
        SelectableAudioSourceNode node;
    } a, b;
    for (Routed* routed : {&a, &b}) {
        engine::ArgumentsToNode arguments;
        // The current count as index appends: a goes to 0 and b to 1.
        arguments.addInt(int32_t(track->getInputSummationPoint()->getSourceCount()));
        arguments.addSenderPointer(&routed->node);
        track->getInputSummationPoint()->processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    }
    // Frame f of block k: a (k x FRAMES + f + 1) / 4096 and its negation, or
    // the constant (0.375, -0.375); b (0.25 + f / 8192, 0.125).
    const auto aAt = [](uint32_t k, uint32_t f, uint32_t c, bool constant) {
        const float x = constant ? 0.375f : float(k * FRAMES + f + 1) / 4096.0f;
        return c == 0 ? x : -x;
    };
    const auto bAt = [](uint32_t f, uint32_t c) { return c == 0 ? 0.25f + float(f) / 8192.0f : 0.125f; };
    // The order of the blocks is the point: each one changes who plays compared with the one
    // before. Block 3 has no source and must be silent although block 2 left a sum behind, and
    // block 5 returns to full rate after the constant of block 4.
    struct Block {
        bool a;
        bool aConstant;
        bool b;
    } blocks[] = {{true, false, false}, {true, false, true}, {false, false, true}, {false, false, false},
                  {true, true, false},  {true, false, false}, {true, true, true},  {true, false, false}};
    Blocks context;
    for (uint32_t k = 0; k < std::size(blocks); ++k) {
        const Block& block = blocks[k];
        engine::AudioBuffer& aBuffer = *a.outport.getBuffer();
        if (block.aConstant) {
            // Switches the buffer to its constant form, which keeps its value in eight samples,
            // left and right in turn. All eight are filled, so the constant is the same wherever
            // in them it is read.
            aBuffer.setSilent();
            for (uint32_t i = 0; i < 8; ++i) {
                aBuffer.samples()[i] = aAt(k, 0, i % 2, true);
            }
        } else {
            aBuffer.layout = 2;
            for (uint32_t f = 0; f < FRAMES; ++f) {
                aBuffer.samples()[2 * f] = aAt(k, f, 0, false);
                aBuffer.samples()[2 * f + 1] = aAt(k, f, 1, false);
            }
        }
        engine::AudioBuffer& bBuffer = *b.outport.getBuffer();
        bBuffer.layout = 2;
        for (uint32_t f = 0; f < FRAMES; ++f) {
            bBuffer.samples()[2 * f] = bAt(f, 0);
            bBuffer.samples()[2 * f + 1] = bAt(f, 1);
        }
        // The buffers are written even for a source that is off in this block, so one that is
        // summed by mistake shows up in the output.
        a.node.active = block.a;
        b.node.active = block.b;
        track->processFunc.call(context.next());
        const engine::AudioBuffer& out = audioOf(track->getOutport(0));
        for (uint32_t f = 0; f < FRAMES; ++f) {
            for (uint32_t c = 0; c < 2; ++c) {
                float sum = 0;
                if (block.a && block.b) {
                    sum = aAt(k, f, c, block.aConstant) + bAt(f, c);
                } else if (block.a) {
                    sum = aAt(k, f, c, block.aConstant);
                } else if (block.b) {
                    sum = bAt(f, c);
                }
                // Exact comparison holds because all terms are small multiples of 1/8192. In block
                // 1, frame 0, left: 257/4096 + 0.25 = 0.312744140625, and half of that is
                // expected.
                ASSERT_EQ(sampleAt(out, f, c), sum * 0.5f) << "block " << k << " frame " << f << " channel " << c;
            }
        }
    }
}

// The parts a track makes, from its construction to the second build phase,
// come from its own arena, and every chunk of it goes when the track goes.
TEST(TrackNode, BuildsItsPartsInItsOwnArenaAndGivesItBackWithThem)
{
    Project project(FRAMES);
    // The first track makes what the process keeps from first use on.
    standaloneTrack().reset();
    // Read after a first track has come and gone, so the count at the end can be compared for
    // equality.
    const std::size_t before = engine::PartArena::chunksInUse();
    auto track = standaloneTrack();
    // A sample from each stage of the building, and not just objects: the adder's output buffer
    // and a mixer outport must lie in the arena too.
    const void* parts[] = {track->getDeviceChain(),
                           track->getMixer(),
                           track->getMonitorSwitch(),
                           track->getPlaybackNoteGate(),
                           track->getInputSummationPoint(),
                           track->getNoteDestination(),
                           track->getInputAdder(),
                           track->getInputAdder()->output.getBuffer(),
                           track->getMixer()->getOutport(1)};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        EXPECT_TRUE(engine::PartArena::holds(parts[i])) << i;
    }
    EXPECT_GT(engine::PartArena::chunksInUse(), before);
    // All pointers in parts dangle from here on; what follows looks at the chunk count alone.
    track.reset();
    EXPECT_EQ(engine::PartArena::chunksInUse(), before);
}

TEST(TrackNode, AFullRatePanFollowsThePanLawPerFrame)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.volumeValue = 0.75;
    auto track = standaloneTrack(settings);
    // A pan signal that changes every frame in place of the pan node's.
    engine::AudioOutport panSignal(FRAMES, 1);
    // Inport 2 of the gain stage is the pan. Connecting it again replaces the pan node's signal,
    // so the volume still comes from the settings.
    track->getMixer()->getGainStage()->connectInport(2, &panSignal);
    engine::AudioBuffer& pan = *panSignal.getBuffer();
    pan.layout = 1;
    for (uint32_t f = 0; f < FRAMES; ++f) {
        // Divided by FRAMES - 1 so that both ends are reached: frame 0 is -1 and frame 255 exactly
        // 1. The check for a left side of exactly zero depends on that.
        pan.samples()[f] = -1.0f + 2.0f * float(f) / float(FRAMES - 1);
    }
    Blocks blocks;
    writeInput(*track, 0);
    track->processFunc.call(blocks.next());
    const engine::AudioBuffer& out = audioOf(track->getOutport(0));
    for (uint32_t f = 0; f < FRAMES; ++f) {
        const float p = pan.samples()[f];
        const float x = inputAt(f) * 0.75f;
        // Compared within a few units in the last place, since the order in which volume and pan
        // gain are multiplied may round differently. Left uses 1 - p and right 1 + p, so at the
        // centre both sides get panLaw(1).
        ASSERT_FLOAT_EQ(sampleAt(out, f, 0), engine::MixerModuleProcessor::panLaw(1.0f - p) * x) << f;
        ASSERT_FLOAT_EQ(sampleAt(out, f, 1), -engine::MixerModuleProcessor::panLaw(1.0f + p) * x) << f;
    }
    // Hard right: the left side is gone, the right one carries f(2).
    EXPECT_EQ(sampleAt(out, FRAMES - 1, 0), 0.0f);
    // A side panned hard is louder than at the centre, by a factor of about 1.64 or 4.3 dB.
    EXPECT_NEAR(engine::MixerModuleProcessor::panLaw(2.0f), 1.6396f, 1e-4f);
}

TEST(TrackNode, TheFinalOutputComesTheAlignmentDelayLaterThanTheMuteStage)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.outputAlignmentCompensationDelay = 100;
    auto track = standaloneTrack(settings);
    Blocks blocks;
    // Two blocks, because the delay has to reach over the block's edge: frame 0 of block 1 has
    // index 256 and must be input 156, which arrived in block 0. The first 100 frames of all are
    // silence, as the line starts empty.
    for (uint32_t block = 0; block < 2; ++block) {
        writeInput(*track, block);
        track->processFunc.call(blocks.next());
        const engine::AudioBuffer& delayed = audioOf(track->getOutport(0));
        const engine::AudioBuffer& direct = audioOf(track->getOutport(1));
        for (uint32_t f = 0; f < FRAMES; ++f) {
            const uint32_t index = block * FRAMES + f;
            ASSERT_EQ(sampleAt(direct, f, 0), inputAt(index));
            ASSERT_EQ(sampleAt(delayed, f, 0), index < 100 ? 0.0f : inputAt(index - 100)) << index;
        }
    }
}

// The mute expression's value and whether the output is silent after one block.
struct MuteResult {
    bool expression;
    bool silent;
};

// Runs a mixer for one block on a constant input of 0.25 and reports what it decided and what came
// out. The signal flag is set by hand because there is no track around the mixer to do it.
MuteResult runMixer(MixerModuleNode& mixer, engine::Processable* soloAsCue)
{
    engine::AudioOutport input(FRAMES, 2);
    engine::AudioBuffer& in = *input.getBuffer();
    in.setSilent();
    in.add(0.25f, 8);
    mixer.connectInport(0, &input);
    mixer.activate();
    mixer.setSignalPresent(true);
    Blocks blocks;
    const engine::Context* context = blocks.next();
    // Runs before the mixer and in the same block, as the mute expression reads its output there.
    if (soloAsCue != nullptr) {
        soloAsCue->processFunc.call(context);
    }
    mixer.processFunc.call(context);
    const engine::EventBufferBase* events =
        static_cast<engine::EventOutport*>(mixer.getOutport(2))->resolveEvents();
    // Port 2 carries the mute expression. Its last event is the value in force at the end of the
    // block, so there must be at least one event.
    MuteResult result{events->event<engine::BoolEvent>(events->count - 1u).value,
                      audioOf(mixer.getOutport(0)).isSilent(FRAMES)};
    // The input is a local of this function while the mixer belongs to the caller, so the
    // connection is cut before the input goes.
    mixer.connectInport(0, nullptr);
    return result;
}

TEST(MixerModuleNode, MutesByTheButtonAndBySoloUnlessSoloed)
{
    Project project(FRAMES);
    // The three bits of the row are the mute button, solo, and mute by another track's solo. Row 3
    // (button and solo) sounds, row 4 (another's solo alone) is silent, and row 6 (another's solo,
    // but soloed itself) sounds.
    for (int row = 0; row < 8; ++row) {
        const bool a = row & 1, b = row & 2, c = row & 4;
        MixerModuleNode::Setup setup;
        setup.muteValue = a;
        setup.solo = b;
        setup.mutedBySoloInPlace = c;
        // A new mixer for each row starts out in its settled state. Its first block is fully
        // silent or not silent at all, whereas a change of mute on a running mixer would go along
        // a ramp.
        MixerModuleNode mixer(nullptr, setup);
        mixer.build();
        const bool muted = !b && (a || c);
        const MuteResult result = runMixer(mixer, nullptr);
        EXPECT_EQ(result.expression, muted) << row;
        EXPECT_EQ(result.silent, muted) << row;
    }
}

TEST(TrackMixerModuleNode, SoloAsCueTakesASoloedTrackOutOfItsExemption)
{
    Project project(FRAMES);
    for (int row = 0; row < 16; ++row) {
        const bool a = row & 1, b = row & 2, c = row & 4, d = row & 8;
        MixerModuleNode::Setup setup;
        setup.muteValue = a;
        setup.solo = b;
        setup.mutedBySoloInPlace = c;
        TrackMixerModuleNode mixer(nullptr, setup);
        mixer.build();
        engine::BoolAttributeProcessor soloAsCue;
        soloAsCue.value = d;
        // The value is written directly, so the change has to be flagged for the processor to put
        // it out in the next block.
        soloAsCue.valueChanged = true;
        soloAsCue.updateProcessFunc();
        // A track's mixer does not get its mute expression from build; it is made here, from the
        // source that tells whether solo works as cue.
        mixer.createTrackMuteExpression(&soloAsCue);
        // Solo lifts a mute as long as it is not used as cue. Row 3 (button and solo) sounds, row
        // 11 (the same with solo as cue) is silent, and row 10 (solo as cue with nothing muting)
        // sounds.
        const bool muted = (!b || d) && (a || c);
        const MuteResult result = runMixer(mixer, &soloAsCue);
        EXPECT_EQ(result.expression, muted) << row;
        EXPECT_EQ(result.silent, muted) << row;
    }
}

TEST(TrackMixerModuleNode, MutesNothingBeforeItHasTheDocument)
{
    Project project(FRAMES);
    MixerModuleNode::Setup setup;
    setup.muteValue = true;
    TrackMixerModuleNode mixer(nullptr, setup);
    mixer.build();
    // Without the expression there is no outport for it either, so whoever connects to port 2 must
    // allow for null at this stage.
    EXPECT_EQ(mixer.getOutport(2), nullptr);
    engine::AudioOutport input(FRAMES, 2);
    input.getBuffer()->add(0.25f, 8);
    mixer.connectInport(0, &input);
    mixer.activate();
    mixer.setSignalPresent(true);
    Blocks blocks;
    mixer.processFunc.call(blocks.next());
    // The button is pressed, yet the input passes at full gain until there is an expression to
    // evaluate.
    EXPECT_EQ(sampleAt(audioOf(mixer.getOutport(0)), 0, 0), 0.25f);
}

TEST(MixerModuleNode, UnmutesAlongATwentyMillisecondRamp)
{
    Project project(FRAMES);
    MixerModuleNode::Setup setup;
    setup.muteValue = true;
    MixerModuleNode mixer(nullptr, setup);
    mixer.build();
    engine::AudioOutport input(FRAMES, 2);
    input.getBuffer()->add(1.0f, 8);
    mixer.connectInport(0, &input);
    mixer.activate();
    mixer.setSignalPresent(true);
    Blocks blocks;
    // The first block settles the mixer in silence, so the ramp that follows starts from zero.
    mixer.processFunc.call(blocks.next());
    EXPECT_TRUE(audioOf(mixer.getOutport(0)).isSilent(FRAMES));
    // Solo lifts the mute while the button stays pressed. Five blocks follow, 1280 frames, so the
    // 960 frames of the ramp fit with room for the full signal after them.
    sendBool(mixer, MixerModuleNode::SOLO_MESSAGE, true);
    std::vector<float> gains;
    for (int block = 0; block < 5; ++block) {
        mixer.processFunc.call(blocks.next());
        const engine::AudioBuffer& out = audioOf(mixer.getOutport(0));
        for (uint32_t f = 0; f < FRAMES; ++f) {
            // The input is a constant 1, so each output sample is the gain itself. Frame 479 is
            // halfway through 960 and must be close to 0.5.
            gains.push_back(sampleAt(out, f, 0));
        }
    }
    // 20 ms at 48 kHz: 960 frames from silence to the full signal.
    EXPECT_GT(gains[10], 0.0f);
    EXPECT_LT(gains[10], 0.01f);
    EXPECT_NEAR(gains[479], 0.5f, 0.01f);
    EXPECT_LT(gains[900], 1.0f);
    EXPECT_EQ(gains[1000], 1.0f);
    // Looks at neighbours across the block edges too, where a ramp started afresh in each block
    // would fall back.
    for (std::size_t i = 1; i < gains.size(); ++i) {
        ASSERT_GE(gains[i], gains[i - 1]) << i;
    }
}

TEST(TrackNode, DelaysFromTheModelAreComputedWideAndClamped)
{
    Project project(FRAMES);
    auto track = standaloneTrack();
    // The input delay is the delay at the input less the sequencer's, held within 0 to 95999: 100
    // - 30 = 70, and 10 - 25 = -15 becomes 0. The playback delays are the first value alone within
    // the same limits. INT_MAX - INT_MIN is 4294967295, which needs more than 32 bits; wrapped
    // round it would be -1 and end up as 0 instead of 95999.
    const struct {
        int32_t atInput;
        int32_t sequencer;
        int32_t input;
        int32_t playback;
    } rows[] = {
        {100, 30, 70, 100},
        {10, 25, 0, 10},
        {INT_MAX, INT_MIN, 95999, 95999},
        {INT_MIN, INT_MAX, 0, 0},
    };
    for (const auto& row : rows) {
        sendInts(*track, TrackNode::INPUT_DELAYS_MESSAGE, {row.atInput, row.sequencer});
        EXPECT_EQ(track->getInputDelay()->delay, row.input) << row.atInput << " " << row.sequencer;
        EXPECT_EQ(track->getPlaybackNoteDelay()->getDelayTime(), row.playback);
        EXPECT_EQ(track->getClipGateDelay()->getDelayTime(), row.playback);
    }
    sendInts(*track, TrackNode::NOTE_OUTPUT_DELAY_MESSAGE, {INT_MAX});
    EXPECT_EQ(track->getNoteOutputDelay()->getDelayTime(), 95999);
    // A negative latency counts as none.
    sendInts(*track, TrackNode::COMPENSATION_LATENCY_MESSAGE, {-7});
    EXPECT_EQ(track->getDeviceChain()->getInputDelay(), 0);
    sendInts(*track, MixerModuleNode::OUTPUT_DELAY_MESSAGE, {INT_MAX});
    sendInts(*track->getMixer(), MixerModuleNode::OUTPUT_DELAY_MESSAGE, {INT_MAX});
    EXPECT_EQ(track->getMixer()->getOutputDelay()->delay, 95999);
}

// The output delay a model change posts brings its line, made on the model
// thread: the audio thread swaps lines, allocating nothing, and the replaced
// line goes back to be freed on the model thread. Shortening to none and
// growing again take the same path.
TEST(TrackNode, AnOutputDelayFromTheModelBringsItsLineSoTheAudioThreadAllocatesNothing)
{
    Project project(FRAMES);
    Track* master = project.document->getTrackGroup()->getMasterTrack();
    ASSERT_NE(master, nullptr);
    TrackMixerModule* mixer = master->getMixer();
    ASSERT_NE(mixer, nullptr);
    auto* node = dynamic_cast<MixerModuleNode*>(mixer->getNode());
    ASSERT_NE(node, nullptr);
    // Grows, grows again, drops to none and starts anew, so a line is made, replaced, given back
    // and made once more on the same node.
    for (int32_t frames : {480, 4800, 0, 960}) {
        project.edit([&] { mixer->setOutputAlignmentCompensationDelay(frames); });
        // Stands in for project.chunk: the cycle applies the batch with the new delay and counts
        // what the audio thread allocates while doing so.
        EXPECT_EQ(tmo::test::runEngineCycleCountingAudioAllocations(project.nodeManager()), 0u) << frames;
        EXPECT_EQ(node->getOutputDelay()->delay, frames);
        engine::SampleDelay* line = node->getOutputDelay()->line.get();
        // No delay means no line at all, not one of length zero.
        EXPECT_EQ(line != nullptr, frames > 0) << frames;
        if (line != nullptr) {
            // The line may be longer than asked for; one that is shorter could not hold the delay.
            EXPECT_GE(line->length(), uint32_t(frames));
        }
    }
}

// A send's alignment delay takes the same path, clamped as every engine
// delay is (the model passes any int32; INT_MAX asked for gigabytes).
TEST(TrackNode, ASendsAlignmentDelayBringsItsLineAndIsClamped)
{
    Project project(FRAMES);
    SendModuleNode send(nullptr);
    send.build();
    for (int32_t frames : {480, INT_MAX, 0, 960}) {
        // The clamp is applied before the line is made, and the node must arrive at the same
        // number, or its delay and the length of its line would not match.
        const int32_t used = clampEngineDelay(frames);
        engine::ArgumentsToNode arguments;
        arguments.addInt(frames);
        // The line is allocated here, outside the counted call. The arguments live until the end
        // of the round, so what they still hold then is freed on this thread and not on the
        // counted one.
        arguments.addObject(makeDelayLineHandover(*send.getOutputDelay(), used));
        EXPECT_EQ(tmo::test::allocationsOnAThreadOfItsOwn(
                      [&] { send.processMessage(SendModuleNode::ALIGNMENT_DELAY_MESSAGE, &arguments); }),
                  0u)
            << frames;
        EXPECT_EQ(send.getOutputDelay()->delay, used);
        EXPECT_EQ(send.getOutputDelay()->line != nullptr, used > 0) << frames;
    }
    EXPECT_EQ(clampEngineDelay(INT_MAX), 95999);
}

TEST(TrackNode, ActiveStopsAndClearsOnlyOnAChange)
{
    Project project(FRAMES);
    auto track = standaloneTrack();
    // Puts a constant into the buffer ahead of the fader as a marker. Nothing is processed between
    // marking and checking, so silence there means the node cleared it.
    auto mark = [&] {
        engine::AudioBuffer& buffer = *track->getMixer()->getDelayedPreFader().first.getBuffer();
        buffer.setSilent();
        buffer.add(0.5f, 8);
        return &buffer;
    };
    engine::AudioBuffer* marked = mark();
    // The track is active already. Clearing on a repeated message would cut off the delayed sound
    // of a track that is playing.
    sendBool(*track, TrackNode::ACTIVE_MESSAGE, true);
    EXPECT_FALSE(marked->isSilent(FRAMES)) << "its own value changes nothing";
    EXPECT_FALSE(track->processFunc.isEmpty());
    sendBool(*track, TrackNode::ACTIVE_MESSAGE, false);
    EXPECT_TRUE(marked->isSilent(FRAMES));
    // A stopped track has an empty process function, so calling it in a block does nothing.
    EXPECT_TRUE(track->processFunc.isEmpty());

    sendBool(*track, TrackNode::ACTIVE_MESSAGE, true);
    // Stopping has wiped the marker, so it is written again before the other way of stopping is
    // tried.
    marked = mark();
    track->setEnclosingGroupsActive(false);
    EXPECT_TRUE(track->processFunc.isEmpty()) << "an inactive group stops the track";
    EXPECT_TRUE(marked->isSilent(FRAMES)) << "and clears its buffers";
}

TEST(TrackNode, TellsItsChainOnlyOfAudioAboveTheSilenceThreshold)
{
    Project project(FRAMES);
    auto track = standaloneTrack();
    Blocks blocks;
    // The levels lie on both sides of the threshold: 2^-23, about 1.2e-7, counts as silence and
    // 2^-22, about 2.4e-7, as audio. The negative row shows that the magnitude decides, and since
    // it follows a row with audio, the chain must also be told that the audio has gone.
    const struct {
        float level;
        bool present;
    } rows[] = {{std::ldexp(1.0f, -23), false}, {std::ldexp(1.0f, -22), true}, {-std::ldexp(1.0f, -23), false}};
    for (const auto& row : rows) {
        engine::AudioBuffer& in = routedAudio(*track);
        in.setSilent();
        in.add(row.level, 8);
        track->processFunc.call(blocks.next());
        EXPECT_EQ(track->getDeviceChain()->isAudioPresent(), row.present) << row.level;
        EXPECT_FALSE(track->getDeviceChain()->areNotesPresent());
    }
    // Told on a change only: another silent block leaves the chain's flag
    // as somebody else set it.
    track->getDeviceChain()->setAudioPresent(true);
    // The input still holds the last row's level, so for the track nothing has changed.
    track->processFunc.call(blocks.next());
    EXPECT_TRUE(track->getDeviceChain()->isAudioPresent());
    engine::NoteEvent note{};
    note.type = engine::NoteEvent::noteOn;
    note.key = 60;
    // The audio is still below the threshold, so notes have to be noticed on their own account.
    routedNotes(*track).append(note);
    track->processFunc.call(blocks.next());
    EXPECT_TRUE(track->getDeviceChain()->areNotesPresent());
}

TEST(TrackNode, MutedTracksLetNoNotesThroughToTheDelayedNoteSource)
{
    Project project(FRAMES);
    TrackNode::Settings settings;
    settings.mixer.muteValue = true;
    settings.noteOutputCompensationDelay = 10;
    // The root is passed because a track's mixer makes its mute expression with the document;
    // without it the muted track would let the notes through.
    auto track = standaloneTrack(settings, &project.root());
    Blocks blocks;
    engine::EventBufferBase& notes = routedNotes(*track);
    engine::NoteEvent note{};
    note.type = engine::NoteEvent::noteOn;
    note.key = 60;
    notes.append(note);
    // No engine cycle runs here, so the source of the solo-as-cue value is run by hand, ahead of
    // the track whose mute expression reads it.
    project.root().soloAsCueSource.processFunc.call(&blocks.context);
    for (int block = 0; block < 2; ++block) {
        track->processFunc.call(blocks.next());
        // The note is offered in the first block alone. The second block is there to catch one
        // that the delay has held back.
        notes.clear();
        const engine::EventBufferBase* out =
            static_cast<engine::EventOutport*>(track->getPostFxNoteSourceWithDelay()->getOutport(0))->resolveEvents();
        // There may be no buffer at all, which is as good as an empty one. Note-ons are what must
        // not appear; other events may pass.
        for (uint32_t i = 0; out != nullptr && i < out->count; ++i) {
            EXPECT_NE(out->event<engine::NoteEvent>(i).type, engine::NoteEvent::noteOn) << block;
        }
    }
}

TEST(AutoMonitorProcessor, MonitorsByModeArmInputAndPlayback)
{
    Project project(FRAMES);
    // Event times count 1/256 of a frame, so frame 100 is 25600; the shift by 8 further down turns
    // them back into frames.
    auto clip = [](int32_t kind, int32_t frame) {
        engine::ClipEvent event{};
        event.time = frame * 256;
        event.kind = kind;
        event.slot = 0;
        return event;
    };
    // One situation and the changes it must bring within a single block. Mode 0 is off, 1
    // automatic and 2 on.
    struct Row {
        const char* name;
        int32_t mode;
        bool canMonitor;
        bool armed;
        bool recording;
        std::vector<std::pair<int32_t, bool>> expected; // (frame, value) events after the carried one
    };
    const Row rows[] = {
        {"auto: a clip over the input stops monitoring", 1, true, true, false, {{0, true}, {100, false}, {200, true}}},
        {"auto while recording keeps monitoring", 1, true, true, true, {{0, true}}},
        {"nothing without can-monitor", 2, false, true, false, {}},
        {"on monitors disarmed", 2, true, false, false, {{0, true}}},
        {"off never", 0, true, true, false, {}},
    };
    for (const Row& row : rows) {
        TrackNode::Settings settings;
        settings.monitorMode = row.mode;
        settings.canMonitorSelectedSource = row.canMonitor;
        settings.arm = row.armed;
        auto track = standaloneTrack(settings);
        AutoMonitorProcessor& monitor = *track->getAutoMonitor();
        // Nothing runs the track's input here, so the processor is told directly that there is
        // some.
        monitor.hasAudioInput = true;
        engine::EventBufferBase& clips =
            *static_cast<engine::EventOutport*>(track->getClipSequencer()->getOutport(0))->getBuffer();
        // Written into the clip sequencer's own output without running the sequencer, so the
        // monitor sees a clip from frame 100 to 200 and nothing else. In automatic mode monitoring
        // then starts at 0, stops at 100 and returns at 200; during a recording the clip makes no
        // difference.
        clips.append(clip(engine::ClipEvent::startClip, 100));
        clips.append(clip(engine::ClipEvent::stopClip, 200));
        Blocks blocks;
        blocks.context.recording = row.recording;
        monitor.processFunc.call(blocks.next());
        const engine::EventBufferBase& out = *static_cast<engine::EventOutport*>(monitor.getOutport(0))->getBuffer();
        std::vector<std::pair<int32_t, bool>> events;
        // Starts at 1 because event 0 is the value carried over from before the block, not a
        // change.
        for (uint32_t i = 1; i < out.count; ++i) {
            events.emplace_back(out.timeAt(i) >> 8, out.event<engine::BoolEvent>(i).value);
        }
        EXPECT_EQ(events, row.expected) << row.name;
        // Each change goes to the model as one report, so a state that stays the same must not be
        // reported again.
        EXPECT_EQ(track->sent.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < track->sent.size() && i < row.expected.size(); ++i) {
            EXPECT_EQ(track->sent[i].id, AutoMonitorProcessor::MONITOR_REPORT);
            EXPECT_EQ(track->sent[i].flag, row.expected[i].second) << row.name;
        }
        // A block without changes keeps one carried-over event with the value in force.
        clips.clear();
        monitor.processFunc.call(blocks.next());
        // Readers take the last event as the value in force, so the buffer must not run empty when
        // nothing changes.
        ASSERT_EQ(out.count, 1) << row.name;
        EXPECT_EQ(out.timeAt(0), engine::kCarriedOver);
        EXPECT_EQ(out.event<engine::BoolEvent>(0).value, monitor.monitoring);
    }
}

TEST(TrackNode, PublishesTheInitialMonitoringFromModeAndArm)
{
    Project project(FRAMES);
    // The automatic mode follows the arm button, mode 2 monitors even when disarmed, and mode 0
    // does not even when armed.
    const struct {
        int32_t mode;
        bool arm;
        bool monitor;
    } rows[] = {{1, true, true}, {1, false, false}, {2, false, true}, {0, true, false}};
    for (const auto& row : rows) {
        TrackNode::Settings settings;
        settings.monitorMode = row.mode;
        settings.arm = row.arm;
        EXPECT_EQ(standaloneTrack(settings)->getMonitoringAtBuild(), row.monitor) << row.mode << " " << row.arm;
    }
}

TEST(TrackNode, DeliversNoticesWhenTheirSoundLeavesTheEngine)
{
    Project project(64);
    // A notice at frame 10 is due at 10 plus the processing delay. With 100 that is frame 110, in
    // block 1 of 64 frames; with 20 it is frame 30, still in block 0.
    const struct {
        int32_t delay;
        int32_t block;
    } rows[] = {{100, 1}, {20, 0}};
    for (const auto& row : rows) {
        auto track = standaloneTrack();
        Blocks blocks(64, row.delay);
        // The time is given in 1/256 of a frame, like the event times.
        track->appendNotification(10 * 256, TrackNode::SLOT_RECORD_NOTICE, nullptr);
        track->appendNotification(10 * 256, 7, nullptr);
        for (int32_t block = 0; block < 2; ++block) {
            track->processFunc.call(blocks.next());
            EXPECT_EQ(track->sent.size(), block >= row.block ? 1u : 0u) << row.delay << " block " << block;
        }
        ASSERT_EQ(track->sent.size(), 1u);
        EXPECT_EQ(track->sent[0].id, TrackNode::SLOT_RECORD_NOTICE) << "7 is consumed and dropped";
        EXPECT_EQ(track->getPendingNotificationCount(), 0);
    }
}

TEST(TrackNode, TwoHundredPendingNoticesArriveInOrder)
{
    Project project(64);
    auto track = standaloneTrack();
    std::vector<SmartPtr<base::core::Object>> clips;
    for (int i = 0; i < 200; ++i) {
        clips.emplace_back(new base::core::Object());
        track->appendNotification(0, TrackNode::LAUNCHED_NOTICE, clips.back().get());
    }
    // At most 127 notices wait at a time, so 73 of the 200 are no longer counted as pending here.
    // The comparison below shows that they are neither lost nor out of order.
    EXPECT_EQ(track->getPendingNotificationCount(), 127);
    // A delay of 10000 frames is 156.25 blocks of 64, so the notices fall due in the 157th block,
    // within the limit of 200 that keeps a failing loop from running on.
    Blocks blocks(64, 10000);
    for (int block = 0; block < 200 && track->getPendingNotificationCount() > 0; ++block) {
        track->processFunc.call(blocks.next());
    }
    ASSERT_EQ(track->sent.size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(track->sent[i].object, clips[i].get()) << i;
        // The one remaining count is the test's own. The recorder deleted the arguments, so a
        // higher number would mean a reference left behind in the ring.
        EXPECT_EQ(clips[i]->getRefCount(), 1) << i << ": the ring let go of the reference with the notice";
    }
}

// The audio thread launches clips from their nodes, which name their model
// objects uncounted. A notice about a clip counts it only while the model
// owns it, and its reference leaves with the message, to be released on the
// model thread. Once the model has let go (the clip removed in an event whose
// batch the audio thread has not applied yet), a launch in the chunk still
// running names it in no notice: the tick destroys it after its node's detach.
TEST(TrackNode, NoticesCountALaunchedClipOnlyWhileTheModelOwnsIt)
{
    Project project(64);
    uint32_t nextId = 810000;
    SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
    track->setActive(true);
    // Puts a new slot with a new clip into the track's matrix and returns plain pointers. The
    // local references end here, so the model alone owns the clip, and the counts below start from
    // that.
    auto addClip = [&](MatrixSlot*& slotOut) {
        SmartPtr<modrix::core::ModelObject> slot =
            tmo::test::makeWithRequiredTargets(tmo::test::schemaClass("matrix_slot"), nextId);
        SmartPtr<modrix::core::ModelObject> clip =
            tmo::test::makeClip(tmo::test::schemaClass("instrument_note_clip_event"), nextId);
        tmo::test::storeRelationship(slot.get(), "clip", clip.get());
        tmo::test::storeRelationship(track->getMatrixSlots(), "slots", slot.get());
        slotOut = dynamic_cast<MatrixSlot*>(slot.get());
        return dynamic_cast<NoteClipEvent*>(clip.get());
    };
    MatrixSlot* keptSlot = nullptr;
    MatrixSlot* removedSlot = nullptr;
    NoteClipEvent* kept = addClip(keptSlot);
    NoteClipEvent* removed = addClip(removedSlot);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(removed, nullptr);
    // The clips' nodes are made on demand, as a launch from the model makes them.
    ClipEventNode* keptNode = nullptr;
    ClipEventNode* removedNode = nullptr;
    // The nodes are created within the same edit that inserts the track, so the batch brings the
    // track and both clips to the engine together.
    project.edit([&] {
        project.document->getTrackGroup()->insertIntoOwnedMainTracks(track.get(), 0);
        keptNode = kept->createNode<ClipEventNode>();
        removedNode = removed->createNode<ClipEventNode>();
    });
    project.chunk();
    auto* node = dynamic_cast<TrackNode*>(track->getNode());
    ASSERT_NE(node, nullptr);
    ASSERT_NE(keptNode, nullptr);
    ASSERT_NE(removedNode, nullptr);

    // The sequencer's launch coming due in a block of the audio thread.
    TrackSequencerProcessor* sequencer = node->getTrackSequencer();
    tmo::test::ScriptedContext transport;
    transport.playing = true;
    // Sets the action as already pending and runs one block of the sequencer directly, so the
    // launch happens at a known point between edits and chunks.
    auto launch = [&](ClipEventNode* clip) {
        sequencer->setPendingAction<LaunchClipAction>(clip, sequencer->getCurrentClip(), true, 1, 0);
        sequencer->process(transport.next(64));
        ASSERT_EQ(sequencer->getCurrentClip(), clip);
    };
    // Messages from the nodes are handled inside an edit, so whatever the model changes in
    // response goes into a batch as well.
    auto tick = [&] { project.edit([&] { project.nodeManager().processNodeToComponentQueue(); }); };

    // Taken as the baseline instead of assuming a number, since the slot's relationship holds the
    // clip too.
    const int32_t owned = kept->getRefCount();
    launch(keptNode);
    EXPECT_EQ(node->getPendingNotificationCount(), 1);
    EXPECT_EQ(kept->getRefCount(), owned + 1) << "the waiting notice counts the clip";
    // The chunk sends the waiting notice off and the tick handles it on the model's side. Both are
    // needed before the count can drop back.
    project.chunk();
    tick();
    EXPECT_EQ(node->getPendingNotificationCount(), 0);
    EXPECT_EQ(kept->getRefCount(), owned) << "the delivered notice's reference went to the model thread";

    // The track is told first, while the clip is still in its slot; emptying the slot then drops
    // the last reference.
    project.edit([&] {
        track->aboutToRemoveLauncherClip(removed);
        removedSlot->setClip(nullptr);
    });
    ASSERT_TRUE(removed->isNodeDeletionPending());
    // The count is zero but the object still exists, since its deletion waits for the node to be
    // detached. The plain pointer can therefore be used up to the next chunk and tick.
    ASSERT_EQ(removed->getRefCount(), 0);
    // Lies between the edit and the chunk that applies it, which is the very moment when the audio
    // side still knows the node of a clip the model has given up.
    launch(removedNode);
    EXPECT_EQ(removed->getRefCount(), 0) << "a clip being deleted was counted again";
    EXPECT_EQ(node->getPendingNotificationCount(), 0);
    // The chunk detaches the node and the tick destroys the clip, so removed must not be touched
    // from here on.
    project.chunk();
    tick();
    EXPECT_EQ(project.nodeManager().getPendingDeletionCount(), 0);
    EXPECT_EQ(kept->getRefCount(), owned);
    // The project goes with the track node: nothing of it may release a
    // reference into the destroyed clip (the sanitizer build checks).
}

// A feedback node whose helper holds `record` while somebody looks.
struct ShownFeedbackNode : TrackFeedbackNode {
    ShownFeedbackNode() : TrackFeedbackNode(nullptr) {}
    void show(SharedMemoryRecord record)
    {
        // show is called more than once on the same node, so the helper of the earlier call is
        // freed before its pointer is replaced.
        delete helper;
        sharedHelperNode = new EngineSharedMemoryHelperNode(nullptr, true, record);
        helper = sharedHelperNode;
        sharedMemory = true;
        shouldUpdate = true;
        // The choice depends on the helper and the flags set above: before the first show the
        // function is empty, and it has to be chosen again for the record to be written.
        updateProcessFunc();
    }
};

TEST(TrackFeedbackNode, WritesItsFourteenBytes)
{
    // Eight bytes stand in front of the record so that a write before its start can be seen.
    uint8_t memory[8 + 14];
    ShownFeedbackNode feedback;
    EXPECT_TRUE(feedback.chooseProcessFunc(nullptr).isEmpty());
    feedback.show({memory + 8, 14});
    EXPECT_FALSE(feedback.processFunc.isEmpty());
    engine::Context context;
    // Beat times have 32 fractional bits: 5 << 32 is beat 5, the launch at 3 << 32 is beat 3, and
    // 3 << 31 is 1.5 beats left.
    context.blockBeatTime = int64_t(5) << 32;
    feedback.clipCounter = 7;
    feedback.followActionPending = true;
    feedback.beatsLeft = int64_t(3) << 31;
    feedback.launchTime = int64_t(3) << 32;
    // The record is packed, so its numbers start at odd offsets such as 5 and have to be copied
    // out byte by byte instead of being read through a pointer.
    auto floatAt = [&](int offset) {
        float value;
        std::memcpy(&value, memory + 8 + offset, 4);
        return value;
    };
    for (int32_t kind : {0, 1}) {
        // A fill that is none of the expected values, so a byte that was not written is noticed.
        std::memset(memory, 0xEE, sizeof memory);
        feedback.playbackKind = kind;
        feedback.processFunc.call(&context);
        int32_t counter;
        std::memcpy(&counter, memory + 9, 4);
        // The 14 bytes are the kind at 0, the counter at 1 to 4, the beats since the launch at 5
        // to 8, the pending flag at 9 and the beats left at 10 to 13.
        EXPECT_EQ(memory[8], kind);
        EXPECT_EQ(counter, 7);
        // Kind 0 reports no time since the launch. Kind 1 gives beat 5 less beat 3, that is 2.
        EXPECT_EQ(floatAt(5), kind == 0 ? 0.0f : 2.0f);
        EXPECT_EQ(memory[8 + 9], 1);
        EXPECT_EQ(floatAt(10), 1.5f);
        EXPECT_EQ(memory[7], 0xEE) << "the header is not the record's";
    }
    std::memset(memory, 0xEE, sizeof memory);
    // One byte less than the layout needs. The record is skipped as a whole, not filled as far as
    // it goes.
    feedback.show({memory + 8, 13});
    feedback.processFunc.call(&context);
    EXPECT_EQ(memory[8], 0xEE) << "a record too small for the layout is left alone";
}

TEST(TrackNode, ATrackRemovedWholeFreesEachNodeOnce)
{
    Project project(64);
    SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
    track->setActive(true);
    TrackGroup* main = project.document->getTrackGroup();
    project.edit([&] { main->insertIntoOwnedMainTracks(track.get(), 0); });
    project.chunk();
    auto* node = dynamic_cast<TrackNode*>(track->getNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(project.root().getTrackGroupNode()->getMainTracks().size(), 1u);
    project.chunk();

    Track* raw = track.get();
    // The test lets go of its own reference first, so the removal below drops the last one and the
    // track is really deleted.
    track = nullptr;
    project.edit([&] { main->removeFromOwnedMainTracks(raw, 0, true); });
    project.chunk();
    // The removal takes several steps: the chunk applies it on the engine's side, the queue then
    // lets the model side finish the deletion, and a further chunk must find nothing left of the
    // track.
    project.nodeManager().processNodeToComponentQueue();
    project.chunk();
    EXPECT_EQ(project.root().getTrackGroupNode()->getMainTracks().size(), 0u);
    EXPECT_EQ(project.nodeManager().getPendingDeletionCount(), 0);
}

TEST(MixerModuleNode, AParameterWhoseAtomGoesFirstIsFreedOnce)
{
    Project project(64);
    SmartPtr<DecimalValueAtom> volume =
        test::makeObject<DecimalValueAtom>(test::coreModule().decimalValueAtomClass.get());
    MixerModuleNode::Setup setup;
    setup.volume = volume.get();
    auto mixer = std::make_unique<MixerModuleNode>(nullptr, setup);
    mixer->build();
    // The mixer uses the atom's own node and does not make a second one, so two owners could end
    // up freeing it.
    ASSERT_EQ(mixer->getVolumeNode(), volume->getNode());
    // Drops the last reference inside an edit, so the deletion of the atom's node travels with the
    // batch.
    project.edit([&] { volume = nullptr; });
    project.chunk();
    EXPECT_EQ(mixer->getVolumeNode(), nullptr) << "the holder forgot the part whose deletion was applied";
    project.nodeManager().processNodeToComponentQueue();
    // The mixer goes after its volume node has been freed. Had it kept the pointer, its destructor
    // would free that node a second time.
    mixer.reset();
    EXPECT_EQ(project.nodeManager().getPendingDeletionCount(), 0);
}

// A send whose node counts its destructions.
class CountedSend : public SendModule {
public:
    // Shared by all sends of this class, so each case sets it back to 0 before it makes any.
    static inline int freed = 0;

    // With every required member, as the model reader would give it.
    static SmartPtr<SendModule> make()
    {
        // Object ids keep counting over all cases, so no two sends get the same one.
        static uint32_t nextId = 900000;
        SmartPtr<SendModule> send(new CountedSend());
        send->initRelationships();
        for (modrix::core::PropertyDefinition* property : test::coreModule().sendModuleClass->getProperties()) {
            property->resetToDefault(send.get());
            auto* relationship = dynamic_cast<modrix::core::OneToOneRelationshipDefinition*>(property);
            // A required relationship must not stay empty, so it gets a new object of its target
            // class, stored the way a value read from a file is.
            if (relationship != nullptr && relationship->isRequired()) {
                relationship->storeReadValue(
                    send.get(), test::makeObject<modrix::core::ModelObject>(relationship->getTargetClass()).get());
            }
        }
        send->setObjectId(nextId++);
        return send;
    }
    EngineObjectNode* instantiateNode() override { return new Node(this); }

private:
    struct Node : SendModuleNode {
        using SendModuleNode::SendModuleNode;
        // Counts in the destructor, so a deletion is seen whether the node manager or the mixer
        // carries it out; a second one would raise the number above the two sends made.
        ~Node() override { ++freed; }
    };
};

// Each send node is freed exactly once, whichever way it goes: through the
// node manager once the model removed it, or with its mixer when it is still
// listed as the mixer goes (the engine closing before the project's model,
// a track deleted with its sends).
TEST(MixerModuleNode, EachSendNodeIsFreedOnceWhicheverWayItGoes)
{
    enum class Edit { none, removeFirst, removeAll, addWhileRunning, deleteTrack };
    // The last number is how many send nodes are gone while the project still runs; the rest up to
    // two must go when it closes.
    struct Case {
        const char* name;
        Edit edit;
        int freedBeforeClose;
    };
    const Case cases[] = {
        {"two sends read with the project, there at close", Edit::none, 0},
        {"the first removed while running", Edit::removeFirst, 1},
        {"both removed while running", Edit::removeAll, 2},
        {"two sends added while running, there at close", Edit::addWhileRunning, 0},
        {"their track deleted while running", Edit::deleteTrack, 2},
    };
    for (const Case& c : cases) {
        CountedSend::freed = 0;
        {
            // Declared ahead of the project because the callback that fills the document stores
            // the track here. The document's group owns the track, and this pointer does not count
            // it.
            Track* track = nullptr;
            const auto addSends = [&] {
                for (uint64_t i = 0; i < 2; ++i) {
                    track->getMixer()->insertIntoSends(CountedSend::make().get(), i);
                }
            };
            Project project(64, 8, [&](TamsoDocument& document) {
                SmartPtr<Track> made = test::makeObject<Track>(test::coreModule().trackClass.get());
                made->setActive(true);
                document.getTrackGroup()->insertIntoOwnedMainTracks(made.get(), 0);
                track = made.get();
                // In this one case the mixer's node is built without sends and has to take them
                // from an edit.
                if (c.edit != Edit::addWhileRunning) {
                    addSends();
                }
            });
            if (c.edit == Edit::addWhileRunning) {
                project.edit(addSends);
            }
            project.chunk();
            auto* mixer = dynamic_cast<MixerModuleNode*>(track->getMixer()->getNode());
            ASSERT_NE(mixer, nullptr) << c.name;
            ASSERT_EQ(mixer->getSends().size(), 2u) << c.name;

            // The cases that remove nothing still go through an empty edit, so all of them run the
            // same number of chunks.
            project.edit([&] {
                TrackMixerModule* model = track->getMixer();
                switch (c.edit) {
                case Edit::removeFirst:
                    model->removeFromSends(model->getSendsAt(0), 0, true);
                    break;
                case Edit::removeAll:
                    model->clearSends();
                    break;
                case Edit::deleteTrack:
                    // Once this batch is through, track and mixer point to freed objects; the
                    // checks after it use neither.
                    project.document->getTrackGroup()->removeFromOwnedMainTracks(track, 0, true);
                    break;
                default:
                    break;
                }
            });
            project.chunk();
            project.nodeManager().processNodeToComponentQueue();
            project.chunk();
            // For the first send removed this is 1, and the remaining node is freed by its mixer
            // at the close, which makes 2. If both ways handled the same node, the total would be
            // 3.
            EXPECT_EQ(CountedSend::freed, c.freedBeforeClose) << c.name;
            EXPECT_EQ(project.nodeManager().getPendingDeletionCount(), 0) << c.name;
        }
        // Read outside the inner block, after the project's destructor has run.
        EXPECT_EQ(CountedSend::freed, 2) << c.name << ": after the project closed";
    }
}

} // namespace
} // namespace tmo::core

namespace tmo::core {
namespace {

TEST(Track, ArmMonitorModeAndCanMonitorBringBackMonitor)
{
    Project project(64);
    SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
    track->setActive(true);
    track->setArm(true);
    TrackGroup* main = project.document->getTrackGroup();
    project.edit([&] { main->insertIntoOwnedMainTracks(track.get(), 0); });
    // Checked before any chunk has run, so the value comes from building the node and not from a
    // report by the audio side.
    EXPECT_TRUE(track->getMonitor()) << "auto and armed: published when the node is built";
    // A setting reaches the node with a chunk, and the resulting monitor report gets back to the
    // track when the queue is processed. Checking without both would show the old value.
    auto tick = [&] {
        project.chunk();
        project.chunk();
        project.nodeManager().processNodeToComponentQueue();
    };
    tick();
    project.edit([&] { track->setCanMonitorSelectedSource(true); });
    tick();
    EXPECT_TRUE(track->getMonitor());
    project.edit([&] { track->setMonitorMode(MonitorMode::off); });
    tick();
    EXPECT_FALSE(track->getMonitor());
    project.edit([&] { track->setMonitorMode(MonitorMode::on); });
    tick();
    EXPECT_TRUE(track->getMonitor());
    // The mode is still on at this point; a source that cannot be monitored overrules even that.
    project.edit([&] { track->setCanMonitorSelectedSource(false); });
    tick();
    EXPECT_FALSE(track->getMonitor());
}

} // namespace
} // namespace tmo::core

namespace tmo::core {
namespace {

// A saved project: the main group with its master and two tracks, as JSON
// text; the project runs what was read from it. The first track plays at
// half volume, centred, 100 frames early of the alignment; the second is
// muted and delays its notes by 10 frames.
struct SavedProject {
    static void setRange(DecimalValueAtom* atom, double min, double max)
    {
        // The cast is unchecked: it holds for atoms whose value type is a decimal one, as volume
        // and pan are.
        auto* type = static_cast<DecimalValueType*>(atom->getValueType());
        type->setMin(min);
        type->setMax(max);
    }
    SavedProject()
    {
        SmartPtr<TamsoDocument> made = test::makeObject<TamsoDocument>(test::coreModule().tamsoDocumentClass.get());
        TrackGroup* group = made->getTrackGroup();
        group->setActive(true);
        group->getMasterTrack()->setActive(true);
        for (uint64_t i = 0; i < 2; ++i) {
            SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
            track->setActive(true);
            track->getInputSummationPoint()->setAudioBusType(AudioBusType::stereo);
            group->insertIntoOwnedMainTracks(track.get(), i);
        }
        for (uint64_t i = 0; i < 2; ++i) {
            // The parameters' ranges, as the user interface saves them.
            TrackMixerModule* mixer = static_cast<Track*>(group->getOwnedMainTracksAt(i))->getMixer();
            setRange(mixer->getVolume(), 0.0, 2.0);
            setRange(mixer->getPan(), -1.0, 1.0);
        }
        TrackMixerModule* first = static_cast<Track*>(group->getOwnedMainTracksAt(0))->getMixer();
        first->getVolume()->setValue(0.5);
        first->getPan()->setValue(0.0);
        first->setOutputAlignmentCompensationDelay(100);
        auto* second = static_cast<Track*>(group->getOwnedMainTracksAt(1));
        second->getMixer()->getVolume()->setValue(1.0);
        second->getMixer()->getMute()->setValue(true);
        second->setNoteOutputCompensationDelay(10);
        // The document goes out as text and comes back as new objects, so the project runs on what
        // survived the writing. The objects made above are gone when the constructor ends, and
        // tests must reach the tracks through group().
        json = tmo::test::writeJsonText(made.get());
        SmartPtr<modrix::core::ModelObject> read =
            tmo::test::readJsonText(test::coreModule().tamsoDocumentClass.get(), json);
        project = std::make_unique<Project>(SmartPtr<TamsoDocument>(dynamic_cast<TamsoDocument*>(read.get())), FRAMES);
    }
    TrackGroup* group() const { return project->document->getTrackGroup(); }
    // Null if the track has no node or one of another class, so callers check it before use.
    TrackNode* node(uint64_t index) const
    {
        return dynamic_cast<TrackNode*>(group()->getOwnedMainTracksAt(index)->getNode());
    }

    std::string json;
    std::unique_ptr<Project> project;
};

TEST(TrackNode, ASavedProjectsTracksRunTheirSignalAsTheModelSays)
{
    SavedProject saved;
    TrackGroupNode* main = saved.project->root().getTrackGroupNode();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->getMasterTrackNode(), nullptr);
    ASSERT_EQ(main->getMainTracks().size(), 2u);
    TrackNode* first = saved.node(0);
    TrackNode* second = saved.node(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(main->getMainTracks().get(0), first);
    EXPECT_EQ(first->getDocumentNode(), &saved.project->root());

    // Gain with the centred (compressed) pan: exact; the final output 100
    // frames later.
    Blocks blocks;
    for (uint32_t block = 0; block < 2; ++block) {
        writeInput(*first, block);
        first->processFunc.call(blocks.next());
        // Port 1 shows the gain at once, while port 0 shows the same samples 100 frames later:
        // index 256 gives input 156 at half volume.
        const engine::AudioBuffer& direct = audioOf(first->getOutport(1));
        const engine::AudioBuffer& aligned = audioOf(first->getOutport(0));
        for (uint32_t f = 0; f < FRAMES; ++f) {
            const uint32_t index = block * FRAMES + f;
            ASSERT_EQ(sampleAt(direct, f, 0), inputAt(index) * 0.5f) << index;
            ASSERT_EQ(sampleAt(direct, f, 1), -inputAt(index) * 0.5f) << index;
            ASSERT_EQ(sampleAt(aligned, f, 0), index < 100 ? 0.0f : inputAt(index - 100) * 0.5f) << index;
        }
    }

    // A pan that changes every frame follows the pan law frame by frame.
    engine::AudioOutport panSignal(FRAMES, 1);
    first->getMixer()->getGainStage()->connectInport(2, &panSignal);
    engine::AudioBuffer& pan = *panSignal.getBuffer();
    pan.layout = 1;
    for (uint32_t f = 0; f < FRAMES; ++f) {
        pan.samples()[f] = -1.0f + 2.0f * float(f) / float(FRAMES - 1);
    }
    // Carries on with block 2, so the expected input starts at index 2 x FRAMES. The result is
    // read at port 1, where the alignment delay does not shift it against the pan signal.
    writeInput(*first, 2);
    first->processFunc.call(blocks.next());
    const engine::AudioBuffer& panned = audioOf(first->getOutport(1));
    for (uint32_t f = 0; f < FRAMES; ++f) {
        const float p = pan.samples()[f];
        const float x = inputAt(2 * FRAMES + f) * 0.5f;
        ASSERT_FLOAT_EQ(sampleAt(panned, f, 0), engine::MixerModuleProcessor::panLaw(1.0f - p) * x) << f;
        ASSERT_FLOAT_EQ(sampleAt(panned, f, 1), -engine::MixerModuleProcessor::panLaw(1.0f + p) * x) << f;
    }

    // The muted track: silent, and no note reaches its delayed note source.
    engine::EventBufferBase& notes =
        *static_cast<engine::EventOutport*>(second->getNoteDestination()->getOutport(0))->getBuffer();
    engine::NoteEvent note{};
    note.type = engine::NoteEvent::noteOn;
    note.key = 60;
    notes.append(note);
    // The muted track's expression reads this source, and no engine cycle runs it here.
    saved.project->root().soloAsCueSource.processFunc.call(&blocks.context);
    for (uint32_t block = 0; block < 2; ++block) {
        writeInput(*second, block);
        // The note is in the buffer for the first block and cleared after it; the second block
        // would show one let through late.
        second->processFunc.call(blocks.next());
        notes.clear();
        EXPECT_TRUE(audioOf(second->getOutport(1)).isSilent(FRAMES)) << block;
        const engine::EventBufferBase* out =
            static_cast<engine::EventOutport*>(second->getPostFxNoteSourceWithDelay()->getOutport(0))->resolveEvents();
        for (uint32_t i = 0; out != nullptr && i < out->count; ++i) {
            EXPECT_NE(out->event<engine::NoteEvent>(i).type, engine::NoteEvent::noteOn) << block;
        }
    }

    // Solo from the user interface reaches the mixer's own node: the soloed
    // track is exempt from its mute button and sounds again.
    auto* soloed = static_cast<Track*>(saved.group()->getOwnedMainTracksAt(1));
    // The mute button stays pressed, so sound after this edit can come from the solo alone.
    saved.project->edit([&] { soloed->getMixer()->setSolo(true); });
    saved.project->chunk();
    // The mixer inside the track and the one the model talks to must be the same object, or the
    // edit would change a node that nobody runs.
    EXPECT_EQ(second->getMixer(), soloed->getMixer()->getNode());
    writeInput(*second, 2);
    saved.project->root().soloAsCueSource.processFunc.call(&blocks.context);
    second->processFunc.call(blocks.next());
    // One block is enough for this: the ramp needs 960 frames to the full level, but the signal is
    // above silence within the first 256.
    EXPECT_FALSE(audioOf(second->getOutport(1)).isSilent(FRAMES));

    // Muting the first track from the user interface reaches the mixer
    // through its mute atom's node: silent once the 20 ms ramp has run.
    auto* muted = static_cast<Track*>(saved.group()->getOwnedMainTracksAt(0));
    saved.project->edit([&] { muted->getMixer()->getMute()->setValue(true); });
    saved.project->chunk();
    EXPECT_EQ(static_cast<EngineObjectNode*>(first->getMixer()->getMuteNode()), muted->getMixer()->getMute()->getNode());
    // Five blocks are 1280 frames. The ramp ends at 960, inside the fourth block, so the fifth is
    // silent from its first frame.
    for (uint32_t block = 0; block < 5; ++block) {
        writeInput(*first, 3 + block);
        saved.project->root().soloAsCueSource.processFunc.call(&blocks.context);
        first->processFunc.call(blocks.next());
    }
    EXPECT_TRUE(audioOf(first->getOutport(1)).isSilent(FRAMES));
}

// Stands in a processor's place and notes who ran, then runs it. Tracks run
// on the engine's worker threads: the log is shared.
struct RunLog {
    std::mutex mutex;
    // Holds the probes' addresses as names, in the order in which they ran.
    std::vector<const void*> entries;
};

struct RunProbe : engine::Processable {
    // The old function is copied in the initialiser list, before the body replaces it; the other
    // way round the probe would forward to itself without end.
    RunProbe(RunLog& log, engine::Processable& probed) : log(log), probed(probed), forward(probed.processFunc)
    {
        probed.processFunc = engine::ProcessableAndProcessFunc::of(this, &RunProbe::probe);
    }
    // Puts the old function back, so a probe has to be destroyed before the processor it stands in
    // for. Declaring it after the project sees to that.
    ~RunProbe() override { probed.processFunc = forward; }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    void probe(const engine::Context* context)
    {
        {
            // Held for the entry alone. Keeping it during the forwarded call would make the tracks
            // on different threads wait for each other.
            std::lock_guard<std::mutex> lock(log.mutex);
            log.entries.push_back(this);
        }
        forward.call(context);
    }
    RunLog& log;
    engine::Processable& probed;
    engine::ProcessableAndProcessFunc forward;
};

TEST(TrackNode, TheMasterTracksSequencersRunOnceAndFirst)
{
    SavedProject saved;
    TrackNode* master = saved.project->root().getTrackGroupNode()->getMasterTrackNode();
    ASSERT_NE(master, nullptr);
    RunLog log;
    RunProbe masterTrack(log, *master->getTrackSequencer());
    RunProbe masterClips(log, *master->getClipSequencer());
    RunProbe firstTrack(log, *saved.node(0)->getTrackSequencer());
    RunProbe secondTrack(log, *saved.node(1)->getTrackSequencer());
    saved.project->chunk();
    // The master's before any track; the tracks themselves in any order.
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0], &masterTrack);
    EXPECT_EQ(log.entries[1], &masterClips);
    // The two tracks may run on different threads, so their entries are compared as a set.
    EXPECT_EQ(std::set<const void*>(log.entries.begin() + 2, log.entries.end()),
              (std::set<const void*>{&firstTrack, &secondTrack}));
}

// What the model holds when the nodes are made (a project read or logged
// in) reaches them without any edit: the sends of a mixer, in order, and the
// tracks a track waits for in a parallel block.
TEST(TrackNode, TakesTheSendsAndTheTracksToWaitForThatTheModelAlreadyHolds)
{
    Track* tracks[2] = {};
    // Held by the mixer alone.
    SendModule* sends[2] = {};
    // The callback fills the document before the nodes are made, so there is no edit that could
    // report the sends or the prerequisites; the nodes have to read them from the model.
    Project project(64, 8, [&](TamsoDocument& document) {
        TrackGroup* group = document.getTrackGroup();
        for (uint64_t i = 0; i < 2; ++i) {
            SmartPtr<Track> track = test::makeObject<Track>(test::coreModule().trackClass.get());
            group->insertIntoOwnedMainTracks(track.get(), i);
            tracks[i] = track.get();
        }
        for (uint64_t i = 0; i < 2; ++i) {
            SmartPtr<SendModule> send = test::makeObject<SendModule>(test::coreModule().sendModuleClass.get());
            tracks[0]->getMixer()->insertIntoSends(send.get(), i);
            sends[i] = send.get();
        }
        // Listed in the reverse of the tracks' own order, so the check below can tell the order of
        // this list from that of the group.
        group->getMasterTrack()->insertIntoPrerequisiteTracks(tracks[1], 0);
        group->getMasterTrack()->insertIntoPrerequisiteTracks(tracks[0], 1);
    });
    auto* mixer = dynamic_cast<MixerModuleNode*>(tracks[0]->getMixer()->getNode());
    ASSERT_NE(mixer, nullptr);
    ASSERT_EQ(mixer->getSends().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(static_cast<EngineObjectNode*>(mixer->getSends().get(i)), sends[i]->getNode()) << i;
    }
    // The refresh reads the model's list once more, so it has to recognise the sends it already
    // has.
    mixer->refreshSettingsNode();
    EXPECT_EQ(mixer->getSends().size(), 2u) << "a second refresh lists nothing twice";

    TrackNode* master = project.root().getTrackGroupNode()->getMasterTrackNode();
    ASSERT_NE(master, nullptr);
    int32_t count = 0;
    // The call sets count to the length of the array it returns, and just that many entries may be
    // read.
    ComponentNode* const* waitsFor = master->getDependencies(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(static_cast<EngineObjectNode*>(waitsFor[0]), tracks[1]->getNode());
    EXPECT_EQ(static_cast<EngineObjectNode*>(waitsFor[1]), tracks[0]->getNode());
    master->refreshSettingsNode();
    master->getDependencies(count);
    EXPECT_EQ(count, 2) << "a second refresh lists nothing twice";

    // Sends removed while the engine runs: their nodes go through the node
    // manager, no longer the mixer's.
    project.edit([&] { tracks[0]->getMixer()->clearSends(); });
    project.chunk();
}

} // namespace
} // namespace tmo::core
