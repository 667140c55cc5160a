// Writes the protocol-message seeds: messages made by the protocol's own
// classes and written in the connection's compact form, each one that the
// fuzz target's tree (makeGadgetTree) applies without a stop.

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TestSchemaTrees.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Value.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/protocol/BoolValueChangeRequest.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DeleteItemChangeRequest.h"
#include "modrix/protocol/DoubleArrayProtocolValue.h"
#include "modrix/protocol/DoubleValueChangeRequest.h"
#include "modrix/protocol/InsertItemFromDataChangeRequest.h"
#include "modrix/protocol/Int32ArrayValueChangeRequest.h"
#include "modrix/protocol/Int32ValueChangeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/ProtocolModel.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/protocol/StringValueChangeRequest.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using modrix::core::ModelObject;
namespace protocol = modrix::protocol;

// Object and member ids as the test schema numbers them. The requests carry just these numbers, so
// they must match the schema behind makeGadgetTree; an id the tree does not know ends the fuzz
// input early as a deliberate stop.
constexpr int32_t GADGET = 1;
constexpr int32_t ENABLED = 9201, SMALL_COUNT = 9202, GAIN = 9207, TITLE = 9208, INDICES = 9216;
constexpr int32_t PARTS = 9401, MAIN_PART = 9404, LINK = 9405, RESET = 9408, NOTIFY_LEVEL = 9409;

// For request classes filled through setters. The result has its relationships set up and its
// target chosen; the caller still has to set the member id and the index or object data before
// writing it.
template <class T>
SmartPtr<T> made(int32_t objectId)
{
    SmartPtr<T> request(new T());
    // Objects made here by plain construction get this call by hand before any field is set or
    // written; the error value at the end of main follows the same order.
    request->initRelationships();
    request->setTargetObjectId(objectId);
    return request;
}

