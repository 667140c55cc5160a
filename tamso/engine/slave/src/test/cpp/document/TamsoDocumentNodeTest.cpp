// The project's root node in process: its messages and child lists, the
// order of a chunk's work (hardware events, user input, output mixing, load
// statistics, status block), with the real engine object on a recording
// device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ProjectFixture.h"
#include "engine/ThreadAllocations.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"
#include "support/FatalStop.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "tmo/timeline/ArrangementTimeline.h"
#include "tmo/core/AudioBusType.h"
#include "tmo/routing/ControlScriptNoteSource.h"
#include "tmo/routing/ControlScriptNoteSourceNode.h"
#include "tmo/timeline/CueMarkerTimeline.h"
#include "tmo/routing/OmniNoteSource.h"
#include "tmo/routing/OmniNoteSourceNode.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"
#include "tmo/routing/EngineHardwareAudioDestinationNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/hardware/HardwareControllerMappings.h"
#include "tmo/hardware/HardwareControllerMappingsNode.h"
#include "tmo/event/LoopRegion.h"
#include "tmo/master/MidiClockMasterComponentNode.h"
#include "tmo/master/MidiTimecodeComponentNode.h"
#include "tmo/routing/MonitoringAudioDestinationNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/control/ValueAtomUserInput.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "timeline/TimelineFixtures.h"
#include "engine/media/MediaManager.h"
#include "tmo/recording/SampleBackgroundWriter.h"
#include "tmo/track/Track.h"
#include "tmo/master/TransportNode.h"
#include "tmo/master/Transport.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

// Calls processMessage directly on the test's thread, so the effect can be checked in the next
// line without running a chunk. The arguments live on the stack and are gone when the call
// returns.
void sendInt(TamsoDocumentNode& root, uint32_t id, int32_t value)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(value);
    root.processMessage(id, &arguments);
}

// The kept value is clamped at both ends: 200000 and 96000 both end at 95999, 1000 passes
// unchanged and -5 becomes 0. The upper end is one frame short of 96000, which is two seconds at
// 48 kHz.
TEST(TamsoDocumentNode, KeepsTheTotalProcessingDelayBelowTwoSecondsAndNotNegative)
{
    Project project;
    TamsoDocumentNode& root = project.root();
    const struct {
        int32_t sent;
        int32_t kept;
    } rows[] = {{200000, 95999}, {96000, 95999}, {1000, 1000}, {-5, 0}};
    for (const auto& row : rows) {
        sendInt(root, TamsoDocumentNode::totalProcessingDelayMessage, row.sent);
        EXPECT_EQ(root.getTotalProcessingDelay(), row.kept) << row.sent;
    }
    // Message 2 and unknown ids change nothing.
    root.processMessage(TamsoDocumentNode::crashAudioThreadMessage, nullptr);
    sendInt(root, 77, 5);
    // The last row (-5) left the delay at 0, so 0 is what two messages without effect on it must
    // leave behind.
    EXPECT_EQ(root.getTotalProcessingDelay(), 0);
    // This message ends in a value outside the root, read with an atomic load, so the check goes
    // to the global and not to a getter of the node.
    sendInt(root, TamsoDocumentNode::launchQuantizationMessage, 6);
    EXPECT_EQ(currentLaunchQuantization.load(), 6);
}

// A node of a hardware destination, owned by the test once it left the root.
// A stereo hardware output.
struct Destination {
    SmartPtr<EngineHardwareAudioDestination> object = stereo(
        test::makeObject<EngineHardwareAudioDestination>(test::coreModule().engineHardwareAudioDestinationClass.get()));
    // Built from `object`, so it has to stay declared after it: members are initialised in the
    // order of their declaration. The tests take the node back with takeNode() and delete it
    // themselves, once the root no longer lists it.
    EngineHardwareAudioDestinationNode* node = object->createNode<EngineHardwareAudioDestinationNode>();

    // Static so that the initialiser of `object` can call it. It sets the bus type there because
    // the next member's initialiser already creates the node from this object.
    static SmartPtr<EngineHardwareAudioDestination> stereo(SmartPtr<EngineHardwareAudioDestination> object)
    {
        object->setAudioBusType(AudioBusType::stereo);
        return object;
    }
};

