// Sampler resources from the model to the audio side: the node messages of
// zones, single samples, the resource component and the sample player atom,
// the single-sample node's data, the component's publishing and the voice
// count in shared memory.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/common_atoms/SamplePlayerAtom.h"
#include "tmo/common_atoms/SamplerResourceComponent.h"
#include "tmo/common_atoms/SamplerResourcePreviewSession.h"
#include "tmo/core/LoopMode.h"
#include "tmo/core/MultisampleZone.h"
#include "tmo/core/MultisampleZoneLogic.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/sampling/SamplerResourceComponentNode.h"
#include "tmo/sampling/SingleSampleResource.h"
#include "tmo/sampling/SingleSampleResourceNode.h"
#include "tmo/test/CompactBytes.h"
#include "tmo/test/RecordingNodeManager.h"

#include "sampling/SamplerTestSupport.h"
#include "timeline/TimelineFixtures.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// The result of timelineModule() is dropped; it is called for its effect before the lookup.
// Callers pass the bare name, so "sample_player_atom" is looked up as
// "tamso_common_atoms.sample_player_atom".
modrix::core::ClassDefinition* atomClass(const char* name)
{
    test::timelineModule();
    return test::engineModel().findClass(base::core::String((std::string("tamso_common_atoms.") + name).c_str()));
}

// One recorded message reduced to its id and first argument. The tag tells the argument's type: in
// these tests 1 comes with a plain integer, 3 with a bool and 7 with a pointer. A check should
// read the field that fits the tag.
struct Sent {
    uint32_t id;
    int16_t tag;
    int64_t integer;
    double number;
    const void* pointer;
};

// Keeps the messages addressed to one object, in the order they were recorded, so a test can index
// them in the order of its setter calls. Arguments after the first are dropped.
std::vector<Sent> sentTo(const test::RecordingNodeManager& manager, EngineObject* object)
{
    std::vector<Sent> out;
    for (const test::NodeRecord& record : manager.messages()) {
        if (record.targetObject == object) {
            // A message without arguments still gets an entry with default values, so the size of
            // the result counts messages and not arguments.
            const test::RecordedArgument a = record.arguments.empty() ? test::RecordedArgument{} : record.arguments[0];
            out.push_back({record.kindOrMessageId, a.tag, a.integer, a.number, a.pointer});
        }
    }
    return out;
}

TEST(SamplerResourcesTest, ZoneSettersPostTheirMessagesEveryTime)
{
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(test::schemaClass("multisample_zone"), id);
    auto* zone = static_cast<MultisampleZone*>(object.get());
    ASSERT_NE(zone->createNode<EngineObjectNode>(), nullptr);
    zone->setHighVelocity(127);
    // The repeated value is deliberate: the setter must post again even though nothing changed,
    // which gives two equal entries at the front of the list.
    zone->setHighVelocity(127);
    zone->setIsMuted(true);
    zone->setZoneLogic(MultisampleZoneLogic::round_robin);
    zone->setLowKeyCf(128);
    zone->setZoneParameter2(-0.5);
    SmartPtr<ModelObject> sample = test::makeObject(test::schemaClass("single_sample_resource"), id);
    auto* resource = static_cast<SingleSampleResource*>(sample.get());
    // The resource has no node yet. Setting it on the zone must create one, because the zone's
    // message carries the node's pointer and not the model object's.
    ASSERT_EQ(resource->getNode(), nullptr);
    // The nodes are taken when this goes out of scope, so the resource can be listed here before
    // its node exists.
    sampler_test::NodesOfTest nodes{{zone, resource}};
    zone->setResource(resource);
    ASSERT_NE(resource->getNode(), nullptr);
    zone->setResource(nullptr);

    const std::vector<Sent> sent = sentTo(manager, zone);
    // Nine setter calls follow the node's creation, counting the two for the resource, but
    // is_muted adds no message and the resource's own node is a different target. The assertion
    // also guards the indexing below.
    ASSERT_EQ(sent.size(), 7u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].id, 3u);
        EXPECT_EQ(sent[i].tag, 1);
        EXPECT_EQ(sent[i].integer, 127);
    }
    EXPECT_EQ(sent[2].id, 12u); // is_muted sends nothing
    // The enum value travels as an integer; round_robin arrives as 1.
    EXPECT_EQ(sent[2].integer, 1);
    EXPECT_EQ(sent[3].id, 6u);
    EXPECT_EQ(sent[3].integer, 128);
    EXPECT_EQ(zone->getLowKeyCf(), 128);
    EXPECT_EQ(sent[4].id, 14u);
    EXPECT_EQ(sent[4].number, -0.5);
    EXPECT_EQ(sent[5].id, 16u);
    EXPECT_EQ(sent[5].pointer, resource->getNode());
    // Clearing the resource is a message of its own, with the same id and a null pointer, so the
    // audio side learns that the zone has none.
    EXPECT_EQ(sent[6].id, 16u);
    EXPECT_EQ(sent[6].pointer, nullptr);
}

