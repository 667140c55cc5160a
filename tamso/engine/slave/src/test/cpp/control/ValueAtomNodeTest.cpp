// The value-atom node base: its state from the atom, the shared messages and
// reports, the modulation children, the readout bound to the atom's helper,
// and the analysis-node base with its adopted helper node.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "modrix/core/RelationshipDefinition.h"
#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/core/DeviceChainInsertPreviewSessionBase.h"
#include "tmo/analysis/EngineAnalysisHelper.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/track/TrackNode.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/control/ValueAtomNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/track/Track.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/test/EngineModel.h"
#include "tmo/device/SendModule.h"
#include "tmo/core/SendValueAtom.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/RecordingNodeManager.h"
#include "support/FatalStop.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Looks the relationship up by name in the owner's class definition and stores the target through
// it. The assertion leaves only this function, so a wrong name is reported as a failure while the
// caller runs on.
void storeRelationship(modrix::core::ModelObject* owner, const char* name, modrix::core::ModelObject* target)
{
    auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
        owner->getClassDefinition()->getMember(base::core::String(name)));
    ASSERT_NE(definition, nullptr) << name;
    definition->storeReadValue(owner, target);
}

// The kinds' operations, answered plainly; counts what the base calls.
class StubValueAtomNode : public ValueAtomNode {
public:
    using ValueAtomNode::ValueAtomNode;
    // The automation operations do nothing here, so whatever a test sees in flags, reports or
    // recorder entries comes from the base class.
    void attachAutomationChain(AutomationLaneSequencerChainBase*) override {}
    void detachAutomationChain() override {}
    void resetReportedAutomationValue() override { ++resets; }
    AutomationLaneSequencerChainBase* createAutomationChain() override { return nullptr; }
    double getNormalizedValue() override { return 0; }
    void setValueFromController(int32_t, double, EngineObjectNode*, int32_t) override {}
    void flushControllerInput() override {}
    void dropControllerBuffer() override {}
    // Keeps each call with its argument, so a test can tell a single change of mode from a
    // repeated one.
    void setVoiceModulationMode(bool polyphonic) override { voiceModeCalls.push_back(polyphonic); }
    void onModulationStateChanged() override { ++modulationChanges; }
    int resets = 0;
    int modulationChanges = 0;
    std::vector<bool> voiceModeCalls;
};

class Mapping : public DeviceModulationMappingNode {
public:
    // Sets the per-voice flag directly, without a message. A node that gets this mapping as a
    // child reads the flag to choose its modulation bits.
    explicit Mapping(bool voice) : DeviceModulationMappingNode(nullptr) { perVoice = voice; }
};

class ValueAtomNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        // Shared memory is made and opened under a unique name, then installed as the client the
        // nodes look their records up in. This has to be done before a test builds a node, since
        // the node takes its record when it is constructed.
        chunk = base::core::SharedMemory::createWithUniqueName(4096);
        SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
        client->openSharedMemory(chunk->getName(), 4096);
        setSharedMemoryClient(client);
        data = static_cast<uint8_t*>(sharedMemoryClient()->getBase(0));
        // The record's header of eight bytes is at offset 32, which is also the id given to the
        // helper below, and holds the length of the data. The data itself therefore starts at
        // offset 40 and is 8 bytes long.
        const uint64_t header = 8;
        std::memcpy(data + 32, &header, sizeof header);

        atom = SmartPtr<DecimalValueAtom>(new DecimalValueAtom());
        // The relationships have to be initialised on both objects before the helper can be stored
        // in the atom.
        atom->initRelationships();
        helper = SmartPtr<EngineSharedMemoryHelper>(new EngineSharedMemoryHelper());
        helper->initRelationships();
        helper->setSharedMemoryId(32);
        storeRelationship(atom.get(), "engine_shared_memory_helper", helper.get());
    }
    void TearDown() override
    {
        // The model objects go first, while the shared memory client is still installed. The
        // client is taken away last, so that the next test starts without one.
        atom.reset();
        helper.reset();
        setSharedMemoryClient(nullptr);
    }
    // Returns a heap object that the caller has to delete, as send() does once the message is
    // processed.
    engine::ArgumentsToNode* flag(bool value)
    {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(value);
        return arguments;
    }
    void send(EngineObjectNode& node, uint32_t id, bool value)
    {
        engine::ArgumentsToNode* arguments = flag(value);
        node.processMessage(id, arguments);
        delete arguments;
    }

    SmartPtr<base::core::SharedMemory> chunk;
    uint8_t* data = nullptr;
    SmartPtr<DecimalValueAtom> atom;
    SmartPtr<EngineSharedMemoryHelper> helper;
    test::RecordingNodeManager manager;
    // Declared after the manager it refers to, so it is destroyed first. As a member of the
    // fixture it covers SetUp and TearDown as well as the test body.
    test::ActiveNodeManager active{manager};
};