// A constant stereo signal offered to routing; `feed` lists it in a
// destination as the model's insert would.
struct Constant {
    // The buffer holds 64 frames in two channels, which matches the 64-frame projects that use it.
    // It is filled once and keeps its value over several chunks.
    explicit Constant(float value) : outport(64, 2), node(nullptr)
    {
        test::fill(*outport.getBuffer(), value);
        node.setSourceOutport(&outport);
        // Set by hand because this node is not added to a root; a child gets the flag from
        // addChildNode.
        node.active = true;
    }
    // The index argument is the present number of sources, so the new one goes to the end of the
    // list. The destination is given a plain pointer to `node`, so this object must stay alive
    // while the destination can still be processed with it.
    void feed(DestinationIoBusNode& destination)
    {
        engine::ArgumentsToNode arguments;
        arguments.addInt(int32_t(destination.getSourceCount()));
        arguments.addSenderPointer(&node);
        destination.processMessage(DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
    }
    // Declared before `node`, which points to it: the outport is built first and destroyed last.
    // Copying the struct would leave the copy's node pointing at the outport of the original.
    engine::AudioOutport outport;
    SelectableAudioSourceNode node;
};

// Removal takes the node out of the list but neither deactivates nor deletes it. The flag can
// therefore still be read afterwards, and the test has to delete the node itself.
TEST(TamsoDocumentNode, ActivatesAnAddedChildFirstAndLeavesARemovedOneAlone)
{
    Project project;
    TamsoDocumentNode& root = project.root();
    Destination destination;
    root.addChildNode(TamsoDocument::hardwareAudioDestinationKind, destination.node, 0);
    EXPECT_TRUE(destination.node->active);
    ASSERT_EQ(root.hardwareAudioDestinations.size(), 1u);
    root.removeChildNode(TamsoDocument::hardwareAudioDestinationKind, destination.node, 0);
    EXPECT_TRUE(root.hardwareAudioDestinations.empty());
    EXPECT_TRUE(destination.node->active);
    // takeNode() hands the node over to the caller. Deleting it before the removal above would
    // leave a dangling pointer in the root's list.
    delete destination.object->takeNode();
}

// The arrangement's cue markers of the track group.
CueMarkerTimeline& arrangementCues(TamsoDocument& document)
{
    return *document.getTrackGroup()->getMasterArrangement()->getCueMarkerTimeline();
}

TEST(TamsoDocumentNode, TheTransportPlaysTheLoopOfTheArrangementsCueMarkersAsTheModelChangesIt)
{
    // Beat times in the context are fixed point with 32 fractional bits, so one beat is 2^32. A
    // region at beat 1.0 that lasts 4.0 beats has to show up as BEAT to 5 * BEAT.
    constexpr int64_t BEAT = int64_t(1) << 32;
    Project project(64, 8, [](TamsoDocument& document) {
        arrangementCues(document).getLoopRegion()->setTime(1.0);
        arrangementCues(document).getLoopRegion()->setDuration(4.0);
        arrangementCues(document).setIsLoopEnabled(true);
    });
    TamsoDocumentNode& root = project.root();
    ASSERT_NE(root.cueMarkerTimelineNode, nullptr);
    // The root has to hold the very node that belongs to the model's timeline, otherwise later
    // edits of the model would go to one node while the transport reads another.
    EXPECT_EQ(root.cueMarkerTimelineNode, arrangementCues(*project.document).getNode());
    project.chunk();
    // A reference into the root, so the expectations after the second chunk read the updated
    // values without fetching the context again.
    const engine::Context& context = root.getMainContext();
    EXPECT_TRUE(context.loopEnabled);
    EXPECT_EQ(context.loopStart, BEAT);
    EXPECT_EQ(context.loopEnd, 5 * BEAT);

    project.edit([&] {
        arrangementCues(*project.document).getLoopRegion()->setTime(2.0);
        arrangementCues(*project.document).getLoopRegion()->setDuration(0.5);
        arrangementCues(*project.document).setIsLoopEnabled(false);
    });
    project.chunk();
    // Switching the loop off does not freeze its bounds: they still follow the model, here to beat
    // 2 and to 2 + 0.5 beats, written as 2 * BEAT + BEAT / 2 to stay in integers.
    EXPECT_FALSE(context.loopEnabled);
    EXPECT_EQ(context.loopStart, 2 * BEAT);
    EXPECT_EQ(context.loopEnd, 2 * BEAT + BEAT / 2);
}

// Each stop ends its process, so adding and removing need a block of their own. The project is
// built inside the statement and so belongs to the process that dies. The two paths stop with
// different messages, which tells them apart.
TEST(TamsoDocumentNodeDeathTest, StopsOnChildKindsItDoesNotKnow)
{
    // In this style GoogleTest starts the test binary anew for the dying statement instead of
    // carrying on in a bare fork, which matters as soon as the process runs several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QUONTA_EXPECT_FATAL_STOP(
        {
            Project project;
            Destination destination;
            project.root().addChildNode(9, destination.node, 0);
        },
        "Illegal state: Unknown track type");
    QUONTA_EXPECT_FATAL_STOP(
        {
            Project project;
            Destination destination;
            project.root().removeChildNode(9, destination.node, 0);
        },
        "Illegal state: verboten");
}

// Records the controller events it is handed.
class RecordingMappings : public HardwareControllerMappingsNode {
public:
    using HardwareControllerMappingsNode::HardwareControllerMappingsNode;
    // Replaces the base class's handling, so an event is noted and nothing is mapped to a control.
    // The two vectors grow together: entry i of both belongs to the same event.
    void applyEvent(const HardwareControllerEvent& event, const engine::Context*, int64_t position) override
    {
        controls.push_back(event.control);
        positions.push_back(position);
    }
    std::vector<int64_t> controls;
    std::vector<int64_t> positions;
};

// Its one purpose is to make createNode in the test below produce the recording node instead of
// the usual one.
class MappingsObject : public HardwareControllerMappings {
public:
    EngineObjectNode* instantiateNode() override { return new RecordingMappings(this); }
};

// The events carry their index as control number, so the check of `controls` proves both that none
// is lost and that their order survives being handed out in several passes.
TEST(TamsoDocumentNode, DispatchesDueControllerEventsInPassesAndKeepsLateOnes)
{
    Project project(64);
    TamsoDocumentNode& root = project.root();
    SmartPtr<MappingsObject> object(new MappingsObject());
    // The object comes from plain `new` and not from the fixture's makeObject, so its
    // relationships are set up here, before a node is made from it.
    object->initRelationships();
    auto* mappings = object->createNode<RecordingMappings>();
    // The same number as event.controller below; the events have to match this node to be handed
    // to it.
    mappings->controllerId = 7;
    root.addChildNode(TamsoDocument::hardwareControllerKind, mappings, 0);

    const int64_t blockTime = 10'000'000'000;
    HardwareControllerEvent event;
    event.controller = 7;
    // 40 due: stamped well before the block (position 0), the last 32 frames
    // before it (position 32: a block's latency later); then one stamped at
    // the block start, which lands a whole block later.
    for (int i = 0; i < 40; ++i) {
        event.control = i;
        // Times are in nanoseconds. 32 frames at 48 kHz last 666,667 ns, and a block of 64 frames
        // is added as latency, so event 39 lands at frame -32 + 64 = 32. The others are a full
        // second old and would fall far before the block.
        event.time = i == 39 ? blockTime - 666'667 : blockTime - 1'000'000'000;
        ASSERT_TRUE(root.getHardwareEventQueue().tryPush(event));
    }
    event.control = 40;
    event.time = blockTime;
    ASSERT_TRUE(root.getHardwareEventQueue().tryPush(event));

    project.chunk(blockTime);
    ASSERT_EQ(mappings->controls.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(mappings->controls[i], i);
    }
    // Events older than the latency are pulled up to the start of the block instead of getting a
    // negative position.
    EXPECT_EQ(mappings->positions.front(), 0);
    // Positions count in 1/256 of a frame, so frame 32 is 8192.
    EXPECT_EQ(mappings->positions.back(), 32 * 256);
    // Stamped at the block's start, event 40 would land at frame 64, one past the last frame (63).
    // It has to stay at the head of the queue, neither dropped nor moved into this block.
    ASSERT_NE(root.getHardwareEventQueue().peek(), nullptr);
    EXPECT_EQ(root.getHardwareEventQueue().peek()->control, 40);

    // A block later it is due.
    project.chunk(blockTime + 1'333'333);
    EXPECT_EQ(mappings->controls.size(), 41u);
    EXPECT_EQ(root.getHardwareEventQueue().peek(), nullptr);
    // First out of the root's list, then deleted: the root keeps a plain pointer.
    root.removeChildNode(TamsoDocument::hardwareControllerKind, mappings, 0);
    delete object->takeNode();
}

