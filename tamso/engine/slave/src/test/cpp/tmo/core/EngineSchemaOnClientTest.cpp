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
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/testserver/ClientFixture.h"
#include "tmo/core/AudioEncodingSettings.h"
#include "tmo/core/BounceOptions.h"
#include "tmo/core/BouncePoint.h"
#include "tmo/core/DeviceItemReference.h"
#include "tmo/core/DirectDocumentObjectReference.h"
#include "tmo/core/DocumentState.h"
#include "tmo/core/SampleBitDepth.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using modrix::testserver::test::onManagerThread;
using modrix::testserver::test::Session;
using Bytes = std::vector<uint8_t>;

// engineModel() is called for its effect alone, as its result is dropped; it comes first because
// the static module pointer is dereferenced right after and must not be null by then.
TamsoCoreModule& coreModule()
{
    test::engineModel();
    return *TamsoCoreModule::instance;
}

// Builds an object through its class definition, with each property the class lists set to its
// default. The cast to T is unchecked, so T must be the class that `classObject` creates or a base
// of it. Relationship targets are not filled in, not even required ones;
// ANullRequiredTargetFailsTheRead depends on that.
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

// Serialises `root` into memory without its transient properties. Both sides of the byte
// comparison go through here, so the filter is the same for each.
Bytes write(modrix::core::ModelObject* root)
{
    Bytes bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::core::CompactBinaryObjectOutput> output(new modrix::core::CompactBinaryObjectOutput(stream.get()));
    root->write(*output, modrix::core::WriteOptions::nonTransientProperties);
    // Flushed before the return, because bytes that the output wrote only on its destruction could
    // come too late for the returned vector.
    output->flush();
    return bytes;
}

// A session whose client mirrors the engine's model, logged in with `root`.
struct EngineSession : Session {
    // The login is answered inside the constructor, so a constructed session already has its root.
    // `root` has to stay alive only for the length of this call as far as the tests need it: from
    // then on they work with clientRoot().
    explicit EngineSession(modrix::core::ModelObject* root)
        : Session(modrix::client::ResponseFlowControl::none, modrix::testserver::AddressFamily::ipv4,
                  &test::engineModel())
    {
        acceptLogin(modrix::testserver::LoginAnswer(), root);
    }
    // The root as the client's object manager holds it, not the object given to the constructor.
    // It comes back as a raw pointer that keeps nothing alive.
    modrix::core::ModelObject* clientRoot() { return client->getObjectManager()->getRoot(); }
};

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
    // Written before the login, so the expected bytes come from the object as the test built it.
    const Bytes sent = write(options.get());

    EngineSession session(options.get());
    Bytes received;
    // The client's objects are read on its manager thread. The lambda fills a local by reference
    // and the next line reads it, so the call must not return before the lambda has run.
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
        // Made as a plain ModelObject so that one loop can serve both classes; the required target
        // stays null.
        SmartPtr<modrix::core::ModelObject> object = make<modrix::core::ModelObject>(c, 1);
        // The object is also written inside the macro, so an exception of another type from the
        // writer would fail the expectation as well.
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
    // The temporary smart pointer lives until the end of this statement, which covers the login in
    // the constructor.
    EngineSession session(make<DeviceItemReference>(module.deviceItemReferenceClass.get(), 1).get());
    auto* item = static_cast<modrix::core::OneToOneRelationshipDefinition*>(
        module.deviceItemReferenceClass->itemDefinition.get());
    auto* reference = static_cast<DeviceItemReference*>(session.clientRoot());
    // The reference is published as its own item, so no second object is needed and the request
    // must name id 1 both as the changed object and as the target.
    onManagerThread(*session.client, [&] { item->publishValue(reference, reference); });
    SmartPtr<modrix::core::ModelObject> message = session.connection->receive();
    auto* request = dynamic_cast<modrix::protocol::SetPointerValueToObjectChangeRequest*>(message.get());
    // The cast gives null for a missing message as well as for one of another type; the assertion
    // stops the test before the pointer is used.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getObjectId(), 1);
    // Written as a literal and not read from the definition, so a changed property id makes the
    // test fail.
    EXPECT_EQ(request->getPropertyId(), 5196);
    EXPECT_EQ(request->getToObjectId(), 1);

    // Starts out non-null so that the expectation of null below can hold only if the lambda has
    // really read the item.
    modrix::core::ModelObject* itemAfterPublish = reference;
    SmartPtr<modrix::core::ModelObject> clone;
    onManagerThread(*session.client, [&] {
        itemAfterPublish = reference->getItem();
        // The item is set locally before cloning; with an empty item, a clone without one would
        // prove nothing. It is cleared again afterwards, so the object does not still point to
        // itself when the session ends.
        reference->setItem(reference);
        clone = reference->clone();
        reference->setItem(nullptr);
    });
    EXPECT_EQ(itemAfterPublish, nullptr);
    EXPECT_EQ(static_cast<DeviceItemReference*>(clone.get())->getItem(), nullptr);
}

} // namespace
} // namespace tmo::core
