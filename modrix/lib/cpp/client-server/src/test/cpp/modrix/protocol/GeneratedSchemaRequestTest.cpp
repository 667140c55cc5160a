// Requests applied to a tree of the generated test schema: the generated
// relationship and attribute definitions receive what the requests hand
// them, and what they must not receive never reaches them.

#include <vector>

#include <gtest/gtest.h>

#include "RegisterTestSchemaModules.h"
#include "RequestFixture.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/Int32ValueChangeRequest.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"

namespace modrix::protocol::fixture {
namespace {

using base::core::SmartPtr;
using base::core::String;

// The ids are used both for member lookups and as relationship or property ids in the requests.
// The unchecked casts below rely on their kinds: PARTS must name a to-many relationship and SIZE
// an int32 attribute.
constexpr int32_t PARTS = 9401;
constexpr int32_t MAIN_PART = 9404;
constexpr int32_t SIZE = 9301;

// Built on the first call and shared by the tests. The reference taken by hand is never given
// back, so the model and its class definitions outlive the objects the tests make from them.
core::Model& gadgetModel()
{
    static core::Model* const model = [] {
        auto* made = new core::Model();
        made->incrementRefCount();
        quonta::test_schema::registerTestSchemaModules(*made);
        return made;
    }();
    return *model;
}

// The class lookup is not checked, so the name must be a registered one. The id is set by hand so
// that requests can address the object by a known number.
SmartPtr<core::ModelObject> make(const char* qualifiedName, uint32_t id)
{
    SmartPtr<core::ModelObject> object(gadgetModel().findClass(String(qualifiedName))->newInstance());
    object->initRelationships();
    object->setObjectId(id);
    return object;
}

// Each test starts from gadget 1 holding parts 2 and 3. The manager must stay declared before the
// client, whose constructor is given its raw pointer.
class GeneratedSchemaRequestTest : public ::testing::Test {
protected:
    GeneratedSchemaRequestTest()
        : gadget(make("gadgets.gadget", 1)),
          thread(String("test events"), true, base::core::Thread::ThreadPriority::Normal),
          manager(new core::DefaultObjectManager()), client(manager.get(), &gadgetModel())
    {
        ProtocolModel::getInstance();
        // Inserting at the current count appends, so part 2 lands at index 0 and part 3 at index
        // 1.
        for (uint32_t id : {2u, 3u}) {
            parts()->insert(gadget.get(), make("gadgets.part", id).get(), parts()->getValueCount(gadget.get()));
        }
        manager->attachToEventThread(gadget.get(), &thread);
    }
    // Gives up the manager before the members are destroyed; by declaration order alone the client
    // would go first.
    ~GeneratedSchemaRequestTest() override { manager = nullptr; }

    core::OneToManyRelationshipDefinition* parts()
    {
        return static_cast<core::OneToManyRelationshipDefinition*>(
            gadget->getClassDefinition()->getMemberById(PARTS));
    }
    // Runs the request inside an action of the manager. The action lives on the stack and its
    // lambda captures by reference, so it must have finished when execute returns.
    void apply(Request* request)
    {
        core::FunctionAction action([&] { request->applyToClient(&client); });
        action.setManager(manager.get());
        manager->execute(&action);
    }