// Outputs a and b share channel 3 and have to be summed, while c has channel 4 to itself. The
// values are powers of two or sums of them, so 0.25 + 0.5 is exactly 0.75 in float and can be
// compared with EXPECT_EQ.
TEST(TamsoDocumentNode, SumsSharedDeviceChannelsAndWritesLoneOnesDirectly)
{
    Project project(64, 8);
    TamsoDocumentNode& root = project.root();
    Destination a, b, c;
    Constant quarter(0.25f), half(0.5f), eighth(0.125f);
    const struct {
        Destination* destination;
        int32_t channel;
        Constant* signal;
    } rows[] = {{&a, 3, &quarter}, {&b, 3, &half}, {&c, 4, &eighth}};
    for (const auto& row : rows) {
        row.destination->node->enabled = true;
        row.destination->node->channelIndices = {row.channel};
        row.signal->feed(*row.destination->node);
        // The index is the list's present size, so each destination is appended.
        root.addChildNode(TamsoDocument::hardwareAudioDestinationKind, row.destination->node,
                          root.hardwareAudioDestinations.size());
    }
    // The second block shows that the sum starts from silence each time: a mix buffer that kept
    // its content would give 1.5 instead of 0.75.
    for (int block = 0; block < 2; ++block) {
        project.device->writes.clear();
        project.chunk();
        ASSERT_EQ(project.device->writes.size(), 2u);
        // The order of the writes is part of the check: the lone channel goes out first, the
        // summed one after it, although c was added last.
        const test::DeviceWrite& direct = project.device->writes[0];
        EXPECT_EQ(direct.channels, std::vector<int32_t>{4});
        EXPECT_EQ(direct.samples[0].back(), 0.125f);
        const test::DeviceWrite& summed = project.device->writes[1];
        EXPECT_EQ(summed.channels, std::vector<int32_t>{3});
        EXPECT_EQ(summed.samples[0].front(), 0.75f);
        EXPECT_EQ(summed.samples[0].back(), 0.75f);
    }
    // Taken out in the reverse order of adding, so the index size() - 1 is the place of the node
    // being removed.
    for (Destination* destination : {&c, &b, &a}) {
        root.removeChildNode(TamsoDocument::hardwareAudioDestinationKind, destination->node,
                             root.hardwareAudioDestinations.size() - 1);
        delete destination->object->takeNode();
    }
}

// While the device's output is suppressed the chunks run on and nothing
// reaches the device, neither a lone channel nor a summed one; the next
// chunk after it is lifted writes both again.
TEST(TamsoDocumentNode, WritesNothingToTheDeviceWhileItsOutputIsSuppressed)
{
    Project project(64, 8);
    TamsoDocumentNode& root = project.root();
    Destination a, b, c;
    Constant first(0.25f), second(0.5f), third(0.125f);
    const struct {
        Destination* destination;
        int32_t channel;
        Constant* signal;
    } rows[] = {{&a, 2, &first}, {&b, 2, &second}, {&c, 5, &third}};
    for (const auto& row : rows) {
        row.destination->node->enabled = true;
        row.destination->node->channelIndices = {row.channel};
        row.signal->feed(*row.destination->node);
        root.addChildNode(TamsoDocument::hardwareAudioDestinationKind, row.destination->node,
                          root.hardwareAudioDestinations.size());
    }
    // Suppressed first, then lifted, to show that the outputs come back without being set up
    // again. Two chunks with two writes each (channel 5 alone, channel 2 summed) make 4; while
    // suppressed the count has to be 0.
    for (const bool suppressed : {true, false}) {
        SCOPED_TRACE(suppressed);
        project.device->setOutputSuppressed(suppressed);
        project.device->writes.clear();
        project.chunk();
        project.chunk();
        EXPECT_EQ(project.device->writes.size(), suppressed ? 0u : 4u);
    }
    for (Destination* destination : {&c, &b, &a}) {
        root.removeChildNode(TamsoDocument::hardwareAudioDestinationKind, destination->node,
                             root.hardwareAudioDestinations.size() - 1);
        delete destination->object->takeNode();
    }
}

