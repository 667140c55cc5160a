// The device graph made from the model: a chain's node with the nodes of its
// playing devices (their member objects keeping the embedded nodes), the
// chain's report reaching the model, a grid's node taking the playing devices
// and their later edits at their index, and the device chain's mixer module
// following the track's mute.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/ProjectFixture.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/processor/BoolExpressionProcessor.h"
#include "engine/processor/EventProcessors.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/device/AuxiliaryDeviceGridNode.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainMeter.h"
#include "tmo/device/DeviceChainMixerModule.h"
#include "tmo/device/DeviceChainMixerModuleNode.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/core/Modulator.h"
#include "tmo/core/ModulatorGrid.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModuleNode.h"
#include "tmo/track/TrackNode.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/NamedObjects.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/sequencer/AutomationLaneNode.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/master/TimeSignatureValueAtom.h"
#include "tmo/master/Transport.h"
#include "tmo/track/TrackGroup.h"
#include "timeline/TimelineFixtures.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using test::Project;

constexpr uint32_t FRAMES = 64;

TamsoCoreModule& module()
{
    tmo::test::engineModel();
    return *TamsoCoreModule::instance;
}

// A chain that keeps what it would send to the user interface.
class ObservedChain : public DeviceChain {
public:
    void eventPlayedOnEngine(float velocity) override { played.push_back(velocity); }
    std::vector<float> played;
};

TEST(DeviceChain, ItsNodeRunsThePlayingDevicesAndItsReportReachesTheModel)
{
    TamsoCoreModule& m = module();
    Project project{int32_t(FRAMES)};
    uint32_t nextId = 100;
    SmartPtr<ObservedChain> chain(new ObservedChain());
    chain->initRelationships();
    SmartPtr<modrix::core::ModelObject> first = tmo::test::makeWithRequiredTargets(m.nativeDeviceClass.get(), nextId);
    SmartPtr<modrix::core::ModelObject> second = tmo::test::makeWithRequiredTargets(m.nativeDeviceClass.get(), nextId);
    tmo::test::storeRelationship(chain.get(), "playback_devices", first.get());
    tmo::test::storeRelationship(chain.get(), "playback_devices", second.get());

    auto* node = chain->createNode<DeviceChainNode>();
    ASSERT_EQ(node->getDeviceCount(), 2u);
    auto* device = static_cast<NativeDevice*>(first.get());
    EXPECT_EQ(node->getDevice(0), device->getNode());
    EXPECT_EQ(node->getDevice(1), static_cast<NativeDevice*>(second.get())->getNode());
    // The device's member objects keep the nodes embedded in the device's node.
    DeviceNode* deviceNode = node->getDevice(0);
    EXPECT_NE(dynamic_cast<NativeDeviceNode*>(deviceNode), nullptr);
    EXPECT_EQ(device->getEnabled()->getNode(), &deviceNode->getEnabledNode());
    EXPECT_EQ(device->getOutputMeter()->getNode(), &deviceNode->getOutputMeter());
    EXPECT_EQ(device->getModulatorGrid()->getNode(), &deviceNode->getModulatorGrid());

    // An empty chain passes its input: no process function, the output is the input.
    SmartPtr<DeviceChain> empty(static_cast<DeviceChain*>(m.deviceChainClass->newInstance()));
    empty->initRelationships();
    auto* emptyNode = empty->createNode<DeviceChainNode>();
    engine::AudioOutport input(FRAMES, 2);
    emptyNode->connectInport(DeviceChainNode::AUDIO_INPORT, &input);
    EXPECT_TRUE(emptyNode->processFunc.isEmpty());
    EXPECT_EQ(static_cast<engine::AudioOutport*>(emptyNode->getOutport(0))->resolveAudio(), input.getBuffer());

    engine::ArgumentsToObject report;
    report.addFloat(0.8f);
    chain->handleNodeMessage(DeviceChainNode::EVENT_PLAYED_REPORT, &report);
    chain->handleNodeMessage(7, &report);
    EXPECT_EQ(chain->played, (std::vector<float>{0.8f}));
    // The nodes are in no graph while the project's runs: the test deletes
    // them (the chain's with its devices').
    delete empty->takeNode();
    delete chain->takeNode();
    EXPECT_EQ(device->getNode(), nullptr);
}

// Counts the watched nodes that went.
class GoneWatcher final : public NodeWatcher {
public:
    void watchedNodeDetached(EngineObjectNode*) noexcept override { ++gone; }
    int gone = 0;
};