TEST_F(ValueAtomNodeTest, TakesItsStateFromTheAtomAndEmbedsTheReadout)
{
    atom->setIsManualOverride(true);
    atom->setHasAutomation(true);
    atom->setIsPlayingClipAutomation(true);
    atom->setAllowAutomation(true);
    atom->setAutomationPlaybackTimeAlignmentDelay(96);
    helper->setShouldBeUpdatedByEngine(true);
    // The setters above may have left records of their own, which are dropped before the node is
    // built.
    manager.records.clear();

    StubValueAtomNode node(atom.get());
    // The atom's state is spread over two sets of flags: override and playback state here, and the
    // permission to automate in the automation flags checked next.
    EXPECT_EQ(node.getValueFlags(), ValueAtomNode::manualOverride | ValueAtomNode::hasAutomation |
                                        ValueAtomNode::jump | ValueAtomNode::playingClipAutomation);
    EXPECT_EQ(node.getAutomationFlags(), ValueAtomNode::allowAutomation);
    EXPECT_EQ(node.getTimeAlignmentDelay(), 96);
    EXPECT_EQ(helper->getNode(), &node.getReadout()) << "the helper names the embedded node";
    // The readout is a part of the value node, not an allocation of its own, so the helper may
    // name it but must not delete it.
    EXPECT_TRUE(helper->isNodeOwnedElsewhere());
    // Id 32 plus the header of eight bytes gives data + 40, and the length is the 8 stored in that
    // header.
    EXPECT_EQ(node.getReadout().record, (SharedMemoryRecord{data + 40, 8}));
    EXPECT_TRUE(node.getReadout().shouldUpdate);
    EXPECT_EQ(node.getReadout().forwardingId, ValueAtomNode::READOUT_OBSERVATION_MESSAGE);
    // The embedded readout has the value node as its parent, and that is where it forwards the
    // helper's flag.
    EXPECT_EQ(node.getReadout().getParentNode(), &node);

    // The helper's flag reaches the node as message 20: the device is kept
    // awake while somebody looks.
    send(node.getReadout(), EngineAnalysisHelperNode::SHOULD_UPDATE_MESSAGE, false);
    EXPECT_FALSE(node.keepsParentAwake);
    send(node.getReadout(), EngineAnalysisHelperNode::SHOULD_UPDATE_MESSAGE, true);
    EXPECT_TRUE(node.keepsParentAwake);
}