// The output has its own signal of 0.2 and the root's cue destination one of 0.6. As the rows
// show, the mix fades from the output's own signal to the cue, and the level scales the cue.
TEST(TamsoDocumentNode, MixesTheCueIntoCueCapableOutputs)
{
    Project project(64, 8);
    TamsoDocumentNode& root = project.root();
    ASSERT_NE(root.cueMixNode, nullptr);
    ASSERT_NE(root.cueLevelNode, nullptr);
    ASSERT_NE(root.cueDestinationNode, nullptr);
    Destination output;
    output.node->enabled = true;
    // The cue is mixed into destinations that carry this flag; the rows with a mix above 0 depend
    // on it.
    output.node->cueCapable = true;
    output.node->channelIndices = {0, 1};
    Constant own(0.2f), cue(0.6f);
    own.feed(*output.node);
    root.addChildNode(TamsoDocument::hardwareAudioDestinationKind, output.node, 0);
    cue.feed(*root.cueDestinationNode);
    // The fixture's value types leave both ends at 0; these values span 0..1.
    for (DecimalValueAtomNode* node : {root.cueMixNode, root.cueLevelNode}) {
        node->min = 0;
        node->max = 1;
    }

    const struct {
        float mix;
        float level;
        // Mix 0 gives the own 0.2 alone. In the middle both signals get a gain of 0.625, not 0.5:
        // (0.2 + 0.6) * 0.625 = 0.5. At mix 1 the cue is left alone and halved by its level: 0.6 *
        // 0.5 = 0.3.
        float expected;
    } rows[] = {{0.0f, 1.0f, 0.2f}, {0.5f, 1.0f, (0.2f + 0.6f) * 0.625f}, {1.0f, 0.5f, 0.3f}};
    for (const auto& row : rows) {
        // Set directly on the nodes, without going through user input, so the next chunk already
        // computes with them.
        root.cueMixNode->setValue(row.mix);
        root.cueLevelNode->setValue(row.level);
        project.device->writes.clear();
        project.chunk();
        ASSERT_EQ(project.device->writes.size(), 1u);
        const test::DeviceWrite& write = project.device->writes[0];
        EXPECT_EQ(write.channels, (std::vector<int32_t>{0, 1}));
        for (const auto& channel : write.samples) {
            // First and last frame are both compared: a new mix holds for the whole chunk, with no
            // ramp from the previous row's value. The tolerance is needed because 0.2 and 0.6 have
            // no exact float value.
            EXPECT_NEAR(channel.front(), row.expected, 1e-6) << row.mix;
            EXPECT_NEAR(channel.back(), row.expected, 1e-6) << row.mix;
        }
    }
    // Without cue sources the destination writes its own signal.
    root.cueDestinationNode->processMessage(DestinationIoBusNode::CLEAR_SOURCES_MESSAGE, nullptr);
    // Mix 1 and level 0.5 are still set from the last row, so 0.2 can come out only if the mix is
    // skipped altogether when there are no cue sources. Clearing the list also drops the pointer
    // to `cue`, which is destroyed before the project is.
    project.device->writes.clear();
    project.chunk();
    EXPECT_NEAR(project.device->writes.at(0).samples[0].front(), 0.2f, 1e-6);
    root.removeChildNode(TamsoDocument::hardwareAudioDestinationKind, output.node, 0);
    delete output.object->takeNode();
}

// The load clock: every chunk starts 10 ms after the previous one and takes
// `busy` microseconds.
struct LoadClock {
    // Static members, because the root takes its clock as a plain function pointer that cannot
    // carry state. The values also outlast a single test.
    static inline int64_t start = 1'000'000'000;
    static inline int64_t busy = 0;
    static inline int64_t interval = 10'000'000;
    static inline bool atStart = true;
    // Answers alternate between the start and the end of a chunk, so this relies on the root
    // asking exactly twice per chunk. One extra or missing call would swap the two from then on.
    static int64_t now()
    {
        if (atStart) {
            atStart = false;
            return start;
        }
        atStart = true;
        const int64_t end = start + busy * 1000;
        // The next start is counted from this chunk's start, not from its end, so a long `busy`
        // does not disturb the spacing that the jitter is measured from.
        start += interval;
        return end;
    }
};

TEST(TamsoDocumentNode, AveragesTheLoadOfSixteenChunksAndMeasuresJitter)
{
    // 480-frame chunks last 10 ms at 48 kHz.
    Project project(480);
    TamsoDocumentNode& root = project.root();
    root.clock = &LoadClock::now;
    uint8_t status[64] = {};
    // The record points at an array on this function's stack and has to be detached again before
    // the function returns.
    root.sharedMemoryHelperNode->record = {status, sizeof status};
    LoadClock::busy = 0;
    for (int i = 0; i < 15; ++i) {
        project.chunk();
    }
    LoadClock::busy = 16000;
    project.chunk();
    // Fifteen chunks with load 0 and one that takes 16 ms of its 10 ms (load 1.6) average to 1.6 /
    // 16 = 0.1. A shorter or longer window would give another figure.
    EXPECT_FLOAT_EQ(root.getAverageLoad(), 0.1f);
    EXPECT_FLOAT_EQ(float(project.engine->processingLoad), 0.1f);
    // Chunk starts were evenly 10 ms apart, and the 16 ms one does not count against that: jitter
    // depends on starts, not on durations.
    EXPECT_EQ(root.getJitter(), 0.0f);

    // One start 5 ms late: the longest interval is 1.5 times the shortest.
    LoadClock::busy = 0;
    // The coming interval becomes 15 ms against the usual 10 ms. The jitter is the ratio less one:
    // 15 / 10 - 1 = 0.5.
    LoadClock::start += 5'000'000;
    project.chunk();
    EXPECT_FLOAT_EQ(root.getJitter(), 0.5f);

    // The status block carries them on the next chunk that raises the flag.
    do {
        project.chunk();
    } while (!project.engine->_context->uiUpdateDue);
    float load = -1, jitter = -1;
    int32_t overload = -1;
    // The block starts with the load as a float at byte 0, the overload flag as an int32 at byte 4
    // and the jitter as a float at byte 8. memcpy reads them without assuming that the byte array
    // is aligned for them.
    std::memcpy(&load, status, 4);
    std::memcpy(&overload, status + 4, 4);
    std::memcpy(&jitter, status + 8, 4);
    EXPECT_FLOAT_EQ(load, root.getAverageLoad());
    EXPECT_EQ(overload, 0);
    EXPECT_FLOAT_EQ(jitter, 0.5f);
    project.engine->reportOverload();
    do {
        project.chunk();
    } while (!project.engine->_context->uiUpdateDue);
    std::memcpy(&overload, status + 4, 4);
    EXPECT_EQ(overload, 1);
    // By the chunk that publishes the overload, the hold has gone down by one step, so the flag
    // stays visible for later status updates too.
    EXPECT_EQ(root.getOverloadHoldCounter(), TamsoDocumentNode::OVERLOAD_HOLD_CHUNKS - 1);
    // The record and the clock are put back before `status` goes out of scope, while the project
    // still exists and could use them.
    root.sharedMemoryHelperNode->record = {};
    root.clock = &TamsoDocumentNode::defaultClock;
}