// At teardown the graph goes while the model's objects live on: the nodes
// its lists only named (a chain's devices, a track's lanes, and what such a
// node only names in turn, a lane's timeline) go too, once each.
TEST(DeviceChain, TheNodesTheGraphOnlyNamedGoWithTheProject)
{
    TamsoCoreModule& m = module();
    GoneWatcher devices;
    GoneWatcher lanes;
    GoneWatcher timelines;
    {
        NativeDevice* device = nullptr;
        modrix::core::ModelObject* lane = nullptr;
        Project project(64, 8, [&](TamsoDocument& document) {
            uint32_t ids = 300000;
            SmartPtr<modrix::core::ModelObject> made = tmo::test::makeWithRequiredTargets(m.nativeDeviceClass.get(), ids);
            device = static_cast<NativeDevice*>(made.get());
            DeviceChain* chain = document.getTrackGroup()->getMasterTrack()->getDeviceChain();
            chain->insertIntoDevices(device, 0);
            chain->insertIntoPlaybackDevices(device, 0);
            auto automation = tmo::test::makeWithRequiredTargets(tmo::test::schemaClass("permanent_automation_lane"), ids);
            tmo::test::attachTarget(automation.get(), "value_atom", document.getTransport()->getTimeSignature());
            tmo::test::attachTarget(automation.get(), "arrangement_track_automation_timeline",
                                    tmo::test::makeLane(tmo::test::schemaClass("arrangement_automation_timeline"),
                                                        tmo::test::schemaClass("time_signature_timeline"), ids)
                                        .get());
            tmo::test::storeRelationship(document.getTrackGroup()->getMasterTrack(), "automation_lanes",
                                         automation.get());
            lane = automation.get();
        });
        auto* master = dynamic_cast<TrackNode*>(project.document->getTrackGroup()->getMasterTrack()->getNode());
        ASSERT_NE(master, nullptr);
        ASSERT_NE(master->getDeviceChain(), nullptr);
        ASSERT_EQ(master->getDeviceChain()->getDeviceCount(), 1u);
        ASSERT_EQ(master->getDeviceChain()->getDevice(0), device->getNode());
        device->getNode()->addWatcher(&devices);
        auto* laneNode = dynamic_cast<AutomationLaneNode*>(static_cast<EngineObject*>(lane)->getNode());
        ASSERT_NE(laneNode, nullptr);
        laneNode->addWatcher(&lanes);
        ASSERT_NE(laneNode->getTimelineNode(), nullptr);
        laneNode->getTimelineNode()->addWatcher(&timelines);
    }
    EXPECT_EQ(devices.gone, 1) << "the chain's device";
    EXPECT_EQ(lanes.gone, 1) << "the track's lane";
    EXPECT_EQ(timelines.gone, 1) << "the lane's timeline";
}

// Modulators added to the playing list land in the grid's node at their
// index; a grid without a node queues nothing, and its node, made later,
// takes the list as it is then.
TEST(AuxiliaryDeviceGrid, ItsNodeMirrorsThePlayingDevicesAtTheirIndex)
{
    TamsoCoreModule& m = module();
    SmartPtr<ModulatorGrid> grid(static_cast<ModulatorGrid*>(m.modulatorGridClass->newInstance()));
    grid->initRelationships();
    std::vector<SmartPtr<Modulator>> modulators;
    for (int i = 0; i < 3; ++i) {
        modulators.emplace_back(static_cast<Modulator*>(m.modulatorClass->newInstance()));
        modulators.back()->initRelationships();
    }
    tmo::test::RecordingNodeManager manager;
    {
        tmo::test::ActiveNodeManager active(manager);
        grid->insertIntoAuxiliaryDevices(modulators[0].get(), 0);
        grid->insertIntoPlaybackAuxiliaryDevices(modulators[0].get(), 0);
    }
    EXPECT_TRUE(manager.records.empty()) << "no grid node yet";

    auto* node = grid->createNode<AuxiliaryDeviceGridNode>();
    ASSERT_EQ(node->getDevices().size(), 1u);
    EXPECT_EQ(node->getDevices().get(0), modulators[0]->getNode());
    {
        tmo::test::ActiveNodeManager active(manager);
        grid->insertIntoPlaybackAuxiliaryDevices(modulators[1].get(), 0);
        grid->insertIntoPlaybackAuxiliaryDevices(modulators[2].get(), 1);
    }
    // The audio thread applies the edits in order.
    for (const tmo::test::NodeRecord& record : manager.records) {
        ASSERT_EQ(record.type, tmo::test::NodeRecord::addChild);
        record.target->addChildNode(record.kindOrMessageId, record.child, record.index);
    }
    ASSERT_EQ(node->getDevices().size(), 3u);
    EXPECT_EQ(node->getDevices().get(0), modulators[1]->getNode());
    EXPECT_EQ(node->getDevices().get(1), modulators[2]->getNode());
    EXPECT_EQ(node->getDevices().get(2), modulators[0]->getNode());
    // Made outside an engine, the nodes are the test's.
    tmo::test::deleteNodesLeftIn(grid.get());
    for (const SmartPtr<Modulator>& modulator : modulators) {
        tmo::test::deleteNodesLeftIn(modulator.get());
    }
}