TEST(SamplerResourcesTest, ZoneBoundsAreReadInTheirRangesAndWidthsReach128)
{
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(test::schemaClass("multisample_zone"), id);
    auto* zone = static_cast<MultisampleZone*>(object.get());
    zone->setLowKey(0);
    zone->setHighKey(127);
    zone->setLowKeyCf(128);
    // This round trip must succeed with a crossfade width of 128. It shows that the exception
    // expected below comes from the low key, the one value changed in between.
    SmartPtr<ModelObject> read = test::readCompactBytes(zone->getClassDefinition(), test::writeCompactBytes(zone));
    EXPECT_EQ(static_cast<MultisampleZone*>(read.get())->getLowKeyCf(), 128);
    // The setter itself accepts 128 for a key. The range is enforced in the write and read round
    // trip, so an object in memory can hold a value that does not load again.
    zone->setLowKey(128);
    EXPECT_THROW(test::readCompactBytes(zone->getClassDefinition(), test::writeCompactBytes(zone)),
                 modrix::core::ValueOutOfRangeException);
}

// Message ids are numbered per class: here 0 is the audio file reference and 1 the loop mode,
// while the zone's resource goes out as 16. An id means nothing without its target's class.
TEST(SamplerResourcesTest, SingleSampleMessagesFollowTheirOwnNumbering)
{
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(test::schemaClass("single_sample_resource"), id);
    auto* resource = static_cast<SingleSampleResource*>(object.get());
    sampler_test::NodesOfTest nodes{{resource}};
    ASSERT_NE(resource->createNode<EngineObjectNode>(), nullptr);
    resource->setLoopEnd(1.0);
    resource->setLoopCrossfadeLength(0.5);
    resource->setLoopMode(LoopMode::loop);
    resource->setEngineAudioFileReference(nullptr);
    const std::vector<Sent> sent = sentTo(manager, resource);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].id, 10u);
    EXPECT_EQ(sent[1].id, 11u);
    EXPECT_EQ(sent[2].id, 1u);
    EXPECT_EQ(sent[2].integer, 1);
    // A null file reference is still posted, as a pointer argument with a null value, so that a
    // file can be taken away from the node.
    EXPECT_EQ(sent[3].id, 0u);
    EXPECT_EQ(sent[3].tag, 7);
    EXPECT_EQ(sent[3].pointer, nullptr);
}