// Events a full buffer dropped on the audio thread reach the model as one
// line per status update that saw new ones.
TEST(TamsoDocumentNode, ReportsEventsDroppedByFullBuffersOnceAStatusUpdate)
{
    Project project(480);
    // Runs chunks up to the next status update, then lets the model side work off what the nodes
    // sent. Output is captured around that second step alone, so the returned text is what the
    // model printed for this update.
    auto uiUpdate = [&] {
        do {
            project.chunk();
        } while (!project.engine->_context->uiUpdateDue);
        ::testing::internal::CaptureStdout();
        project.nodeManager().processNodeToComponentQueue();
        return ::testing::internal::GetCapturedStdout();
    };
    // The drop count belongs to the process, not to the project, so earlier tests may have raised
    // it. The first update takes up such leftovers; the second then has to be silent.
    uiUpdate();
    EXPECT_EQ(uiUpdate(), "");
    std::unique_ptr<engine::EventBufferBase> full(engine::EventBufferBase::create(11, 16));
    // Three appends more than the largest capacity, so the buffer has to drop events. It is
    // connected to no node: the report comes from the shared count.
    for (uint32_t i = 0; i < engine::EventBufferBase::kMaxCapacity + 3; ++i) {
        full->append();
    }
    // The line names the running total, not the number of new drops, so it is built from
    // droppedEvents() after the loop. An update that finds the total unchanged prints nothing.
    const std::string line =
        "Event buffers full: " + std::to_string(engine::EventBufferBase::droppedEvents()) + " events dropped so far\n";
    EXPECT_EQ(uiUpdate(), line);
    EXPECT_EQ(uiUpdate(), "");
}

TEST(TamsoDocumentNode, TheStatusBlockCarriesTheMediaFiguresAndTheRecordingQueue)
{
    Project project(480);
    TamsoDocumentNode& root = project.root();
    uint8_t status[64];
    // A pattern other than zero, so that a field the block leaves out does not pass for a real 0
    // further down.
    std::memset(status, 0xEE, sizeof status);
    root.sharedMemoryHelperNode->record = {status, sizeof status};
    do {
        project.chunk();
    } while (!project.engine->_context->uiUpdateDue);
    uint64_t figure = 0, bytes = 0;
    int32_t underrun = -1, pending = -1;
    float fill = -1;
    // The fields follow one another without padding: two 64-bit values at bytes 12 and 20, then
    // 32-bit ones at 28, 32 and 36. Neither 12 nor 20 is a multiple of 8, so the copies also avoid
    // misaligned reads.
    std::memcpy(&figure, status + 12, 8);
    std::memcpy(&bytes, status + 20, 8);
    std::memcpy(&underrun, status + 28, 4);
    std::memcpy(&pending, status + 32, 4);
    std::memcpy(&fill, status + 36, 4);
    EXPECT_EQ(figure, engine::MediaManager::getRecentLoadFigure());
    EXPECT_EQ(bytes, engine::MediaManager::getLoadedBytesTotal());
    // The block carries a plain flag: 1 as long as the holdoff counter is above 0, whatever its
    // value.
    EXPECT_EQ(underrun, engine::MediaManager::getUnderrunHoldoff() > 0 ? 1 : 0);
    // Offline every request runs at once: no primer waits.
    EXPECT_EQ(pending, 0);
    EXPECT_FLOAT_EQ(fill, SampleBackgroundWriter::queueFill());
    EXPECT_GE(fill, 0.0f);
    root.sharedMemoryHelperNode->record = {};
}

// A record of 48 bytes must stay untouched as a whole rather than be filled in part; 56 bytes are
// enough. The pattern 0xAB makes any write visible.
TEST(TamsoDocumentNode, WritesNoStatusBlockIntoARecordTooSmallOrWhileOffline)
{
    Project project(480);
    TamsoDocumentNode& root = project.root();
    uint8_t status[56];
    std::memset(status, 0xAB, sizeof status);
    root.sharedMemoryHelperNode->record = {status, 48};
    project.chunk();
    EXPECT_EQ(status[0], 0xAB);

    root.sharedMemoryHelperNode->record = {status, 56};
    Destination output;
    output.node->enabled = true;
    output.node->channelIndices = {0, 1};
    root.addChildNode(TamsoDocument::hardwareAudioDestinationKind, output.node, 0);
    project.engine->pauseRealtimeProcessing(false);
    project.device->writes.clear();
    // Four chunks, because the status flag comes up on every other one: the offline run certainly
    // contains chunks in which a block would be due.
    for (int i = 0; i < 4; ++i) {
        project.chunk();
    }
    EXPECT_EQ(status[0], 0xAB);
    EXPECT_TRUE(project.device->writes.empty());
    project.engine->resumeRealtimeProcessing(false);
    // 480-frame chunks raise the flag on every other chunk.
    project.chunk();
    project.chunk();
    // The last of the 56 bytes has changed, so the block reaches right to the end of the record.
    // The output has no source at all and still its channels are written once real time is back.
    EXPECT_NE(status[55], 0xAB);
    EXPECT_FALSE(project.device->writes.empty());
    root.sharedMemoryHelperNode->record = {};
    root.removeChildNode(TamsoDocument::hardwareAudioDestinationKind, output.node, 0);
    delete output.object->takeNode();
}