TEST_F(ValueAtomNodeTest, SharedMessagesSetFlagsAndFeedTheRecorder)
{
    StubValueAtomNode node(atom.get());
    TrackNode track(nullptr);
    TrackRecorderNode recorder(nullptr);
    track.setRecorderNode(&recorder);
    engine::ArgumentsToNode link;
    link.addPointer(static_cast<EngineObjectNode*>(&track));
    node.processMessage(ValueAtomNode::TRACK_LINK_MESSAGE, &link);
    // The message carries only the track's node. The recorder is reached through it, so it had to
    // be set on the track.
    EXPECT_EQ(node.getTrackRecorder(), &recorder);

    node.suspended = true;
    send(node, ValueAtomNode::HAS_AUTOMATION_MESSAGE, true);
    EXPECT_FALSE(node.suspended) << "automation wakes the node";
    send(node, ValueAtomNode::HAS_TRACK_AUTOMATION_MESSAGE, true);
    EXPECT_EQ(node.getValueFlags() & (ValueAtomNode::hasAutomation | ValueAtomNode::hasTrackAutomation),
              ValueAtomNode::hasAutomation | ValueAtomNode::hasTrackAutomation);

    // Not allowed: the override does not change and nothing is reported.
    node.setIsManualOverride(true);
    EXPECT_EQ(node.getValueFlags() & ValueAtomNode::manualOverride, 0);
    // No reset either: a refused override must not touch the automation value that was last
    // reported.
    EXPECT_EQ(node.resets, 0);
    send(node, ValueAtomNode::ALLOW_AUTOMATION_MESSAGE, true);
    node.setIsManualOverride(true);
    EXPECT_NE(node.getValueFlags() & ValueAtomNode::manualOverride, 0);
    EXPECT_EQ(node.resets, 1);
    // Reports from the node wait in a queue, and the atom does not change until the queue is
    // processed, which is why this comes before each look at the atom.
    manager.processNodeToComponentQueue();
    EXPECT_TRUE(atom->getIsManualOverride()) << "report 15 reached the atom";
    node.setIsPlayingClipAutomation(true);
    node.setIsPlayingClipAutomation(true);
    manager.processNodeToComponentQueue();
    EXPECT_TRUE(atom->getIsPlayingClipAutomation());

    // Restoring twice: one change, but a kind-4 record each time.
    node.processMessage(ValueAtomNode::RESTORE_AUTOMATION_CONTROL_MESSAGE, nullptr);
    node.processMessage(ValueAtomNode::RESTORE_AUTOMATION_CONTROL_MESSAGE, nullptr);
    // The count was 1 after the override was set. The first restore clears the override and resets
    // once more, while the second finds nothing to change.
    EXPECT_EQ(node.resets, 2);
    node.processMessage(ValueAtomNode::FINISHED_ADJUSTING_MESSAGE, nullptr);
    // The end of a touch, whether it comes as a message or from a controller, leaves the same kind
    // of record.
    node.endTouchByController(nullptr);
    std::vector<uint8_t> kinds;
    for (const AtomValueChange& change : recorder.valueChanges) {
        kinds.push_back(change.kind);
        EXPECT_EQ(change.atom, atom.get());
    }
    // The two restores give the 4s and the two ends of a touch the 3s. Setting the override
    // earlier left no record here.
    EXPECT_EQ(kinds, (std::vector<uint8_t>{4, 4, 3, 3}));
}

TEST_F(ValueAtomNodeTest, ModulationChildrenOfKindZeroSetTheModulationBits)
{
    StubValueAtomNode node(atom.get());
    Mapping mono(false), voiceA(true), voiceB(true), other(false);
    node.addChildNode(1, &other, 0);
    EXPECT_TRUE(node.getMappings().empty()) << "other kinds are ignored";

    node.addChildNode(0, &mono, 0);
    // The mask 0x30 covers both modulation bits: one for having mappings at all, the other for
    // having a per-voice one. The monophonic mapping sets only the first.
    EXPECT_EQ(node.getValueFlags() & 0x30, ValueAtomNode::hasModulationMappings);
    EXPECT_EQ(node.modulationChanges, 1);
    node.addChildNode(0, &voiceA, 1);
    node.addChildNode(0, &voiceB, 2);
    EXPECT_EQ(node.getValueFlags() & 0x30, 0x30);
    // Two per-voice mappings were added, but only the first of them switches the mode.
    EXPECT_EQ(node.voiceModeCalls.size(), 1u);
    EXPECT_EQ(mono.getParentNode(), &node);

    node.activate();
    // Activating the node activates the mappings it already has.
    EXPECT_TRUE(mono.active && voiceA.active && voiceB.active);
    // Each removal is at index 0, because the remaining mappings move up after the one before has
    // gone.
    node.removeChildNode(0, &mono, 0);
    EXPECT_FALSE(mono.active) << "a removed mapping is deactivated";
    node.removeChildNode(0, &voiceA, 0);
    EXPECT_EQ(node.voiceModeCalls.size(), 1u) << "a per-voice mapping remains";
    node.removeChildNode(0, &voiceB, 0);
    // The mode is switched back only when the last per-voice mapping leaves, which here is also
    // the last mapping of all.
    EXPECT_EQ(node.voiceModeCalls.size(), 2u);
    EXPECT_EQ(node.getValueFlags() & 0x30, 0);
    // One change when the first mapping came and one when the last went. The mappings added and
    // removed in between do not count.
    EXPECT_EQ(node.modulationChanges, 2);
}