TEST(SamplerResourcesTest, SingleSampleSettersReachTheNodesData)
{
    // A real manager instead of the recorder, so the messages are delivered to the node and change
    // its data.
    NodeManager manager;
    test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(test::schemaClass("single_sample_resource"), id);
    auto* resource = static_cast<SingleSampleResource*>(object.get());
    // Set before the node exists, so no message can carry it: the node must copy the value from
    // the model when it is created. It is checked below before anything is committed.
    resource->setRootKey(64);
    auto* node = resource->createNode<SingleSampleResourceNode>();
    sampler_test::NodesOfTest nodes{{resource}};
    ASSERT_NE(node, nullptr);
    SingleSampleResourceData* data = node->getData();
    EXPECT_EQ(data->rootKey, 64);
    EXPECT_EQ(data->sample, nullptr);
    // The data points back to its node through an atomic, which is how voice counting on the data
    // finds the node.
    EXPECT_EQ(data->node.load(), node);

    resource->setLoopEnd(2.5);
    resource->setLoopCrossfadeLength(0.25);
    resource->setLoopMode(LoopMode::ping_pong);
    resource->setReverse(true);
    resource->setGainDb(-6.0);
    resource->setKeytrack(0.5);
    resource->setEngineAudioFileReference(nullptr);
    // The setters only queue. Committing releases the queued messages as a batch, and a second
    // thread then applies it in the audio thread's place. The join comes before the reads, so the
    // plain fields are not read while they are written.
    manager.commitPendingMessages();
    std::thread audio([&] { manager.applyPendingMessageBatches(); });
    audio.join();
    EXPECT_EQ(data->loopEnd, 2.5);
    EXPECT_EQ(data->loopCrossfadeLength, 0.25);
    EXPECT_EQ(data->loopMode, 2);
    EXPECT_EQ(data->reverse, 1);
    // The gain is held as a float, unlike the loop times and the keytrack, which are compared as
    // doubles.
    EXPECT_EQ(data->gainDb, -6.0f);
    EXPECT_EQ(data->keytrack, 0.5);
    EXPECT_EQ(data->sample, nullptr);

    // One zone, whatever the note.
    int calls = 0;
    // The lambda captures nothing, so the counter reaches it through the context pointer stored
    // beside it.
    ZoneCallback callback{[](void* context, SingleSampleResourceData*, float gain, double p1, double, double,
                             int index) {
                              EXPECT_EQ(gain, 1.0f);
                              EXPECT_EQ(p1, 0.0);
                              EXPECT_EQ(index, 0);
                              ++*static_cast<int*>(context);
                          },
                          &calls};
    data->forEachZone(127, 1, 0, 3, callback);
    // The count matters as much as the checks inside the callback, which would pass unnoticed if
    // it were never called.
    EXPECT_EQ(calls, 1);
}

TEST(SamplerResourcesTest, TheVoiceCountReachesItsSharedMemoryInt)
{
    alignas(8) uint8_t memory[16] = {};
    // The helper wraps the local array, which is declared first and so outlives it.
    EngineSharedMemoryHelperNode helper(nullptr, false, SharedMemoryRecord{memory, 16});
    auto* data = new SingleSampleResourceData();
    data->incrementRefCount();
    data->incrementRefCount(); // a player's
    {
        SingleSampleResourceNode node(nullptr, data, &helper);
        data->countVoice(+1);
        data->countVoice(+1);
        data->countVoice(-1);
        // The count is read back as raw bytes, as another reader of the memory would see it: +1,
        // +1 and -1 leave 1.
        int32_t stored = 0;
        std::memcpy(&stored, memory, 4);
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(node.getVoiceCount(), 1);
        // Once detached, the node ignores counts from the data: the next +1 leaves the value at 1
        // instead of 2.
        node.onDetach();
        data->countVoice(+1);
        EXPECT_EQ(node.getVoiceCount(), 1);
    }
    // The data outlives its node; counting on it then does nothing.
    EXPECT_EQ(data->node.load(), nullptr);
    data->countVoice(-1);
    // Gives up the player's reference, which kept the data alive after the node's scope ended.
    data->decrementRefCount();
}

TEST(SamplerResourcesTest, TheComponentPublishesItsResourceOncePerSwitch)
{
    test::RecordingNodeManager recorder;
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(atomClass("sampler_resource_component"), id);
    auto* component = static_cast<common_atoms::SamplerResourceComponent*>(object.get());
    SmartPtr<ModelObject> own = test::makeObject(test::schemaClass("single_sample_resource"), id);
    SmartPtr<ModelObject> preview = test::makeObject(test::schemaClass("single_sample_resource"), id);
    auto* ownResource = static_cast<SingleSampleResource*>(own.get());
    auto* previewResource = static_cast<SingleSampleResource*>(preview.get());
    // Set before a manager is active, so the recorder holds no message for it and the list checked
    // later starts with the playback resource.
    component->setResource(ownResource);
    EXPECT_TRUE(component->getKeepInMemory());

    test::ActiveNodeManager active(recorder);
    sampler_test::NodesOfTest nodes{{component, ownResource, previewResource}};
    auto* node = component->createNode<common_atoms::SamplerResourceComponentNode>();
    ASSERT_NE(node, nullptr);
    auto* ownNode = ownResource->createNode<SingleSampleResourceNode>();
    auto* previewNode = previewResource->createNode<SingleSampleResourceNode>();
    auto* outport = static_cast<engine::EventOutport*>(node->getOutport(0));
    // Reads the outport's current buffer, so the result covers the latest process call. What is
    // published is the address of a resource's data, not of its node.
    const auto published = [&] {
        std::vector<const void*> out;
        const engine::EventBufferBase& events = *outport->getBuffer();
        for (uint32_t i = 0; i < events.count; ++i) {
            out.push_back(events.event<engine::PointerEvent<void>>(i).pointer);
        }
        return out;
    };
    node->process(nullptr);
    // The first block sends a null before the data, and the block after it sends the data alone.
    EXPECT_EQ(published(), (std::vector<const void*>{nullptr, ownNode->getData()}));
    node->process(nullptr);
    EXPECT_EQ(published(), (std::vector<const void*>{ownNode->getData()}));

    component->setPlaybackResource(previewResource);
    component->setPlaybackResource(nullptr);
    const std::vector<Sent> sent = sentTo(recorder, component);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0u);
    EXPECT_EQ(sent[0].pointer, previewNode);
    EXPECT_EQ(sent[1].pointer, nullptr);

    // The recorder does not deliver, so the node still plays its own resource. The test hands it
    // the first recorded message by hand, with the same id 0 and the same pointer.
    engine::ArgumentsToNode message;
    message.addSenderPointer(previewNode);
    node->processMessage(0, &message);
    node->process(nullptr);
    // The second block is the one checked: by then the buffer holds the preview's data alone,
    // without what the switch itself sent.
    node->process(nullptr);
    EXPECT_EQ(published(), (std::vector<const void*>{previewNode->getData()}));
    EXPECT_EQ(node->getPlaybackData(), previewNode->getData());
}

