// Changes in both directions on a tree of the generated test schema: what the
// server sends is applied on the tree's thread, what the engine publishes
// leaves merged once per event, and operation calls wait for their answer.

#include <gtest/gtest.h>

#include "ClientFixture.h"
#include "RegisterTestSchemaModules.h"
#include "base/core/PrimitiveValue.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/InvalidExternalReferenceException.h"
#include "modrix/core/ReadOptions.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/RelationshipDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/Int32ValueChangeRequest.h"
#include "modrix/protocol/StringValueChangeRequest.h"
#include "tst/Gadget.h"

namespace modrix::testserver::test {
namespace {

constexpr int32_t SMALL_COUNT = 9202;
constexpr int32_t TITLE = 9208;
constexpr int32_t PARTS = 9401;
constexpr int32_t PING = 9410;

core::Model* gadgetModel()
{
    static core::Model* const model = [] {
        auto* made = new core::Model();
        made->incrementRefCount();
        quonta::test_schema::registerTestSchemaModules(*made);
        return made;
    }();
    return model;
}

SmartPtr<core::ModelObject> make(const char* qualifiedName, uint32_t id)
{
    // Every property at its default: the document must pass the reader's
    // checks.
    core::ClassDefinition* c = gadgetModel()->findClass(String(qualifiedName));
    SmartPtr<core::ModelObject> object(c->newInstance());
    object->initRelationships();
    for (core::PropertyDefinition* property : c->getProperties()) {
        property->resetToDefault(object.get());
    }
    object->setObjectId(id);
    return object;
}

// A gadget (id 1) holding two parts (ids 2 and 3), as the server's document.
SmartPtr<core::ModelObject> gadgetTree()
{
    SmartPtr<core::ModelObject> gadget = make("gadgets.gadget", 1);
    auto* parts = dynamic_cast<core::RelationshipDefinition*>(gadget->getClassDefinition()->getMemberById(PARTS));
    for (uint32_t id : {2u, 3u}) {
        SmartPtr<core::ModelObject> part = make("gadgets.part", id);
        parts->storeReadValue(gadget.get(), part.get());
    }
    return gadget;
}

struct GadgetSession : Session {
    GadgetSession() : Session(client::ResponseFlowControl::offered, AddressFamily::ipv4, gadgetModel())
    {
        LoginAnswer answer;
        answer.mirrorModel = gadgetModel();
        acceptLogin(answer, gadgetTree().get());
    }
    tst::Gadget* gadget() { return static_cast<tst::Gadget*>(client->getObjectManager()->getRoot()); }
};

template <class T>
T* as(const SmartPtr<core::ModelObject>& message)
{
    return dynamic_cast<T*>(message.get());
}

TEST(ClientChanges, ReceivedTreeKeepsTheServersObjectIds)
{
    GadgetSession session;
    onManagerThread(*session.client, [&] {
        for (uint32_t id : {1u, 2u, 3u}) {
            core::ModelObject* object = session.client->getObjectById(id);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->getObjectId(), id);
        }
        EXPECT_EQ(session.client->getObjectById(4), nullptr);
    });
}

TEST(ClientChanges, ReadOptionsResolveDecimalIdsOfTheTreeOnly)
{
    GadgetSession session;
    auto* parts = dynamic_cast<core::RelationshipDefinition*>(
        session.gadget()->getClassDefinition()->getMemberById(PARTS));
    core::ReadOptions* options = session.client->getReadOptions();
    onManagerThread(*session.client, [&] {
        EXPECT_EQ(options->resolveExternalReference(parts, String("2")), session.client->getObjectById(2));
        for (const char* text : {"", "x", "2x", "99", "4294967298", "-1"}) {
            SCOPED_TRACE(text);
            EXPECT_THROW(options->resolveExternalReference(parts, String(text)),
                         core::InvalidExternalReferenceException);
        }
    });
}

TEST(ClientChanges, ValueChangeFromTheServerIsAppliedOnTheObjectManagerThread)
{
    GadgetSession session;
    session.connection->send(protocol::Int32ValueChangeRequest::create(1, SMALL_COUNT, 7).get());
    ASSERT_TRUE(eventually([&] { return session.client->processed.load() == 1; }));
    EXPECT_EQ(session.client->appliedOffThread.load(), 0);
    int32_t value = 0;
    onManagerThread(*session.client, [&] { value = session.gadget()->getSmallCount(); });
    EXPECT_EQ(value, 7);
    // A received value is not echoed back: the first message the server
    // gets is what the engine publishes afterwards.
    session.connection->send(protocol::StringValueChangeRequest::create(1, TITLE, String("x")).get());
    ASSERT_TRUE(eventually([&] { return session.client->processed.load() == 2; }));
    auto* smallCount = static_cast<core::Int32AttributeDefinition*>(
        session.gadget()->getClassDefinition()->getMemberById(SMALL_COUNT));
    onManagerThread(*session.client, [&] { smallCount->publishValue(session.gadget(), 11); });
    SmartPtr<core::ModelObject> first = session.connection->receive();
    ASSERT_NE(as<protocol::Int32ValueChangeRequest>(first), nullptr);
    EXPECT_EQ(as<protocol::Int32ValueChangeRequest>(first)->getValue(), 11);
}

TEST(ClientChanges, TwoPublishesOfAReducibleMemberInOneEventLeaveAsOneChange)
{
    GadgetSession session;
    // The engine's side changes members through the publishing setters of
    // their definitions.
    core::ClassDefinition* c = session.gadget()->getClassDefinition();
    auto* smallCount = static_cast<core::Int32AttributeDefinition*>(c->getMemberById(SMALL_COUNT));
    auto* title = static_cast<core::StringAttributeDefinition*>(c->getMemberById(TITLE));
    onManagerThread(*session.client, [&] {
        smallCount->publishValue(session.gadget(), 3);
        smallCount->publishValue(session.gadget(), 4);
    });
    // A later event's change marks the end of what the first one sent.
    onManagerThread(*session.client, [&] { title->publishValue(session.gadget(), String("done")); });

    std::vector<int32_t> counts;
    bool titleSeen = false;
    while (!titleSeen) {
        SmartPtr<core::ModelObject> received = session.connection->receive();
        ASSERT_TRUE(received);
        // Both events may leave in one batch.
        std::vector<SmartPtr<core::ModelObject>> messages{received};
        if (auto* composite = as<protocol::CompositeRequest>(received)) {
            messages.clear();
            for (uint64_t i = 0; i < composite->getRequestsCount(); ++i) {
                messages.emplace_back(composite->getRequestsAt(i));
            }
        }
        for (const SmartPtr<core::ModelObject>& message : messages) {
            if (auto* change = as<protocol::Int32ValueChangeRequest>(message)) {
                EXPECT_EQ(change->getTargetObjectId(), 1);
                EXPECT_EQ(change->getPropertyId(), SMALL_COUNT);
                counts.push_back(change->getValue());
            } else if (as<protocol::StringValueChangeRequest>(message)) {
                titleSeen = true;
            }
        }
    }
    EXPECT_EQ(counts, std::vector<int32_t>{4});
    // The server's copy took both changes.
    int32_t mirroredCount = 0;
    String mirroredTitle;
    ASSERT_TRUE(eventually([&] {
        session.connection->inspectMirror([&](core::ModelObject* root) {
            mirroredCount = static_cast<tst::Gadget*>(root)->getSmallCount();
            mirroredTitle = static_cast<tst::Gadget*>(root)->getTitle();
        });
        return mirroredTitle.toStdString() == "done";
    }));
    EXPECT_EQ(mirroredCount, 4);
}

TEST(ClientChanges, SynchronousOperationCallReturnsTheAnswerAfterEarlierMessagesAreApplied)
{
    GadgetSession session;
    std::thread server([&] {
        SmartPtr<core::ModelObject> call = session.connection->receiveMatching(
            [](core::ModelObject* message) {
                auto* invoke = dynamic_cast<protocol::InvokeOperationRequest*>(message);
                return invoke && invoke->isSynchronous();
            });
        ASSERT_TRUE(call);
        EXPECT_EQ(as<protocol::InvokeOperationRequest>(call)->getOperationId(), PING);
        // Arrives first and is applied while the call waits.
        session.connection->send(protocol::Int32ValueChangeRequest::create(1, SMALL_COUNT, 9).get());
        session.connection->send(makeInt32Value(42).get());
    });
    SmartPtr<base::core::Object> result;
    int32_t countWhenAnswered = 0;
    onManagerThread(*session.client, [&] {
        auto* ping = static_cast<core::OperationDefinition*>(
            session.gadget()->getClassDefinition()->getMemberById(PING));
        result = session.client->invokeOperationSync(session.gadget(), ping, core::ObjectList());
        countWhenAnswered = session.gadget()->getSmallCount();
        EXPECT_TRUE(session.client->hasNoPendingSyncInvocation());
    });
    server.join();
    auto* number = dynamic_cast<base::core::Int32*>(result.get());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getValue(), 42);
    EXPECT_EQ(countWhenAnswered, 9);
}