TEST(TamsoDocumentNode, OfflineChunksLeaveNoClockOrTimeCodeOfTheLastRealTimeChunkInTheOutports)
{
    Project project(480);
    TamsoDocumentNode& root = project.root();
    // Made without a model object, so nobody else owns it: it is deleted at the end, after its
    // removal from the root.
    auto* master = new MidiClockMasterComponentNode(nullptr);
    root.addChildNode(TamsoDocument::midiClockMasterComponentKind, master, 0);
    MidiTimecodeComponentNode timecode(nullptr);
    // Put in place by hand and pointing at a local object, so it is reset to null below before
    // that object goes out of scope.
    root.midiTimecodeNode = &timecode;
    engine::NoteEvent clock{};
    clock.type = engine::NoteEvent::midiMessage;
    // 0xF8 is the MIDI timing clock message. One is placed in each outport to play the part of
    // what the last real-time chunk left there.
    clock.noteId = 0xF8;
    master->outport.getBuffer()->append(clock);
    timecode.outport.getBuffer()->append(clock);

    project.engine->pauseRealtimeProcessing(false);
    // One offline chunk has to empty both buffers although it produces no clock itself; otherwise
    // the old messages would be read again chunk after chunk.
    project.chunk();
    EXPECT_EQ(master->outport.getBuffer()->count, 0u);
    EXPECT_EQ(timecode.outport.getBuffer()->count, 0u);
    project.engine->resumeRealtimeProcessing(false);
    root.midiTimecodeNode = nullptr;
    root.removeChildNode(TamsoDocument::midiClockMasterComponentKind, master, 0);
    delete master;
}

// Counts the calls the root makes on a slot's atom.
class CountingAtom : public ValueAtomUserInput {
public:
    // Only counts. The calls therefore show how often the root turns to an atom, independent of
    // any value handling.
    void applyUserInputEvents() override { ++applied; }
    void releaseUserInputBuffer() override { ++released; }
    int applied = 0;
    int released = 0;
};

TEST(TamsoDocumentNode, ReusesUserInputChunksAndAppliesEverySlotOnce)
{
    Project project;
    TamsoDocumentNode& root = project.root();
    CountingAtom atoms[33];
    // Slots for 33 more float atoms, handed over with the next batch.
    std::vector<UserInputSlotClaim> claims(33, UserInputSlotClaim(UserInputKind::floatValues));
    // The claims take effect in two steps: the commit hands the slots over and the following chunk
    // takes them in. The number of slot chunks is therefore read after both.
    project.commit();
    project.chunk();
    const std::size_t chunks = root.getFloatUserInput().chunks.size();
    ASSERT_GE(chunks, 2u);
    for (int round = 0; round < 2; ++round) {
        // The second slot of atom 0 is taken twice in the chunk.
        for (CountingAtom& atom : atoms) {
            ASSERT_NE(root.queueUserInputFloatEvent(&atom), nullptr);
        }
        project.chunk();
        // A processed chunk sets the count back to 0 but keeps the slot chunks, so the second
        // round fills the same ones and their number stays as it was.
        EXPECT_EQ(root.getFloatUserInput().count, 0);
    }
    EXPECT_EQ(root.getFloatUserInput().chunks.size(), chunks);
    for (const CountingAtom& atom : atoms) {
        // One call per round and atom for applying, and one for releasing the buffer.
        EXPECT_EQ(atom.applied, 2);
        EXPECT_EQ(atom.released, 2);
    }
    // A chunk without user input calls nobody.
    project.chunk();
    EXPECT_EQ(atoms[0].applied, 2);

    // Two slots for one atom in one chunk: both applied, in order.
    root.queueUserInputFloatEvent(&atoms[0]);
    root.queueUserInputFloatEvent(&atoms[0]);
    project.chunk();
    EXPECT_EQ(atoms[0].applied, 4);
}

// More atoms of one kind take input in one chunk than a chunk of slots holds.
TEST(TamsoDocumentNode, HandsOverASlotForEveryAtomBeforeItTakesInputAndDropsInputPastThem)
{
    Project project;
    TamsoDocumentNode& root = project.root();
    // Five atoms more than six chunks can hold, so at least seven chunks of slots are needed and
    // the last of them is only partly claimed by these atoms.
    constexpr int ATOMS = 6 * int(TamsoDocumentNode::USER_INPUT_SLOTS_PER_CHUNK) + 5;
    std::vector<std::unique_ptr<DecimalValueAtomNode>> atoms;
    for (int i = 0; i < ATOMS; ++i) {
        atoms.push_back(std::make_unique<DecimalValueAtomNode>(nullptr, 0.0));
    }
    // The model thread makes the slots; taking them in moves pointers only
    // (the list's vector outgrows the room it was made with here).
    EXPECT_EQ(tmo::test::runEngineCycleCountingAudioAllocations(project.nodeManager()), 0u);
    // Slots come in whole chunks, so there can be more of them than atoms. The overflow part below
    // has to fill this full number, not ATOMS.
    const std::size_t slots = root.getFloatUserInput().chunks.size() * TamsoDocumentNode::USER_INPUT_SLOTS_PER_CHUNK;
    ASSERT_GE(slots, std::size_t(ATOMS));

    const uint64_t droppedBefore = engine::EventBufferBase::droppedEvents();
    // Division by 128 is exact in float, so the values can be compared with EXPECT_EQ. They start
    // at 1/128 and not at 0, so an atom that received nothing stands out from its initial 0.
    const auto valueOf = [](int i) { return float(i + 1) / 128; };
    // Queueing runs on a thread of its own, so the count covers just these calls and has to be 0.
    EXPECT_EQ(tmo::test::allocationsOnAThreadOfItsOwn([&] {
                  for (int i = 0; i < ATOMS; ++i) {
                      atoms[std::size_t(i)]->queueUserValue(root, valueOf(i), 0);
                  }
              }),
              0u);
    project.chunk();
    for (int i = 0; i < ATOMS; ++i) {
        EXPECT_EQ(atoms[std::size_t(i)]->getValue(), valueOf(i)) << i;
    }
    EXPECT_EQ(engine::EventBufferBase::droppedEvents(), droppedBefore);

    // Past every slot handed over the input is dropped and counted: nothing
    // is made for it on the audio thread.
    CountingAtom extra;
    std::size_t taken = 0;
    bool lastDropped = false;
    EXPECT_EQ(tmo::test::allocationsOnAThreadOfItsOwn([&] {
                  // After the chunk above the slots are free again. One atom may take them all,
                  // although it claimed none: they are a common pool, not reserved per atom.
                  for (std::size_t i = 0; i < slots; ++i) {
                      taken += root.queueUserInputFloatEvent(&extra) != nullptr ? 1 : 0;
                  }
                  lastDropped = root.queueUserInputFloatEvent(&extra) == nullptr;
              }),
              0u);
    EXPECT_EQ(taken, slots);
    EXPECT_TRUE(lastDropped);
    // Exactly one input was refused, so the count rises by one. It is the same count that events
    // dropped by full buffers go into.
    EXPECT_EQ(engine::EventBufferBase::droppedEvents(), droppedBefore + 1);
    project.chunk();
    // Each slot taken leads to one call, and the refused input leads to none.
    EXPECT_EQ(extra.applied, int(slots));
}