TEST(SamplerResourcesTest, AClonedComponentLeavesItsResourceAndASingleSampleItsSharedMemoryHelperEmpty)
{
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(atomClass("sampler_resource_component"), id);
    auto* component = static_cast<common_atoms::SamplerResourceComponent*>(object.get());
    SmartPtr<ModelObject> own = test::makeObject(test::schemaClass("single_sample_resource"), id);
    auto* resource = static_cast<SingleSampleResource*>(own.get());
    // A value other than the link under test, to show that the copy keeps plain attributes while
    // it drops the helper.
    resource->setRootKey(50);
    component->setResource(resource);
    SmartPtr<ModelObject> preview = test::makeObject(atomClass("sampler_resource_preview_session"), id);
    component->setPreviewSession(static_cast<common_atoms::SamplerResourcePreviewSession*>(preview.get()));
    SmartPtr<ModelObject> copy = component->clone();
    auto* cloned = static_cast<common_atoms::SamplerResourceComponent*>(copy.get());
    EXPECT_EQ(cloned->getResource(), nullptr);
    ASSERT_NE(cloned->getPreviewSession(), nullptr);
    // The preview session is cloned along with the component, so the two never share one, whereas
    // the resource is left null in the copy.
    EXPECT_NE(cloned->getPreviewSession(), component->getPreviewSession());

    SmartPtr<ModelObject> helper = test::makeObject(test::schemaClass("engine_shared_memory_helper"), id);
    test::attachTarget(resource, "engine_shared_memory_helper", helper.get());
    // The original must really have its helper, or the null in the copy would prove nothing.
    ASSERT_NE(resource->getEngineSharedMemoryHelper(), nullptr);
    SmartPtr<ModelObject> sampleCopy = resource->clone();
    auto* clonedSample = static_cast<SingleSampleResource*>(sampleCopy.get());
    EXPECT_EQ(clonedSample->getEngineSharedMemoryHelper(), nullptr);
    EXPECT_EQ(clonedSample->getRootKey(), 50);
}

TEST(SamplerResourcesTest, TheSamplePlayerAtomStoresModuleOversamplingAndPostsIt)
{
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active(manager);
    uint32_t id = 1;
    SmartPtr<ModelObject> object = test::makeObject(atomClass("sample_player_atom"), id);
    auto* atom = static_cast<common_atoms::SamplePlayerAtom*>(object.get());
    sampler_test::NodesOfTest nodes{{atom}};
    ASSERT_NE(atom->createNode<EngineObjectNode>(), nullptr);
    atom->setModuleOversampling(true);
    EXPECT_TRUE(atom->getModuleOversampling());
    const std::vector<Sent> sent = sentTo(manager, atom);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0u);
    // A bool has its own tag, 3, but its value is read from the integer field, where true is 1.
    EXPECT_EQ(sent[0].tag, 3);
    EXPECT_EQ(sent[0].integer, 1);
}

} // namespace
} // namespace tmo::core