// The effective mute is the module's own mute or, once bound, the track's;
// the sends and the mute rule follow it.
TEST(DeviceChainMixerModuleNode, FollowsTheTracksMuteOnceBoundAndItsOwnAlways)
{
    Project project{int32_t(FRAMES)};
    struct Row {
        bool own;
        bool track;
        bool bound;
        bool muted;
    };
    const Row rows[] = {
        {false, false, true, false},
        {false, true, true, true},
        {true, false, true, true},
        {false, true, false, false},
        {true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.own << row.track << row.bound);
        MixerModuleNode::Setup setup;
        setup.muteValue = row.own;
        DeviceChainMixerModuleNode mixer(nullptr, setup, {});
        mixer.build();
        engine::BoolAttributeProcessor trackMute;
        trackMute.value = row.track;
        trackMute.valueChanged = true;
        trackMute.updateProcessFunc();
        if (row.bound) {
            mixer.bindTrackMute(trackMute.getOutport(0));
        }
        EXPECT_EQ(mixer.muteSourceOutport(), mixer.getEffectiveMute()->getOutport(0)) << "what the sends follow";

        engine::AudioOutport input(FRAMES, 2);
        input.getBuffer()->add(0.25f, 8);
        mixer.connectInport(0, &input);
        EXPECT_EQ(static_cast<engine::AudioOutport*>(mixer.getPreFaderSource().getOutport(0))->resolveAudio(),
                  input.getBuffer());
        mixer.activate();
        mixer.setSignalPresent(true);
        engine::Context context;
        context.chunkLength = FRAMES;
        context.sampleRate = 48000;
        trackMute.processFunc.call(&context);
        mixer.processFunc.call(&context);
        const engine::EventBufferBase* effective =
            static_cast<engine::EventOutport*>(mixer.getEffectiveMute()->getOutport(0))->resolveEvents();
        ASSERT_NE(effective, nullptr);
        ASSERT_GT(effective->count, 0u);
        EXPECT_EQ(effective->event<engine::BoolEvent>(effective->count - 1).value, row.muted);
        const engine::EventBufferBase* rule = static_cast<engine::EventOutport*>(mixer.getOutport(2))->resolveEvents();
        EXPECT_EQ(rule->event<engine::BoolEvent>(rule->count - 1).value, row.muted);
        mixer.connectInport(0, nullptr);
    }
}

// The binding made at the end of the event: the module's effective mute
// follows the track mixer's mute; without a track, or before the nodes
// exist, it stays on the module's own mute.
TEST(BindToTrackRunnable, MovesTheEffectiveMutesSecondInportToTheTrackMixersMute)
{
    TamsoCoreModule& m = module();
    Project project{int32_t(FRAMES)};
    SmartPtr<Track> track(new Track());
    track->initRelationships();
    SmartPtr<DeviceChainMixerModule> mixer(
        static_cast<DeviceChainMixerModule*>(m.deviceChainMixerModuleClass->newInstance()));
    mixer->initRelationships();
    BindToTrackRunnable(mixer.get(), track.get()).run(); // no nodes yet: nothing to bind

    auto* mixerNode = mixer->createNode<DeviceChainMixerModuleNode>();
    const engine::Outport* ownMute = mixerNode->getEffectiveMute()->getInport(1)->outport;
    EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(0)->outport, ownMute);
    BindToTrackRunnable(mixer.get(), nullptr).run();
    EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(1)->outport, ownMute) << "outside a track";

    auto* trackNode = track->createNode<TrackNode>();
    // With an engine the module's node may already be running: the model
    // thread leaves it as it is and the audio thread rewires it.
    tmo::test::RecordingNodeManager manager;
    {
        tmo::test::ActiveNodeManager active(manager);
        BindToTrackRunnable(mixer.get(), track.get()).run();
        EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(1)->outport, ownMute) << "not on the model thread";
    }
    const std::vector<tmo::test::NodeRecord> messages = manager.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].target, mixerNode);
    EXPECT_EQ(messages[0].kindOrMessageId, DeviceChainMixerModuleNode::BIND_TRACK_MUTE_MESSAGE);
    ASSERT_EQ(messages[0].arguments.size(), 1u);
    EXPECT_EQ(messages[0].arguments[0].pointer, trackNode->getMixer()->muteSourceOutport());

    engine::ArgumentsToNode arguments;
    arguments.addSenderPointer(trackNode->getMixer()->muteSourceOutport());
    mixerNode->processMessage(DeviceChainMixerModuleNode::BIND_TRACK_MUTE_MESSAGE, &arguments);
    EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(1)->outport, trackNode->getMixer()->muteSourceOutport());
    EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(0)->outport, ownMute);
    mixerNode->getEffectiveMute()->connectInport(1, ownMute);

    BindToTrackRunnable(mixer.get(), track.get()).run(); // no engine: bound at once
    EXPECT_EQ(mixerNode->getEffectiveMute()->getInport(1)->outport, trackNode->getMixer()->muteSourceOutport());
    delete mixer->takeNode();
    delete track->takeNode();
}

} // namespace
} // namespace tmo::core
