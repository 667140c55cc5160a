// Engine-schema classes on the real protocol client, against the stand-in
// user-interface server: read, applied, published and sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinaryObjectOutput.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/RelationshipReadExceptions.h"
#include "modrix/core/WriteOptions.h"
#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/ValueChangeRequests.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/AudioEncodingSettings.h"
#include "tmo/core/BounceOptions.h"
#include "tmo/core/BouncePoint.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/core/DeviceItemReference.h"
#include "tmo/core/DirectDocumentObjectReference.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/SampleBitDepth.h"
#include "tmo/component/SharedResourceAtom.h"
#include "tmo/core/SharedResourceAtomBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::testserver::test::onManagerThread;
using modrix::testserver::test::Session;
using Bytes = std::vector<uint8_t>;

// Gives access to the module's classes. The model is requested first, because the static instance
// is dereferenced right after it.
TamsoCoreModule& coreModule()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// Builds an object with relationships, default values and an id, as the server's side of a test
// needs it. T has to fit the class passed in, since the cast is not checked; ModelObject fits any
// class.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* classObject, uint32_t objectId)
{
    SmartPtr<T> object(static_cast<T*>(classObject->newInstance()));
    object->initRelationships();
    for (modrix::core::PropertyDefinition* property : classObject->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(objectId);
    return object;
}

// Serialises an object and what hangs below it, leaving out transient properties. Two trees can
// then be compared by comparing their bytes.
Bytes write(modrix::core::ModelObject* root)
{
    // Declared before the stream, which holds a pointer to it, so it is destroyed after both the
    // stream and the output.
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // Has to come before the return, or bytes still held by the output would be missing from the
    // result.
    output->flush();
    return bytes;
}

// A session whose client mirrors the engine's model, logged in with `root`.
struct EngineSession : Session {
    // The login is part of the construction, so a test can use the client's root as soon as the
    // session exists.
    explicit EngineSession(modrix::core::ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // This is the client's own copy, read from the login answer, not the object the test passed in
    // as root.
    modrix::core::ModelObject* clientRoot() { return client->getObjectManager()->getRoot(); }
};

// Sends a small tree through the login and serialises what the client made of it. Equal bytes
// cover the values, the ids and the nested settings object at once.
TEST(EngineSchemaOnClientTest, BounceOptionsWithEncodingSettingsArriveByteIdentical)
{
    TamsoCoreModule& module = coreModule();
    SmartPtr<BounceOptions> options = make<BounceOptions>(module.bounceOptionsClass.get(), 1);
    SmartPtr<AudioEncodingSettings> encoding = make<AudioEncodingSettings>(module.audioEncodingSettingsClass.get(), 2);
    encoding->setRenderDither(false);
    encoding->setRenderWavBitDepth(SampleBitDepth::int24);
    encoding->setResamplingFrequency(44100);
    options->setBouncePoint(BouncePoint::custom);
    options->setRealTime(true);
    options->setEncodingSettings(encoding.get());
    const Bytes sent = write(options.get());

    EngineSession session(options.get());
    Bytes received;
    // The client's objects belong to its manager thread, so they are serialised there. The call
    // returns after the work is done, which is why the result can be compared right below.
    onManagerThread(*session.client, [&] { received = write(session.clientRoot()); });
    EXPECT_EQ(received, sent);
}

// Required to-ones: the reader refuses an object whose target is null.
TEST(EngineSchemaOnClientTest, ANullRequiredTargetFailsTheRead)
{
    TamsoCoreModule& module = coreModule();
    for (modrix::core::ClassDefinition* c : std::vector<modrix::core::ClassDefinition*>{
             module.documentStateClass.get(), module.directDocumentObjectReferenceClass.get()}) {
        SCOPED_TRACE(c->getQualifiedName().toStdString());
        // Defaults leave the required target null. Writing such an object is still possible; it is
        // the reader that refuses it.
        SmartPtr<modrix::core::ModelObject> object = make<modrix::core::ModelObject>(c, 1);
        EXPECT_THROW(c->readObjectFromData(write(object.get()), modrix::core::ReadOptions::nonTransientProperties),
                     modrix::core::NullValueNotAllowedException);
    }
}

// "item" published through its definition asks the server to set the
// pointer; the local item stays until the change comes back. A clone has
// no item (transient).
TEST(EngineSchemaOnClientTest, AnItemPublishedThroughItsDefinitionReachesTheServerAsSetPointer)
{
    TamsoCoreModule& module = coreModule();
    // The temporary object lives until this statement ends, which is long enough for the login.
    // Afterwards the test works with the client's copy only.
    EngineSession session(make<DeviceItemReference>(module.deviceItemReferenceClass.get(), 1).get());
    auto* item = static_cast<modrix::core::OneToOneRelationshipDefinition*>(
        module.deviceItemReferenceClass->itemDefinition.get());
    auto* reference = static_cast<DeviceItemReference*>(session.clientRoot());
    // The object is published as its own item, so the ids of both the target and the pointed-to
    // object are 1 in the request.
    onManagerThread(*session.client, [&] { item->publishValue(reference, reference); });
    SmartPtr<modrix::core::ModelObject> message = session.connection->receive();
    auto* request = dynamic_cast<modrix::protocol::SetPointerValueToObjectChangeRequest*>(message.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getTargetObjectId(), 1);
    EXPECT_EQ(request->getPropertyId(), 5196);
    EXPECT_EQ(request->getToObjectId(), 1);

    // Starts as non-null, so the null check below passes only if the item was really read on the
    // manager thread.
    modrix::core::ModelObject* itemAfterPublish = reference;
    SmartPtr<modrix::core::ModelObject> clone;
    onManagerThread(*session.client, [&] {
        itemAfterPublish = reference->getItem();
        // Set directly this time, so that the object being cloned has an item the clone could have
        // copied. It is cleared again right after, which removes the reference to itself.
        reference->setItem(reference);
        clone = reference->clone();
        reference->setItem(nullptr);
    });
    EXPECT_EQ(itemAfterPublish, nullptr);
    EXPECT_EQ(static_cast<DeviceItemReference*>(clone.get())->getItem(), nullptr);
}

// A shared-resource atom class of the tests whose objects have a plain node:
// the client reads and builds them like any class of the engine's model.
class NodeAtomClass final : public SharedResourceAtomClass {
public:
    NodeAtomClass() : SharedResourceAtomClass(base::core::String("node_atom"), 990001) {}
    bool isAbstract() const override { return false; }
    modrix::core::ModelObject* newInstance() override;
    // The superclass comes from the module's static instance, so this may run only once the
    // engine's model exists.
    void linkSuperclass() override { setSuperclass(TamsoCoreModule::instance->sharedResourceAtomClass.get()); }
};

// Remembers the node it makes so that its destructor can delete it. An atom that never got a node,
// such as the server's copy, deletes a null pointer, which does nothing.
class NodeAtom final : public SharedResourceAtom {
public:
    explicit NodeAtom(NodeAtomClass* c) : mClass(c) {}
    // Released outside an engine, the object forgets its node (no graph owns
    // it here), so the test object deletes the node it made.
    ~NodeAtom() override { delete mMade; }
    modrix::core::ClassDefinition* getClassDefinition() const override { return mClass; }
    // Only the latest node is remembered, so an atom of this class should be asked for a node
    // once.
    EngineObjectNode* instantiateNode() override { return mMade = new test::TestNode(this); }

private:
    NodeAtomClass* mClass;
    EngineObjectNode* mMade = nullptr;
};

// Defined down here because it needs the complete NodeAtom, which in turn refers to the class
// object.
modrix::core::ModelObject* NodeAtomClass::newInstance()
{
    return new NodeAtom(this);
}

NodeAtomClass* nodeAtomClass()
{
    // The static makes this run once however often the function is called, so the module is added
    // to the shared model a single time.
    static NodeAtomClass* const made = [] {
        modrix::core::Model& model = test::engineModel();
        SmartPtr<modrix::core::ModuleDefinition> module(
            new modrix::core::ModuleDefinition(base::core::String("engine_model_test")));
        auto* c = new NodeAtomClass();
        module->addClass(c);
        model.addModule(module.get());
        // The superclass lives in the core module, so the test's module declares that it needs it.
        // The superclass is linked before the properties are defined.
        module->addRequiredModule(TamsoCoreModule::instance);
        c->linkSuperclass();
        c->defineProperties();
        return c;
    }();
    return made;
}

// What a change sent by the server queues for the nodes, in order: the
// channel count alone is stored while the atom has no node; then
// oversampling resends the configuration, "settings" sends the settings' node
// each time it is applied, and "is_effectively_polyphonic" resends the
// configuration and reaches the settings' node.
TEST(EngineSchemaOnClientTest, ChangesFromTheServerReachTheNodesOfAnAtomAndItsSettings)
{
    TamsoCoreModule& module = coreModule();
    SmartPtr<NodeAtom> atom = make<NodeAtom>(nodeAtomClass(), 1);
    SmartPtr<ComponentSettings> settings = make<ComponentSettings>(module.componentSettingsClass.get(), 2);
    // Places the settings in the atom as a reader would, before the session starts, so they reach
    // the client with the login as object 2.
    module.componentClass->settingsDefinition->storeReadValue(atom.get(), settings.get());
    EngineSession session(atom.get());
    auto* clientAtom = static_cast<NodeAtom*>(session.clientRoot());

    test::RecordingNodeManager manager;
    // Makes the recording manager the active one for the rest of the test, so messages meant for
    // nodes end up in its records.
    test::ActiveNodeManager active(manager);
    int expected = 0;
    // Waits until the client has processed as many messages as were sent, so the records are
    // complete when it returns. The assertion leaves only this lambda on failure, not the whole
    // test.
    auto send = [&](modrix::core::ModelObject* request) {
        session.connection->send(request);
        ++expected;
        ASSERT_TRUE(modrix::testserver::test::eventually([&] { return session.client->processed.load() == expected; }));
    };
    std::vector<test::NodeRecord> records;
    // Copies and clears the records on the thread that fills them, so that each step sees only
    // what its own change caused.
    auto take = [&] {
        onManagerThread(*session.client, [&] {
            records = manager.records;
            manager.records.clear();
        });
    };
    auto ids = [&] {
        std::vector<uint32_t> out;
        for (const test::NodeRecord& record : records) {
            out.push_back(record.kindOrMessageId);
        }
        return out;
    };
    // Plays the receiving side of a configuration message by handing its two pointers back to be
    // freed: the port layout from slot 0 and the processor list from slot 1. It has to run once
    // for each configuration, after the last look at either pointer.
    auto handBack = [&](const test::NodeRecord& configuration) {
        onManagerThread(*session.client, [&] {
            for (int slot : {0, 1}) {
                auto* arguments = new engine::ArgumentsToObject();
                arguments->addPointer(const_cast<void*>(configuration.arguments[slot].pointer));
                clientAtom->handleNodeMessage(slot == 0 ? engine::kMessageFreePortLayout
                                                        : engine::kMessageDeleteObjectVector,
                                              arguments);
                delete arguments;
            }
        });
    };

    // The target is object 1, the atom, and 607 is its channel count. With no node there is nobody
    // to tell, so nothing is recorded although the value is stored.
    send(modrix::protocol::EnumValueChangeRequest::create(1, 607, ChannelCount::stereo->getNumber()).get());
    take();
    EXPECT_TRUE(records.empty());
    onManagerThread(*session.client, [&] {
        EXPECT_EQ(clientAtom->getChannelCount(), ChannelCount::stereo);
        clientAtom->createNode<test::TestNode>();
    });

    send(modrix::protocol::EnumValueChangeRequest::create(1, 608, Oversampling::OS2X->getNumber()).get());
    take();
    // One change gives two messages: the first carries the number 1, the second the port layout
    // and the processor list.
    ASSERT_EQ(ids(), (std::vector<uint32_t>{0x10000000, 0x10000002}));
    EXPECT_EQ(records[0].arguments[0].integer, 1);
    const auto* layout = static_cast<const engine::PortLayout*>(records[1].arguments[0].pointer);
    EXPECT_EQ(layout->oversampling, engine::getOversampling(1));
    EXPECT_EQ(layout->atom, clientAtom);
    EXPECT_EQ(static_cast<const Atom::ProcessorList*>(records[1].arguments[1].pointer)->size(), 1u);
    handBack(records[1]);

    // Object 2 already is the atom's settings, so neither message changes anything. Both still
    // have to be applied and each sends the node, which is the same one both times.
    for (int twice = 0; twice < 2; ++twice) {
        send(modrix::protocol::SetPointerValueToObjectChangeRequest::create(1, 6194, 2).get());
    }
    take();
    ASSERT_EQ(ids(), (std::vector<uint32_t>{0x10000001, 0x10000001}));
    const void* settingsNode = records[0].arguments[0].pointer;
    EXPECT_NE(settingsNode, nullptr);
    EXPECT_EQ(records[1].arguments[0].pointer, settingsNode);

    send(modrix::protocol::BoolValueChangeRequest::create(2, 6673, true).get());
    take();
    // The change goes to object 2, the settings, yet the atom's configuration pair is sent first.
    // The third message goes to the settings' node and carries 1 for true.
    ASSERT_EQ(ids(), (std::vector<uint32_t>{0x10000000, 0x10000002, 4}));
    EXPECT_EQ(records[2].target, settingsNode);
    EXPECT_EQ(records[2].arguments[0].integer, 1);
    handBack(records[1]);

    // The settings object is not one of the test's own classes and does not delete its node, so
    // that is done here; the atom's node goes with the atom.
    onManagerThread(*session.client, [&] { delete clientAtom->getSettings()->getNode(); });
}

} // namespace
} // namespace tmo::core