    SmartPtr<core::ModelObject> gadget;
    core::EventDrivenThread thread;
    SmartPtr<core::DefaultObjectManager> manager;
    TreeClient client;
};

// The four requests depend on their order. The parts go from [2, 3] to [3] by the removal and to
// [3, 2] by the insertion; the third request then brings in object 20, which the fourth changes.
TEST_F(GeneratedSchemaRequestTest, RemoveThenInsertWithIdKeepsTheIdAndSetPointerFromDataReadsItsTarget)
{
    // Kept to check identity afterwards: the same object must come back, not another one with id
    // 2.
    core::ModelObject* moved = manager->getObjectById(2);
    SmartPtr<RemoveItemChangeRequest> remove(new RemoveItemChangeRequest());
    remove->initRelationships();
    remove->setTargetObjectId(1);
    remove->setRelationshipId(PARTS);
    remove->setIndexToRemove(0);
    SmartPtr<InsertItemWithIdChangeRequest> insert(new InsertItemWithIdChangeRequest());
    insert->initRelationships();
    insert->setTargetObjectId(1);
    insert->setRelationshipId(PARTS);
    // The index counts after the removal: with only part 3 left, 1 is the end of the list.
    insert->setInsertIndex(1);
    insert->setObjectIdToInsert(2);

    // Serves only as the source of the bytes and never joins the tree. Its id travels with the
    // data, which is why the result is looked up as 20.
    SmartPtr<core::ModelObject> sent = make("gadgets.part", 20);
    auto* size = static_cast<core::Int32AttributeDefinition*>(sent->getClassDefinition()->getMemberById(SIZE));
    size->storeValue(sent.get(), 5);
    std::vector<std::uint8_t> bytes;
    {
        SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
        SmartPtr<core::CompactBinarySerializationFormat> format(
            new core::CompactBinarySerializationFormat(nullptr, nullptr));
        SmartPtr<modrix::io::ObjectOutput> output = format->createObjectOutput(stream.get());
        sent->write(*output, core::WriteOptions::allProperties);
        output->flush();
    }
    SmartPtr<SetPointerValueFromDataChangeRequest> fromData(new SetPointerValueFromDataChangeRequest());
    fromData->initRelationships();
    fromData->setTargetObjectId(1);
    fromData->setPropertyId(MAIN_PART);
    fromData->setObjectData(bytes);

    SmartPtr<CompositeRequest> batch = CompositeRequest::create();
    batch->append(remove.get());
    batch->append(insert.get());
    batch->append(fromData.get());
    // Must come last, since the tree has no object 20 until the data has been read.
    batch->append(Int32ValueChangeRequest::create(20, SIZE, 77).get());
    apply(batch.get());

    ASSERT_EQ(parts()->getValueCount(gadget.get()), 2u);
    EXPECT_EQ(parts()->getValueAt(gadget.get(), 0)->getObjectId(), 3u);
    EXPECT_EQ(parts()->getValueAt(gadget.get(), 1), moved);
    EXPECT_EQ(manager->getObjectById(2), moved);
    core::ModelObject* mainPart = manager->getObjectById(20);
    ASSERT_NE(mainPart, nullptr);
    EXPECT_EQ(mainPart->getParent(), gadget.get());
    // 77 instead of the serialized 5 shows that the last request reached the object just read.
    EXPECT_EQ(size->getValue(mainPart), 77);
}

TEST_F(GeneratedSchemaRequestTest, AGadgetIsNeverInsertedAsAPart)
{
    SmartPtr<core::ModelObject> stranger = make("gadgets.gadget", 5);
    // The object is in no tree, so it is entered here under its id; the failure expected below is
    // about its type.
    client.extras[5] = stranger.get();
    SmartPtr<InsertItemWithIdChangeRequest> insert(new InsertItemWithIdChangeRequest());
    insert->initRelationships();
    insert->setTargetObjectId(1);
    insert->setRelationshipId(PARTS);
    insert->setObjectIdToInsert(5);
    failedAssertions().clear();
    base::core::pushAssertionHandler([](const String&, const String& message, const char*, const char*, int, bool*) {
        failedAssertions().push_back(message.toStdString());
        return 0;
    });
    apply(insert.get());
    // Popped before the first ASSERT, which would leave the test early and keep the handler
    // installed.
    base::core::popAssertionHandler();
    ASSERT_EQ(failedAssertions().size(), 1u);
    EXPECT_NE(failedAssertions()[0].find("An object of type gadgets.gadget cannot be an item of the parts relationship"),
              std::string::npos);
    EXPECT_EQ(parts()->getValueCount(gadget.get()), 2u);
}

} // namespace
} // namespace modrix::protocol::fixture