SmartPtr<core::ModelObject> makeErrorValue()
{
    SmartPtr<core::ModelObject> error(
        protocol::ProtocolModel::getInstance()->findClass(String("modrix_protocol.error_value"))->newInstance());
    error->initRelationships();
    return error;
}

// An error value ends the waiting call with no result; an error or a plain
// value that arrives while no call waits is dropped and leaves the next call's
// answer alone.
TEST(ClientChanges, ErrorValueEndsTheWaitingCallAndStrayValuesAreDroppedWhenNoneWaits)
{
    GadgetSession session;
    session.connection->send(makeErrorValue().get());
    session.connection->send(makeInt32Value(7).get());
    session.connection->send(protocol::Int32ValueChangeRequest::create(1, SMALL_COUNT, 5).get());
    ASSERT_TRUE(eventually([&] {
        int32_t count = 0;
        onManagerThread(*session.client, [&] { count = session.gadget()->getSmallCount(); });
        return count == 5;
    }));
    std::thread server([&] {
        for (bool answerWithError : {false, true}) {
            SmartPtr<core::ModelObject> call = session.connection->receiveMatching([](core::ModelObject* message) {
                auto* invoke = dynamic_cast<protocol::InvokeOperationRequest*>(message);
                return invoke && invoke->isSynchronous();
            });
            ASSERT_TRUE(call);
            session.connection->send(answerWithError ? makeErrorValue().get() : makeInt32Value(42).get());
        }
    });
    SmartPtr<base::core::Object> answered;
    SmartPtr<base::core::Object> failed;
    onManagerThread(*session.client, [&] {
        auto* ping = static_cast<core::OperationDefinition*>(
            session.gadget()->getClassDefinition()->getMemberById(PING));
        answered = session.client->invokeOperationSync(session.gadget(), ping, core::ObjectList());
        failed = session.client->invokeOperationSync(session.gadget(), ping, core::ObjectList());
        EXPECT_TRUE(session.client->hasNoPendingSyncInvocation());
    });
    server.join();
    auto* number = dynamic_cast<base::core::Int32*>(answered.get());
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getValue(), 42);
    EXPECT_EQ(failed.get(), nullptr);
}

} // namespace
} // namespace modrix::testserver::test
