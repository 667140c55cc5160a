// Structural edits and operation calls from the peer on a managed tree:
// removals and releases for a move keep an object findable by id until a later
// request of the batch places it again; deletions drop it; objects sent as
// data are read with the client's model; malformed requests change nothing.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RequestFixture.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/VectorOutputStream.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/CompactBinarySerializationFormat.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/WriteOptions.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/SerializationException.h"
#include "modrix/json_io/JSONSerializationFormat.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DeleteItemChangeRequest.h"
#include "modrix/protocol/InsertItemFromDataChangeRequest.h"
#include "modrix/protocol/InsertItemFromJSONDataChangeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/ReleaseItemForMoveChangeRequest.h"
#include "modrix/protocol/RemoveAllItemsChangeRequest.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromJSONDataChangeRequest.h"
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"

namespace modrix::protocol::fixture {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Makes a request that carries only its target id. Callers set the other fields, and a field they
// leave out keeps the value the constructor gave it.
template <class T>
SmartPtr<T> made(int32_t objectId)
{
    SmartPtr<T> request(new T());
    // Relationships are set up before any caller fills them, as the calls do with their argument
    // lists.
    request->initRelationships();
    request->setTargetObjectId(objectId);
    return request;
}

// Nothing is checked here, so tests can pass an index of -1 or the id of an object that does not
// exist.
SmartPtr<Request> insertWithId(int32_t owner, int32_t relationship, int32_t index, int32_t item)
{
    SmartPtr<InsertItemWithIdChangeRequest> request = made<InsertItemWithIdChangeRequest>(owner);
    request->setRelationshipId(relationship);
    request->setInsertIndex(index);
    request->setObjectIdToInsert(item);
    return request;
}

// The class decides what becomes of the item: the default, a removal, leaves it findable for a
// later insert of the same batch, while DeleteItemChangeRequest drops its id.
template <class T = RemoveItemChangeRequest>
SmartPtr<Request> removeAt(int32_t owner, int32_t relationship, int32_t index)
{
    SmartPtr<T> request = made<T>(owner);
    request->setRelationshipId(relationship);
    request->setIndexToRemove(index);
    return request;
}

// Fits requests that need no more than an owner and a property. Those that also carry object data
// are built in the tests, because the returned Request pointer no longer offers their setters.
template <class T>
SmartPtr<Request> onProperty(int32_t owner, int32_t property)
{
    SmartPtr<T> request = made<T>(owner);
    request->setPropertyId(property);
    return request;
}

SmartPtr<Request> setPointerTo(int32_t owner, int32_t property, int32_t target)
{
    return SetPointerValueToObjectChangeRequest::create(owner, property, target);
}

// Each amount becomes one Int32 argument, so an empty vector gives a call with no arguments. The
// tests use this to send too few or too many.
SmartPtr<Request> invoke(int32_t target, int32_t operation, std::vector<int32_t> amounts)
{
    core::ObjectList arguments;
    for (int32_t amount : amounts) {
        arguments.push_back(SmartPtr<base::core::Object>(new base::core::Int32(amount)));
    }
    SmartPtr<InvokeOperationRequest> request = made<InvokeOperationRequest>(target);
    request->setOperationId(operation);
    request->replaceArguments(arguments, nullptr);
    return request;
}

SmartPtr<Request> invokeWith(int32_t target, int32_t operation, base::core::Object* argument)
{
    SmartPtr<InvokeOperationRequest> request = made<InvokeOperationRequest>(target);
    request->setOperationId(operation);
    // The reference count lives in the object, so wrapping a raw pointer to a part of the tree
    // adds an owner and does not take the part away from the tree.
    request->replaceArguments({SmartPtr<base::core::Object>(argument)}, nullptr);
    return request;
}

// The order of the list is the order in the batch, and it matters: a move works only when the
// removal or release stands before the request that places the object again.
SmartPtr<Request> batch(std::initializer_list<SmartPtr<Request>> requests)
{
    SmartPtr<CompositeRequest> composite = CompositeRequest::create();
    for (const SmartPtr<Request>& request : requests) {
        composite->append(request.get());
    }
    return composite;
}

// A new part of the given id and level, with a child part, as bytes.
std::vector<unsigned char> partAsData(uint32_t id, int32_t level, modrix::io::SerializationFormat& format)
{
    SmartPtr<Part> part = makePart(id);
    part->level = level;
    // The child takes the next id, so callers must leave a gap: part 20 brings part 21 with it,
    // and part 40 brings part 41.
    part->insertIntoChildren(makePart(id + 1).get(), 0);
    std::vector<std::uint8_t> bytes;
    SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(&bytes));
    SmartPtr<modrix::io::ObjectOutput> output = format.createObjectOutput(stream.get());
    part->write(*output, core::WriteOptions::allProperties);
    // The stream writes into the local vector, so buffered output has to reach it before the
    // vector is returned.
    output->flush();
    return bytes;
}