// Finds the operation by id in the gadget's own class, which is why it takes a live object where
// the other requests take a bare id. The id must be that of an operation, because the cast does
// not check the member's kind. Arguments are matched by position.
SmartPtr<ModelObject> invoke(ModelObject* gadget, int32_t operation, const modrix::core::ObjectList& arguments)
{
    auto* definition =
        static_cast<modrix::core::OperationDefinition*>(gadget->getClassDefinition()->getMemberById(operation));
    return protocol::InvokeOperationRequest::create(gadget, definition, arguments, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The program name counts too, so 2 means exactly one folder argument; anything else prints
    // the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    using quonta::fuzz::toCompact;
    using quonta::fuzz::writeSeed;
    // The result is dropped: the call is there so that the protocol model exists before the first
    // message is made.
    protocol::ProtocolModel::getInstance();
    // Needed for its class and as the target of the two invocations. The changes below are written
    // and not applied to it, so no seed depends on an earlier one.
    SmartPtr<ModelObject> gadget = quonta::fuzz::makeGadgetTree();

    writeSeed(folder, "int32-change", toCompact(protocol::Int32ValueChangeRequest::create(GADGET, SMALL_COUNT, 5).get()));
    writeSeed(folder, "string-change", toCompact(protocol::StringValueChangeRequest::create(GADGET, TITLE, String("two")).get()));
    writeSeed(folder, "array-change",
              toCompact(protocol::Int32ArrayValueChangeRequest::create(GADGET, INDICES, {4, 5, 6}).get()));

    SmartPtr<protocol::SetPointerValueFromDataChangeRequest> fromData =
        made<protocol::SetPointerValueFromDataChangeRequest>(GADGET);
    fromData->setPropertyId(MAIN_PART);
    // Compact form inside compact form: the new part is turned into bytes first, and those bytes
    // become one field of the request, which is then written itself.
    fromData->setObjectData(toCompact(quonta::fuzz::makeObject("gadgets.special_part", 20).get(), true));
    writeSeed(folder, "set-pointer-from-data", toCompact(fromData.get()));

    SmartPtr<protocol::InsertItemFromDataChangeRequest> insert = made<protocol::InsertItemFromDataChangeRequest>(GADGET);
    insert->setRelationshipId(PARTS);
    // Counted from 0, so the new part goes in behind the item at index 0.
    insert->setInsertIndex(1);
    insert->setObjectData(toCompact(quonta::fuzz::makeObject("gadgets.part", 21).get(), true));
    writeSeed(folder, "insert-from-data", toCompact(insert.get()));

    // One argument of each sort: flag, integer, text and a model object built apart from the
    // gadget tree. The order has to follow the operation's parameters.
    modrix::core::ObjectList resetArguments{
        SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(true)),
        SmartPtr<base::core::Object>(new base::core::Int32(3)),
        SmartPtr<base::core::Object>(new base::core::Value<String>(String("all"))),
        SmartPtr<base::core::Object>(quonta::fuzz::makeObject("gadgets.part", 3).get()),
    };
    writeSeed(folder, "invoke-reset", toCompact(invoke(gadget.get(), RESET, resetArguments).get()));

    // Several kinds of change in one message, so a single seed reaches the composite path and each
    // kind inside it.
    SmartPtr<protocol::CompositeRequest> batch = protocol::CompositeRequest::create();
    batch->append(protocol::BoolValueChangeRequest::create(GADGET, ENABLED, false).get());
    batch->append(protocol::DoubleValueChangeRequest::create(GADGET, GAIN, 0.5).get());
    // Taken in the order appended, the link goes to object 3 and then to null, so it is already
    // empty when the item at index 0 is removed.
    batch->append(protocol::SetPointerValueToObjectChangeRequest::create(GADGET, LINK, 3).get());
    batch->append(protocol::SetPointerValueToNullChangeRequest::create(GADGET, LINK).get());
    SmartPtr<protocol::RemoveItemChangeRequest> remove = made<protocol::RemoveItemChangeRequest>(GADGET);
    remove->setRelationshipId(PARTS);
    remove->setIndexToRemove(0);
    batch->append(remove.get());
    // The integer is boxed as 64 bits here, unlike the 32-bit one passed to the reset operation.
    modrix::core::ObjectList levelArguments{SmartPtr<base::core::Object>(new base::core::Double(-3.0)),
                                            SmartPtr<base::core::Object>(new base::core::Int64(42))};
    batch->append(invoke(gadget.get(), NOTIFY_LEVEL, levelArguments).get());
    writeSeed(folder, "batch", toCompact(batch.get()));

    // Part 2 is held only by "parts" and named by the weak "link".
    SmartPtr<protocol::DeleteItemChangeRequest> deletion = made<protocol::DeleteItemChangeRequest>(GADGET);
    // Same fields as the removal in the batch, but on its own: the fuzz target builds a fresh tree
    // for each input, so the link still names the part when it is deleted.
    deletion->setRelationshipId(PARTS);
    deletion->setIndexToRemove(0);
    writeSeed(folder, "delete-item", toCompact(deletion.get()));

    // An answer value: [1, "x", [1], null].
    SmartPtr<base::core::Int32> one(new base::core::Int32(1));
    // The inner list is filled before it goes into the outer one. Both wrap the same boxed 1, each
    // in a protocol value of its own.
    SmartPtr<protocol::ListProtocolValue> inner = protocol::ListProtocolValue::create();
    inner->insertIntoValues(protocol::ProtocolValue::createFromObject(one.get(), nullptr).get(), 0);
    SmartPtr<protocol::ListProtocolValue> list = protocol::ListProtocolValue::create();
    // Each index equals the list's length at that moment (0, 1, 2, 3), so every insert appends and
    // the order stays as listed.
    list->insertIntoValues(protocol::ProtocolValue::createFromObject(one.get(), nullptr).get(), 0);
    list->insertIntoValues(protocol::StringProtocolValue::create(String("x")).get(), 1);
    list->insertIntoValues(inner.get(), 2);
    // A null object still yields a protocol value, which stands for null as the fourth element.
    list->insertIntoValues(protocol::ProtocolValue::createFromObject(nullptr, nullptr).get(), 3);
    writeSeed(folder, "list-value", toCompact(list.get()));
    writeSeed(folder, "double-array-value", toCompact(protocol::DoubleArrayProtocolValue::create({1.5, -2}).get()));

    // Made by class name through the model and written with no field set. Like the two values
    // above it is no request, yet the fuzz target hands any object it can read to processResponse.
    SmartPtr<ModelObject> error(protocol::ProtocolModel::getInstance()
                                    ->findClass(String("modrix_protocol.error_value"))
                                    ->newInstance());
    error->initRelationships();
    writeSeed(folder, "error-value", toCompact(error.get()));
    return 0;
}