TEST_F(ValueAtomNodeTest, StepsFromAControllerStopTheProcessUnlessTheKindSteps)
{
    StubValueAtomNode node(atom.get());
    EXPECT_FALSE(node.isStepped());
    // The base class answers that it is not stepped, so a step reaching it is a broken contract
    // and ends the process with this message. A kind that reports itself as stepped has to
    // override both methods.
    QUONTA_EXPECT_FATAL_STOP(node.stepValueFromController(0, 1, 0.0, 1.0, nullptr, 0),
                 "Illegal state: Should be overridden if isStepped is overridden");
}

// The model side's track link: message 21 with the track's node, never for
// an atom inside a device-chain preview session.
TEST_F(ValueAtomNodeTest, TrackLinksReachTheNodeOutsidePreviewSessionsOnly)
{
    uint32_t nextId = 1;
    // The preview session is built together with the objects its class requires, since it could
    // not stand alone as a parent.
    SmartPtr<modrix::core::ModelObject> preview = test::makeWithRequiredTargets(
        TamsoCoreModule::instance->deviceChainInsertPreviewSessionClass.get(), nextId);
    SmartPtr<Track> track(new Track());
    track->initRelationships();
    auto* trackNode = track->createNode<TrackNode>();
    atom->createNode<DecimalValueAtomNode>();
    // Counts the track links posted since the last call, checks that each names the track's node,
    // and then empties the records. Each expectation below thus covers only the steps after the
    // one before it.
    auto links = [&] {
        int count = 0;
        for (const test::NodeRecord& record : manager.messages()) {
            if (record.kindOrMessageId == ValueAtom::TRACK_LINK_MESSAGE) {
                EXPECT_EQ(record.arguments.at(0).pointer, trackNode);
                ++count;
            }
        }
        manager.records.clear();
        return count;
    };
    manager.records.clear();
    atom->attachedUnder(*track);
    EXPECT_EQ(links(), 1);
    atom->attachedUnder(*preview);
    EXPECT_TRUE(atom->isInPreviewSession());
    atom->attachedUnder(*track);
    // This covers two attachments, first to the preview session and then to the track; neither
    // posts a link.
    EXPECT_EQ(links(), 0) << "a track above a preview session gives no link";
    // Leaving the preview session lifts the block, so the next attachment to the track posts a
    // link again.
    atom->detachedFrom(*preview, false);
    atom->attachedUnder(*track);
    EXPECT_EQ(links(), 1);
    // takeNode() gives the node up to the caller, so the test has to delete what it created.
    delete atom->takeNode();
    delete track->takeNode();
}

// A parameter below a track whose node is made later gets that node then.
TEST_F(ValueAtomNodeTest, ANodeBuiltBeforeItsTracksNodeGetsItWhenItIsMade)
{
    test::TrackDocument project = test::makeTrackDocument();
    ValueAtom* amount = project.send->getSendAmount();
    ASSERT_NE(amount, nullptr);
    // The rest of the test relies on the send amount lying below the audio track, so this is
    // checked first.
    ASSERT_EQ(Track::enclosingTrack(amount), project.audio);
    auto* parameter = amount->createNode<DecimalValueAtomNode>();
    // The track has no node yet, so the parameter's node has none to name and waits for it.
    EXPECT_EQ(parameter->getOwnerTrackNode(), nullptr);
    auto* trackNode = project.audio->createNode<TrackNode>();
    EXPECT_EQ(parameter->getOwnerTrackNode(), trackNode);
    delete amount->takeNode();
    delete project.audio->takeNode();
}