std::vector<unsigned char> compactBinaryPart(uint32_t id, int32_t level)
{
    SmartPtr<core::CompactBinarySerializationFormat> format(new core::CompactBinarySerializationFormat(nullptr, nullptr));
    return partAsData(id, level, *format);
}

String jsonPart(uint32_t id, int32_t level)
{
    std::vector<unsigned char> bytes = partAsData(id, level, *json_io::JSONSerializationFormat::getInstance());
    // The length is passed because the bytes do not end with a null character.
    return String(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Member ids used in these tests: 302 is level, 311 children, 312 slot, 313 link, 314 resize, 316
// stop and 317 adopt. Of the relationships, children and slot own their objects, while link is
// weak.
class StructuralRequestTest : public RequestFixture {
protected:
    // Gives null for an id the manager does not know. The cast is unchecked, so it suits only ids
    // of parts; the object of the other class is reachable through the client alone.
    Part* find(uint32_t id) { return static_cast<Part*>(manager->getObjectById(id)); }
};

TEST_F(StructuralRequestTest, RemoveThenInsertWithIdMovesTheItemKeepingItsIdAndSubtree)
{
    // Taken before the move, so that the checks below prove it is the same object and not a copy
    // with the same id.
    Part* moved = find(2);
    // The index counts after the removal: children [2, 3] become [3], and inserting at 1, now the
    // size, appends to give [3, 2].
    SmartPtr<Request> request = batch({removeAt(1, 311, 0), insertWithId(1, 311, 1, 2)});
    apply(request.get());
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[0]->getObjectId(), 3u);
    EXPECT_EQ(root->children[1].get(), moved);
    EXPECT_EQ(find(2), moved);
    EXPECT_EQ(find(4), moved->slot.get());
    EXPECT_EQ(moved->getParent(), root.get());
}

TEST_F(StructuralRequestTest, DeleteThenInsertWithIdReachesTheFatalReport)
{
    // Differs from the move above only in the first request: the deletion drops id 2 at once, so
    // the insert that follows finds nothing.
    SmartPtr<Request> request = batch({removeAt<DeleteItemChangeRequest>(1, 311, 0), insertWithId(1, 311, 1, 2)});
    // The statement runs in a child process, so the tree of this process keeps part 2.
    EXPECT_FATAL_REPORT(apply(request.get()),
                        "Illegal state: No object with id 2 found to insert into 1-many relationship");
    SmartPtr<Request> unknown = insertWithId(1, 311, 0, 17);
    EXPECT_FATAL_REPORT(apply(unknown.get()),
                        "Illegal state: No object with id 17 found to insert into 1-many relationship");
}

TEST_F(StructuralRequestTest, DeleteAndRemoveAllDropIdsAtOnce)
{
    // Part 4 sits in the slot of part 2 and goes with it, which is why both ids are looked up
    // afterwards.
    SmartPtr<Request> deletion = removeAt<DeleteItemChangeRequest>(1, 311, 0);
    apply(deletion.get());
    EXPECT_EQ(find(2), nullptr);
    EXPECT_EQ(find(4), nullptr);
    ASSERT_EQ(root->children.size(), 1u);
    SmartPtr<Request> clear = made<RemoveAllItemsChangeRequest>(1);
    static_cast<RemoveAllItemsChangeRequest*>(clear.get())->setRelationshipId(311);
    apply(clear.get());
    // The second clear meets an empty list, which is allowed and must change nothing.
    apply(clear.get());
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(find(3), nullptr);
}

TEST_F(StructuralRequestTest, ReleaseForMoveThenSetPointerMovesTheTarget)
{
    Part* moved = find(4);
    // The slot of part 3 is empty, so this release has nothing to let go. It must pass without a
    // change and without a failed assertion, which the last check of the test covers.
    SmartPtr<Request> emptyRelease = onProperty<ReleaseItemForMoveChangeRequest>(3, 312);
    const std::string before = snapshot();
    apply(emptyRelease.get());
    EXPECT_EQ(snapshot(), before);

    // Part 4 has no owner between the two requests, yet it must stay findable by id until the
    // second one puts it into the slot of part 3.
    SmartPtr<Request> request = batch({onProperty<ReleaseItemForMoveChangeRequest>(2, 312), setPointerTo(3, 312, 4)});
    apply(request.get());
    EXPECT_EQ(find(2)->slot, nullptr);
    EXPECT_EQ(find(3)->slot.get(), moved);
    EXPECT_EQ(find(4), moved);
    EXPECT_TRUE(failedAssertions().empty());
}

TEST_F(StructuralRequestTest, SetPointerToNullReleasesAStrongTarget)
{
    // The slot was the only owner of part 4, and no later request places it again, so its id must
    // disappear as well.
    SmartPtr<Request> request = onProperty<SetPointerValueToNullChangeRequest>(2, 312);
    apply(request.get());
    EXPECT_EQ(find(2)->slot, nullptr);
    EXPECT_EQ(find(4), nullptr);
}

TEST_F(StructuralRequestTest, ObjectsSentAsDataAreReadWithTheClientsModel)
{
    // The four requests cover both formats for both kinds of relationship. Each object gets an id
    // range of its own, so that every part can be found by id afterwards.
    SmartPtr<SetPointerValueFromDataChangeRequest> fromData = made<SetPointerValueFromDataChangeRequest>(3);
    fromData->setPropertyId(312);
    fromData->setObjectData(compactBinaryPart(20, 42));
    SmartPtr<SetPointerValueFromJSONDataChangeRequest> fromJSON = made<SetPointerValueFromJSONDataChangeRequest>(2);
    fromJSON->setPropertyId(312);
    fromJSON->setObjectData(jsonPart(30, 43));
    SmartPtr<InsertItemFromDataChangeRequest> insertData = made<InsertItemFromDataChangeRequest>(1);
    insertData->setRelationshipId(311);
    insertData->setInsertIndex(2);
    insertData->setObjectData(compactBinaryPart(40, 44));
    SmartPtr<InsertItemFromJSONDataChangeRequest> insertJSON = made<InsertItemFromJSONDataChangeRequest>(1);
    insertJSON->setRelationshipId(311);
    // Applied after the insert at 2: children go from [2, 3] to [2, 3, 40] and then to [50, 2, 3,
    // 40].
    insertJSON->setInsertIndex(0);
    insertJSON->setObjectData(jsonPart(50, 45));

    // The temporary batch lives to the end of this full expression, so the raw pointer stays valid
    // while apply runs.
    apply(batch({fromData, fromJSON, insertData, insertJSON}).get());

    ASSERT_NE(find(20), nullptr);
    EXPECT_EQ(find(3)->slot.get(), find(20));
    EXPECT_EQ(find(20)->level, 42);
    // The child parts inside the data must become known by id too, not just the object that was
    // sent.
    EXPECT_NE(find(21), nullptr);
    EXPECT_EQ(find(2)->slot.get(), find(30));
    EXPECT_EQ(find(30)->level, 43);
    // Part 30 replaced part 4 in the slot of part 2, which leaves part 4 without an owner.
    EXPECT_EQ(find(4), nullptr);
    ASSERT_EQ(root->children.size(), 4u);
    EXPECT_EQ(root->children[0].get(), find(50));
    EXPECT_EQ(root->children[3].get(), find(40));
    EXPECT_EQ(find(41)->getParent(), find(40));
}

TEST_F(StructuralRequestTest, UnreadableObjectDataStopsTheProcessWithTheReadersMessage)
{
    std::vector<unsigned char> truncated = compactBinaryPart(20, 42);
    // Half of a valid message starts correctly and then runs out of bytes.
    truncated.resize(truncated.size() / 2);
    SmartPtr<SetPointerValueFromDataChangeRequest> fromData = made<SetPointerValueFromDataChangeRequest>(3);
    fromData->setPropertyId(312);
    fromData->setObjectData(truncated);
    // The pattern stops where the reader's own text begins, so the test does not depend on its
    // wording.
    EXPECT_FATAL_REPORT(apply(fromData.get()), "Illegal state: Could not deserialize object from data sent by server: ");

    SmartPtr<InsertItemFromJSONDataChangeRequest> fromJSON = made<InsertItemFromJSONDataChangeRequest>(1);
    fromJSON->setRelationshipId(311);
    // The text breaks off after the colon, before a value. The insert index is left unset because
    // reading is expected to fail first.
    fromJSON->setObjectData(String("{\"class\": "));
    EXPECT_FATAL_REPORT(apply(fromJSON.get()), "Illegal state: Could not deserialize object from data sent by server: ");
}

TEST_F(StructuralRequestTest, SetPointerToAnUnknownIdStopsTheProcess)
{
    // The report has to show the id as the signed -1 that was sent, although getObjectById takes
    // an unsigned number.
    SmartPtr<Request> request = setPointerTo(3, 312, -1);
    EXPECT_FATAL_REPORT(apply(request.get()), "Illegal state: Object with id -1 not found");
}

// One malformed request: `name` labels a failure, `make` builds the request only when its turn
// comes, and `problem` is a part of the expected message.
struct MalformedCase {
    const char* name;
    std::function<SmartPtr<Request>()> make;
    const char* problem;
};

TEST_F(StructuralRequestTest, MalformedRequestsAreReportedAndChangeNothing)
{
    // Object 5 is of another class; the client knows it by id.
    SmartPtr<core::ModelObject> stranger(FixtureModule::instance->otherClass->newInstance());
    // The tree uses ids 1 to 4, so 5 does not hide any part.
    stranger->setObjectId(5);
    // The client looks here before it asks the manager. The map holds a plain pointer, so
    // `stranger` must live until the last request has been applied.
    client.extras[5] = stranger.get();
    // An insert index may run from 0 to the size, an index to remove only to the size less one.
    // Part 3 has no children, so inserting at 1 is already too far; the root has two, so removing
    // at 2 is. Parts 2 and 4 count as held because the root and the slot of part 2 own them.
    const std::vector<MalformedCase> cases = {
        {"insert below 0", [] { return insertWithId(3, 311, -1, 4); }, "Insert index -1 is outside the children"},
        {"insert past the end", [] { return insertWithId(3, 311, 1, 4); }, "Insert index 1 is outside"},
        {"remove at the size", [] { return removeAt(1, 311, 2); }, "Index 2 to remove is outside"},
        {"remove below 0", [] { return removeAt<DeleteItemChangeRequest>(1, 311, -1); },
         "Index -1 to remove is outside"},
        {"remove from an empty list", [] { return removeAt(3, 311, 0); }, "of 0 items"},
        {"relationship id of an attribute", [] { return removeAt(1, 302, 0); },
         "Member level with id 302 of an object of type fixture.part is not a one-to-many relationship"},
        {"relationship id of a to-one", [] { return insertWithId(1, 312, 0, 3); }, "is not a one-to-many"},
        {"unknown relationship id", [] { return removeAt(1, 999, 0); }, "No member with id 999 exists"},
        {"insert an object still held", [] { return insertWithId(3, 311, 0, 4); },
         "The object with id 4 is still held by another owner"},
        {"set pointer on a to-many", [] { return setPointerTo(1, 311, 3); }, "is not a one-to-one relationship"},
        {"set pointer on an attribute", [] { return setPointerTo(1, 302, 3); }, "is not a one-to-one relationship"},
        {"strong pointer to an object still held", [] { return setPointerTo(3, 312, 2); },
         "The object with id 2 is still held by another owner"},
        {"release of a pointer that does not move", [] { return onProperty<ReleaseItemForMoveChangeRequest>(2, 313); },
         "is not a movable one-to-one relationship"},
        {"release of an attribute", [] { return onProperty<ReleaseItemForMoveChangeRequest>(2, 301); },
         "is not a movable one-to-one relationship"},
        {"too few arguments", [] { return invoke(2, 314, {}); }, "takes 1 arguments, not 0"},
        {"too many arguments", [] { return invoke(2, 316, {1}); }, "takes 0 arguments, not 1"},
        {"insert an object of another class", [] { return insertWithId(3, 311, 0, 5); },
         "An object of type fixture.other cannot be an item of the children relationship"},
        {"pointer to an object of another class", [] { return setPointerTo(3, 313, 5); },
         "An object of type fixture.other cannot be the value of the link relationship"},
        {"insert the root below itself", [] { return insertWithId(3, 311, 0, 1); },
         "The object with id 1 cannot be inserted into the children relationship below itself"},
        {"strong pointer to the root below itself", [] { return setPointerTo(3, 312, 1); },
         "The object with id 1 cannot be the value of the slot relationship below itself"},
        {"object argument of another class", [stranger] { return invokeWith(2, 317, stranger.get()); },
         "Argument 0 of operation adopt is an object of type fixture.other, not of type fixture.part"},
        {"to-many edit of an unknown object", [] { return removeAt(99, 311, 0); }, "No object with id 99 exists"},
        {"argument list with an empty slot",
         [] {
             SmartPtr<InvokeOperationRequest> request = made<InvokeOperationRequest>(2);
             request->setOperationId(314);
             // The null takes up a place, so the list has the one argument resize expects. The
             // count is right and the empty place itself must be reported.
             request->insertIntoArguments(nullptr, 0);
             // The new pointer takes its own reference before the local one is released.
             return SmartPtr<Request>(request.get());
         },
         "Argument 0 of operation resize is missing"},
        {"weak pointer to an object sent as data",
         [] {
             // The data itself is readable. The request is refused because a weak link would not
             // own the new part, and nothing else in the tree would either.
             SmartPtr<SetPointerValueFromDataChangeRequest> request = made<SetPointerValueFromDataChangeRequest>(2);
             request->setPropertyId(313);
             request->setObjectData(compactBinaryPart(20, 42));
             return SmartPtr<Request>(request.get());
         },
         "An object that is not part of the tree cannot be the value of the weak link relationship"},
        {"weak pointer to an object sent as JSON data",
         [] {
             // The same refusal has to hold for the JSON form of the request.
             SmartPtr<SetPointerValueFromJSONDataChangeRequest> request =
                 made<SetPointerValueFromJSONDataChangeRequest>(2);
             request->setPropertyId(313);
             request->setObjectData(jsonPart(30, 43));
             return SmartPtr<Request>(request.get());
         },
         "An object that is not part of the tree cannot be the value of the weak link relationship"},
    };
    // Taken once before the loop, so every case is compared with the untouched tree and a change
    // made by one case cannot become the baseline of the next.
    const std::string before = snapshot();
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up over the cases, and the check below expects exactly one from this case.
        failedAssertions().clear();
        SmartPtr<Request> request = c.make();
        apply(request.get());
        // Must be an ASSERT: the lines below read element 0, which an empty list does not have.
        ASSERT_EQ(failedAssertions().size(), 1u);
        // The message must begin with this prefix, while the specific problem may stand anywhere
        // in it.
        EXPECT_EQ(failedAssertions()[0].rfind("Unsupported operation: ", 0), 0u) << failedAssertions()[0];
        EXPECT_NE(failedAssertions()[0].find(c.problem), std::string::npos) << failedAssertions()[0];
        EXPECT_EQ(snapshot(), before);
        // A refused call must not have run its operation either.
        EXPECT_TRUE(appliedLog().empty());
    }
}