TEST(TamsoDocumentNode, AppliesAValueSetByHandBeforeTheChunkUsesIt)
{
    Project project;
    TamsoDocumentNode& root = project.root();
    ASSERT_NE(root.cueMixNode, nullptr);
    // The fixture leaves the range at 0..0, so the upper end is opened before values are set.
    root.cueMixNode->max = 1;
    root.cueMixNode->setValue(0.0f);
    root.cueMixNode->queueUserValue(root, 0.25f, 0);
    root.cueMixNode->queueUserValue(root, 0.25f, 3);
    root.cueMixNode->queueUserValue(root, 0.75f, 9);
    project.chunk();
    EXPECT_EQ(root.cueMixNode->getValue(), 0.75f);
    // Three values were queued but two count as applied: the second 0.25 changes nothing.
    EXPECT_EQ(root.cueMixNode->getAppliedUserValueCount(), 2u);
    // The last value already holds at the first sample, although it was queued with 9 and not 0:
    // the chunk computes with the final value from its start.
    EXPECT_EQ(root.cueMixNode->getOutputBuffer().samples()[0], 0.75f);
}

TEST(TamsoDocumentNode, MergesTheIncludedActiveNoteInputsIntoTheOmniSourceInTimeOrder)
{
    // More inputs than the merge takes at once; input i plays key i at frame
    // 63 - i % 64, so later inputs play earlier.
    constexpr int32_t INPUTS = 70;
    constexpr int64_t BLOCK_TIME = 10'000'000'000;
    std::vector<SmartPtr<ControlScriptNoteSource>> inputs;
    Project project(64, 8, [&](TamsoDocument& document) {
        for (int32_t i = 0; i < INPUTS; ++i) {
            // The SmartPtr stays in `inputs` so that the test can reach the objects' nodes later.
            // The id stored next ties source i to the ring and the gather bit with the same
            // number.
            inputs.push_back(test::makeObject<ControlScriptNoteSource>(test::coreModule().controlScriptNoteSourceClass.get()));
            modrix::core::ModelObject* object = inputs.back().get();
            tmo::test::member<modrix::core::Int32AttributeDefinition>(object, "control_surface_note_input_id")
                ->storeValue(object, i);
            document.insertIntoControlScriptNoteSources(inputs.back().get(), uint64_t(i));
        }
    });
    for (int32_t i = 0; i < INPUTS; ++i) {
        const int64_t frame = 63 - i % 64;
        // The extra nanosecond makes up for the integer division. Frame 1 begins at 20833.33 ns;
        // cut to 20833 it would count as frame 0, while 20834 falls into frame 1. The message
        // packs the status in the low byte (0x90, note on), then the key, then velocity 100.
        MidiSystem::noteInputRings[i].push(BLOCK_TIME + frame * 1'000'000'000 / 48000 + 1, 0x90 | uint32_t(i) << 8 | 100 << 16,
                                           "test", uint32_t(i));
        // Input 1 is not active; input 2 is left out of the omni source.
        if (i != 1) {
            // One bit per input in 64-bit words: input 69 is bit 5 of word 1. Input 1 has its note
            // in the ring like the others but lacks this bit.
            noteInputGatherBits[i / 64].fetch_or(uint64_t(1) << (i % 64));
        }
    }
    auto* excluded = static_cast<ControlScriptNoteSourceNode*>(inputs[2]->getNode());
    engine::ArgumentsToNode no;
    no.addBool(false);
    excluded->processMessage(ControlScriptNoteSourceNode::INCLUDE_IN_ALL_INPUTS_MESSAGE, &no);

    project.chunk(BLOCK_TIME);
    // The words are global, so they are cleared at once; otherwise these inputs would still count
    // as active in later tests.
    for (auto& word : noteInputGatherBits) {
        word.store(0);
    }
    const engine::EventBufferBase& omni =
        static_cast<OmniNoteSourceNode*>(project.document->getMIDIOMNISource()->getNode())->getEventBuffer();
    // 70 inputs less the inactive one and the excluded one leave 68 notes.
    ASSERT_EQ(omni.count, INPUTS - 2);
    std::vector<int32_t> keys;
    for (uint32_t e = 0; e < omni.count; ++e) {
        keys.push_back(omni.event<engine::NoteEvent>(e).key);
        if (e > 0) {
            EXPECT_LE(omni.timeAt(e - 1), omni.timeAt(e)) << e;
        }
    }
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 1), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 2), 0);
    // Equal times keep the inputs' order: input 0 (frame 63) after input 64 (frame 63).
    EXPECT_EQ(std::vector<int32_t>(keys.end() - 2, keys.end()), (std::vector<int32_t>{0, 64}));
}