// A waiting parameter node deleted before its track's node is made leaves the
// track's list: the track's node is handed to live nodes only (under ASan, a
// stale entry is a write to freed memory).
TEST_F(ValueAtomNodeTest, AWaitingNodeDeletedBeforeItsTracksNodeIsNotHandedIt)
{
    test::TrackDocument project = test::makeTrackDocument();
    ValueAtom* amount = project.send->getSendAmount();
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(amount->createNode<DecimalValueAtomNode>(), nullptr);
    delete amount->takeNode();
    auto* trackNode = project.audio->createNode<TrackNode>();
    // After the deletion the atom may or may not have a node again. Only if it has one must that
    // node know its track, and the null case is accepted.
    auto* parameter = dynamic_cast<DecimalValueAtomNode*>(amount->getNode());
    if (parameter != nullptr) {
        EXPECT_EQ(parameter->getOwnerTrackNode(), trackNode);
    }
    delete amount->takeNode();
    delete project.audio->takeNode();
}

// A readout with a helper it adopts: no process function while nobody looks,
// the device kept awake only while somebody looks and the atom asks for it,
// the helper node owned by the readout node alone.
class Readout : public SharedMemoryAnalysisAtomNode {
public:
    using SharedMemoryAnalysisAtomNode::SharedMemoryAnalysisAtomNode;
    void process(const engine::Context*)
    {
        ++runs;
        // The writer is built without asking whether a record exists. The run without one shows
        // that the store then has no effect and process() still completes.
        SharedMemoryRecordWriter(getRecord(), 4).store<float>(0, 1.5f);
    }
    int runs = 0;

protected:
    // Names the function to run. The base class decides when it is installed, and the test finds
    // it in place only while somebody looks.
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &Readout::process);
    }
};

TEST_F(ValueAtomNodeTest, AnalysisNodesProcessOnlyWhileWatchedAndOwnTheirHelperNode)
{
    for (bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "with a record" : "without a record");
        SmartPtr<EngineSharedMemoryHelper> meterHelper(new EngineSharedMemoryHelper());
        meterHelper->initRelationships();
        // An id of -1 stands for a helper without a record, so the same steps run once with memory
        // to write to and once without.
        meterHelper->setSharedMemoryId(withRecord ? 32 : -1);
        // The first pass leaves 1.5 in these bytes. Clearing them lets the second pass prove with
        // a 0.0 that nothing was written.
        std::memset(data + 40, 0, 8);
        auto* node = new Readout(atom.get(), meterHelper.get(), 0, true);
        EXPECT_EQ(meterHelper->getNode(), node->getHelperNode());
        EXPECT_TRUE(node->processFunc.isEmpty());
        // Asking for the process function is not enough by itself while nobody is watching.
        node->updateProcessFunc();
        EXPECT_TRUE(node->processFunc.isEmpty()) << "nobody looks";
        EXPECT_FALSE(node->keepsParentAwake);

        // The message goes to the helper's node, not to the readout node, which learns of it only
        // by forwarding.
        send(*node->getHelperNode(), EngineAnalysisHelperNode::SHOULD_UPDATE_MESSAGE, true);
        EXPECT_TRUE(node->shouldUpdate) << "forwarded as message 0";
        EXPECT_TRUE(node->keepsParentAwake);
        ASSERT_FALSE(node->processFunc.isEmpty());
        // A null context will do, as process() does not use it.
        node->processFunc.call(nullptr);
        EXPECT_EQ(node->runs, 1) << "a missing record does not stop the readout";
        float written;
        std::memcpy(&written, data + 40, 4);
        EXPECT_EQ(written, withRecord ? 1.5f : 0.0f);
        send(*node->getHelperNode(), EngineAnalysisHelperNode::SHOULD_UPDATE_MESSAGE, false);
        EXPECT_TRUE(node->processFunc.isEmpty());
        EXPECT_FALSE(node->keepsParentAwake);
        delete node;
        EXPECT_EQ(meterHelper->getNode(), nullptr) << "the helper object outlives its node and must not name it";
        // The helper is released after its node, so its destructor runs with no node left to name.
        meterHelper.reset();
    }
}

} // namespace
} // namespace tmo::core