// Bytes as they arrive, big-endian 32-bit words written in hex.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        // The highest byte goes first: 0x5f becomes 00 00 00 5f. The shift must be signed, since
        // the loop ends when it reaches -8.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return bytes;
}

// A batch (class 0x5f) or list value (0x34) of `count` elements, each of
// the same class holding the one before it by reference: element k (object
// k + 1) holds object k, so application nests `count` deep.
std::vector<uint8_t> chainedByReference(uint32_t classId, uint32_t count)
{
    // The outer object is number 1. With a count of 3 and class 0x5f the words are 5f, then 5f 3,
    // then 5f 1 2 3, then 5f 1 3 3, then 3: here 1 followed by k refers back to object k, and 3
    // closes a list.
    std::vector<uint8_t> bytes = words({classId});
    for (uint32_t k = 1; k <= count; ++k) {
        // The first element has no earlier element to hold, and object 1 is the outer one, so it
        // stays empty.
        const std::vector<uint8_t> element =
            k == 1 ? words({classId, 3}) : words({classId, 1, k, 3});
        bytes.insert(bytes.end(), element.begin(), element.end());
    }
    const std::vector<uint8_t> end = words({3});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

// As chainedByReference, but element k holds object k twice: applying the
// last element handles about 2^count messages.
std::vector<uint8_t> doubledByReference(uint32_t classId, uint32_t count)
{
    // Element 1 handles one message, element 2 itself and twice element 1, so 3, and element 3
    // handles 7: element k comes to 2^k - 1. The bytes grow only in step with the count.
    std::vector<uint8_t> bytes = words({classId});
    for (uint32_t k = 1; k <= count; ++k) {
        const std::vector<uint8_t> element =
            k == 1 ? words({classId, 3}) : words({classId, 1, k, 1, k, 3});
        bytes.insert(bytes.end(), element.begin(), element.end());
    }
    const std::vector<uint8_t> end = words({3});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

SmartPtr<core::ModelObject> readMessage(const std::vector<uint8_t>& bytes)
{
    // Reads with the protocol model, in which the request classes are defined, and not with the
    // fixture's model of parts.
    return ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObjectFromData(
        bytes, core::ReadOptions::nonTransientProperties);
}

// A message that holds itself, or nests beyond the reader's bound through
// references, is refused when read: nothing of it is applied, nothing leaks
// (checked under ASan) and nothing recurses without end.
TEST_F(StructuralRequestTest, MessagesThatHoldThemselvesOrNestTooDeeplyAreRefusedWhenRead)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // In the first two cases object 1 holds a reference to object 1. In the call, the request is
    // object 1 and its argument list object 2, so the list refers to 2. At 40 levels the doubled
    // messages would take about 10^12 steps to apply, so they must be refused on reading, although
    // 40 levels of single references need far fewer.
    const Case cases[] = {
        {"batch holding itself", words({0x5f, 1, 1, 3})},
        {"list value holding itself", words({0x34, 1, 1, 3})},
        {"call to an unknown object whose argument list holds itself",
         words({0x27, 123, 314, 0x34, 1, 2, 3, 3})},
        {"batches nested by reference beyond the bound", chainedByReference(0x5f, CompositeRequest::MAX_NESTING + 1)},
        {"lists nested by reference beyond the bound", chainedByReference(0x34, ListProtocolValue::MAX_NESTING + 1)},
        {"batches naming the one below twice, 40 deep", doubledByReference(0x5f, 40)},
        {"lists naming the one below twice, 40 deep", doubledByReference(0x34, 40)},
    };
    const std::string before = snapshot();
    for (const Case& c : cases) {
        // Only reading is tried. A message that got through would fail the check without ever
        // being applied.
        EXPECT_THROW(readMessage(c.bytes), io::SerializationException) << c.what;
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(failedAssertions().empty());

    // Below the bounds, batches nested by reference read and apply.
    EXPECT_NO_THROW(readMessage(doubledByReference(0x5f, 16)));
    // One level less than the bound, so the message must be accepted. Its batches hold nothing but
    // other batches, so applying it walks the whole depth and leaves the tree as it was.
    SmartPtr<core::ModelObject> deep = readMessage(chainedByReference(0x5f, CompositeRequest::MAX_NESTING - 1));
    apply(static_cast<Request*>(deep.get()));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(StructuralRequestTest, ReceivedCallsInvokeTheOperationAndAnswerNothing)
{
    SmartPtr<Request> plain = invoke(2, 314, {3});
    apply(plain.get());
    core::ObjectList arguments{SmartPtr<base::core::Object>(new base::core::Int32(9))};
    // Takes the target part and the operation's definition where the other calls take numbers. The
    // checks below confirm that the id it derives is the same 314.
    SmartPtr<InvokeOperationRequest> sync =
        InvokeOperationRequest::createSync(find(3), parts().resize.get(), arguments, nullptr);
    EXPECT_TRUE(sync->isSynchronous());
    EXPECT_EQ(sync->getOperationId(), 314);
    apply(sync.get());
    SmartPtr<Request> noArguments = invoke(3, 316, {});
    apply(noArguments.get());
    // Part 4 is already owned by the slot of part 2; as an argument it is only referred to and may
    // stay there.
    SmartPtr<Request> objectArgument = invokeWith(3, 317, find(4));
    apply(objectArgument.get());
    // The log shows one entry for each applied call, in the order of the calls, with the argument
    // value or the id of the object passed.
    EXPECT_EQ(appliedLog(), (std::vector<std::string>{"resize 3", "resize 9", "stop", "adopt 4"}));
}

TEST_F(StructuralRequestTest, AnOperationIdThatNamesNoOperationStopsTheProcess)
{
    // 302 does name a member, the level attribute, but not an operation. It must end like the
    // unknown 999, with a fatal stop, whereas a wrong number of arguments is only reported.
    SmartPtr<Request> attribute = invoke(2, 302, {1});
    EXPECT_FATAL_REPORT(apply(attribute.get()), "Operation with id 302 not found for an object of type fixture.part");
    SmartPtr<Request> unknown = invoke(2, 999, {});
    EXPECT_FATAL_REPORT(apply(unknown.get()), "Operation with id 999 not found for an object of type fixture.part");
}

} // namespace
} // namespace modrix::protocol::fixture