// The master's lane of the transport's time signature plays before the
// signature's chunk step: a change lands in the chunk, and at the frame, in
// which the playhead reaches its point, and a relocation while stopped takes
// the lane's value there at once.
TEST(TamsoDocumentNode, TheMastersTimeSignatureLaneChangesTheSignatureInTheChunkThatReachesIt)
{
    constexpr int64_t BEAT = int64_t(1) << 32;
    // The numerator sits from bit 26 up and the denominator as a power of two from bit 4 up: 3/4
    // is packed(3, 2), since 2^2 = 4.
    auto packed = [](uint32_t numerator, uint32_t exponent) { return (numerator << 26) | (exponent << 4) | 4u; };
    Project project(512, 8, [&](TamsoDocument& document) {
        uint32_t ids = 200000;
        std::vector<SmartPtr<modrix::core::ModelObject>> points;
        // 4/4 from bar 0, 3/4 from bar 1 (beat 4), 4/4 from bar 2 (beat 7).
        for (const auto& [beat, signature, bar] :
             {std::tuple{0.0, packed(4, 2), 0}, {4.0, packed(3, 2), 1}, {7.0, packed(4, 2), 2}}) {
            auto point = tmo::test::makeObject(tmo::test::schemaClass("time_signature_event"), ids);
            // Time, value and bar number have to agree with each other: one bar of 4/4 moves the
            // next point to beat 4, one bar of 3/4 the next to 4 + 3 = 7.
            tmo::test::member<modrix::core::DoubleAttributeDefinition>(point.get(), "time")->storeValue(point.get(), beat);
            tmo::test::member<modrix::core::Int32AttributeDefinition>(point.get(), "value")
                ->storeValue(point.get(), int32_t(signature));
            tmo::test::member<modrix::core::Int32AttributeDefinition>(point.get(), "measure")->storeValue(point.get(), bar);
            points.push_back(point);
        }
        auto lane = tmo::test::makeWithRequiredTargets(tmo::test::schemaClass("permanent_automation_lane"), ids);
        // This link decides which value the lane plays; the timeline attached next holds the
        // points. The lane is completed before it is stored in the master track.
        tmo::test::attachTarget(lane.get(), "value_atom", document.getTransport()->getTimeSignature());
        tmo::test::attachTarget(lane.get(), "arrangement_track_automation_timeline",
                                tmo::test::makeLane(tmo::test::schemaClass("arrangement_automation_timeline"),
                                                    tmo::test::schemaClass("time_signature_timeline"), ids, points)
                                    .get());
        tmo::test::storeRelationship(document.getTrackGroup()->getMasterTrack(), "automation_lanes", lane.get());
    });
    TamsoDocumentNode& root = project.root();
    ASSERT_NE(root.transportNode, nullptr);
    TransportNode& transport = *root.transportNode;
    ASSERT_NE(transport.timeSignatureNode, nullptr);
    const engine::Context& context = root.getMainContext();
    auto locate = [&](double beats) {
        engine::ArgumentsToNode arguments;
        // Converts beats to the 32.32 fixed point of the transport, so that 3.95 lies just before
        // the change at beat 4.
        arguments.addInt64(int64_t(beats * double(BEAT)));
        transport.processMessage(TransportNode::startPositionMessage, &arguments);
    };
    // The signature events of the last chunk after the carried one.
    auto changes = [&] {
        std::vector<std::pair<int32_t, uint32_t>> list;
        const engine::EventBufferBase& events = transport.timeSignatureNode->getEvents();
        for (uint32_t i = 0; i < events.count; ++i) {
            const auto& event = events.event<TimeSignatureValueAtomNode::Event>(i);
            // The carried event has a negative time and is left out: it repeats the signature that
            // already held when the chunk began. Shifting by 8 turns 1/256 frames into whole
            // frames.
            if (event.time >= 0) {
                list.emplace_back(event.time >> 8, event.value.timeSignature.signature);
            }
        }
        return list;
    };

    project.chunk();
    locate(3.95);
    transport.readyToStart();
    // Every change: its signature, and whether the playhead reached its point
    // at that frame of that chunk (not before, not a chunk earlier).
    std::vector<std::pair<uint32_t, bool>> played;
    // Ends an eighth of a beat past the second point, so the chunk that contains beat 7 has been
    // played. The bound of 400 keeps a transport that does not move from looping forever.
    for (int chunk = 0; chunk < 400 && context.getBeatTimeAt(0) < 7 * BEAT + BEAT / 8; ++chunk) {
        project.chunk();
        ASSERT_TRUE(context.advancing) << chunk;
        for (const auto& [frame, signature] : changes()) {
            const int64_t point = signature == packed(3, 2) ? 4 * BEAT : 7 * BEAT;
            // The frame has to be the first one at or past the point, so the frame before it must
            // still lie earlier. At frame 0 the previous frame belongs to the last chunk and
            // cannot be asked here.
            const bool reached = context.getBeatTimeAt(frame) >= point &&
                                 (frame == 0 || context.getBeatTimeAt(frame - 1) < point);
            played.emplace_back(signature, reached);
            // The transport's signature per frame has to switch at this very frame: the new one
            // from here, another one just before.
            EXPECT_EQ(transport.timeSignatures[std::size_t(frame)].timeSignature.signature, signature);
            if (frame > 0) {
                EXPECT_NE(transport.timeSignatures[std::size_t(frame - 1)].timeSignature.signature, signature);
            }
        }
    }
    // Exactly two changes in this order. The 4/4 from beat 0 does not appear, as it was already in
    // force at beat 3.95.
    EXPECT_EQ(played, (std::vector<std::pair<uint32_t, bool>>{{packed(3, 2), true}, {packed(4, 2), true}}));

    transport.stopSequence();
    project.chunk();
    // Playback stopped past beat 7 in 4/4, and beat 5 lies in the 3/4 bar. The signature therefore
    // has to change at frame 0 even though the playhead does not advance.
    locate(5.0);
    project.chunk();
    EXPECT_FALSE(context.advancing);
    EXPECT_EQ(changes(), (std::vector<std::pair<int32_t, uint32_t>>{{0, packed(3, 2)}})) << "relocated into 3/4";
    EXPECT_EQ(transport.timeSignatures[0].timeSignature.signature, packed(3, 2));
}

} // namespace
} // namespace tmo::core
