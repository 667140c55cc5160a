// The stand-in's request classes: class objects and member definitions of the
// request classes of "modrix_protocol", with the ids, superclasses and members
// of the schema, built from a table.

#include <type_traits>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/Attribute.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/protocol/CompositeRequest.h"
#include "modrix/protocol/DeleteItemChangeRequest.h"
#include "modrix/protocol/InsertItemFromDataChangeRequest.h"
#include "modrix/protocol/InsertItemFromJSONDataChangeRequest.h"
#include "modrix/protocol/InsertItemWithIdChangeRequest.h"
#include "modrix/protocol/InvokeOperationRequest.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/ProtocolValue.h"
#include "modrix/protocol/ReleaseItemForMoveChangeRequest.h"
#include "modrix/protocol/RemoveAllItemsChangeRequest.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromDataChangeRequest.h"
#include "modrix/protocol/SetPointerValueFromJSONDataChangeRequest.h"
#include "modrix/protocol/SetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/StandInRequests.h"
#include "modrix/protocol/SyncInvokeOperationRequest.h"
#include "modrix/protocol/SyncSetPointerValueToNullChangeRequest.h"
#include "modrix/protocol/SyncSetPointerValueToObjectChangeRequest.h"
#include "modrix/protocol/SyncValueChangeRequests.h"
#include "modrix/protocol/ValueChangeRequests.h"

namespace modrix::protocol {

using base::core::SmartPtr;
using base::core::String;

#define STANDIN_CLASS_OBJECT(Name) core::ClassDefinition* Name##Base::classObject = nullptr;
STANDIN_CLASS_OBJECT(Request)
STANDIN_CLASS_OBJECT(ObjectChangeRequest)
STANDIN_CLASS_OBJECT(PropertyValueChangeRequest)
STANDIN_CLASS_OBJECT(AttributeValueChangeRequest)
STANDIN_CLASS_OBJECT(OneToManyRelationshipChangeRequest)
STANDIN_CLASS_OBJECT(InsertItemChangeRequest)
STANDIN_CLASS_OBJECT(InsertItemFromDataChangeRequest)
STANDIN_CLASS_OBJECT(InsertItemFromJSONDataChangeRequest)
STANDIN_CLASS_OBJECT(InsertItemWithIdChangeRequest)
STANDIN_CLASS_OBJECT(RemoveItemChangeRequest)
STANDIN_CLASS_OBJECT(DeleteItemChangeRequest)
STANDIN_CLASS_OBJECT(RemoveAllItemsChangeRequest)
STANDIN_CLASS_OBJECT(ReleaseItemForMoveChangeRequest)
STANDIN_CLASS_OBJECT(SetPointerValueChangeRequest)
STANDIN_CLASS_OBJECT(SetPointerValueToNullChangeRequest)
STANDIN_CLASS_OBJECT(SyncSetPointerValueToNullChangeRequest)
STANDIN_CLASS_OBJECT(SetPointerValueToObjectChangeRequest)
STANDIN_CLASS_OBJECT(SyncSetPointerValueToObjectChangeRequest)
STANDIN_CLASS_OBJECT(SetPointerValueFromDataChangeRequest)
STANDIN_CLASS_OBJECT(SetPointerValueFromJSONDataChangeRequest)
STANDIN_CLASS_OBJECT(InvokeOperationRequest)
STANDIN_CLASS_OBJECT(SyncInvokeOperationRequest)
STANDIN_CLASS_OBJECT(CompositeRequest)
#define STANDIN_VALUE_CLASS_OBJECTS(Stem) STANDIN_CLASS_OBJECT(Stem##ValueChangeRequest) STANDIN_CLASS_OBJECT(Sync##Stem##ValueChangeRequest)
STANDIN_VALUE_CLASS_OBJECTS(Bool)
STANDIN_VALUE_CLASS_OBJECTS(Int32)
STANDIN_VALUE_CLASS_OBJECTS(Int64)
STANDIN_VALUE_CLASS_OBJECTS(Float)
STANDIN_VALUE_CLASS_OBJECTS(Double)
STANDIN_VALUE_CLASS_OBJECTS(String)
STANDIN_VALUE_CLASS_OBJECTS(UUID)
STANDIN_VALUE_CLASS_OBJECTS(Enum)
STANDIN_VALUE_CLASS_OBJECTS(ByteArray)
STANDIN_VALUE_CLASS_OBJECTS(BoolArray)
STANDIN_VALUE_CLASS_OBJECTS(Int16Array)
STANDIN_VALUE_CLASS_OBJECTS(Int32Array)
STANDIN_VALUE_CLASS_OBJECTS(Int64Array)
STANDIN_VALUE_CLASS_OBJECTS(FloatArray)
STANDIN_VALUE_CLASS_OBJECTS(DoubleArray)
STANDIN_VALUE_CLASS_OBJECTS(StringArray)
#undef STANDIN_VALUE_CLASS_OBJECTS
#undef STANDIN_CLASS_OBJECT

void InvokeOperationRequestBase::initRelationships()
{
    argumentsMember.bind(this, getClassDefinition()->getMemberById(37));
    argumentsMember.incrementRefCount();
}

void InvokeOperationRequestBase::insertIntoArguments(ProtocolValue* item, uint64_t index)
{
    recordInsertion(argumentsMember, item);
    arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<ProtocolValue>(item));
}

void InvokeOperationRequestBase::removeFromArguments(uint64_t index)
{
    recordRemoval(argumentsMember, arguments[index].get(), index, true);
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(index));
}

void InvokeOperationRequestBase::clearArguments()
{
    if (arguments.empty()) {
        return;
    }
    recordClear(argumentsMember);
    arguments.clear();
}

void CompositeRequestBase::initRelationships()
{
    requestsMember.bind(this, getClassDefinition()->getMemberById(78));
    requestsMember.incrementRefCount();
}

void CompositeRequestBase::insertIntoRequests(core::ModelObject* item, uint64_t index)
{
    recordInsertion(requestsMember, item);
    requests.insert(requests.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<core::ModelObject>(item));
}

void CompositeRequestBase::removeFromRequests(uint64_t index)
{
    recordRemoval(requestsMember, requests[index].get(), index, true);
    requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(index));
}

void CompositeRequestBase::clearRequests()
{
    if (requests.empty()) {
        return;
    }
    recordClear(requestsMember);
    requests.clear();
}

namespace {

constexpr uint8_t MEMBER_TRAITS = 0x01;

base::core::Int32* box32(int32_t value)
{
    return new base::core::Int32(value);
}

// A scalar member stored in `Field` of `Owner`.
template <class Owner, class Definition, class Value, auto Field>
class ScalarMember final : public Definition {
    using In = std::conditional_t<std::is_arithmetic_v<Value>, Value, const Value&>;

public:
    template <class... Extra>
    ScalarMember(const char* name, int32_t id, Extra... extra) : Definition(String(name), id, false, extra...)
    {
    }
    uint8_t getClassTraits() const override { return MEMBER_TRAITS; }
    core::ClassDefinition* getDeclaringClass() const override { return Owner::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    Value getValue(core::ModelObject* object) override { return static_cast<Owner*>(object)->*Field; }
    void storeValue(core::ModelObject* object, In value) override { static_cast<Owner*>(object)->*Field = value; }
};

template <class Owner, auto Field>
core::MemberDefinition* int32Member(const char* name, int32_t id)
{
    return new ScalarMember<Owner, core::Int32AttributeDefinition, int32_t, Field>(name, id, nullptr,
                                                                                  box32(INT32_MIN), box32(INT32_MAX));
}

template <class Owner, class Definition, auto Field>
class ArrayMember final : public Definition {
public:
    ArrayMember(const char* name, int32_t id) : Definition(String(name), id, false) {}
    uint8_t getClassTraits() const override { return MEMBER_TRAITS; }
    core::ClassDefinition* getDeclaringClass() const override { return Owner::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    typename Definition::Storage& getValueReference(core::ModelObject* object) override
    {
        return static_cast<Owner*>(object)->*Field;
    }
};

class ArgumentsMember final : public core::OneToManyRelationshipDefinition {
public:
    ArgumentsMember()
        : OneToManyRelationshipDefinition(String("arguments"), 37, false, core::OwnershipKind::shared(),
                                          String("argument"))
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return InvokeOperationRequestBase::classObject; }
    core::ClassDefinition* getTargetClass() const override { return ProtocolValueBase::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(&owner(object)->argumentsMember);
    }
    uint64_t getValueCount(core::ModelObject* object) override { return owner(object)->getArgumentsCount(); }
    core::ModelObject* getValueAt(core::ModelObject* object, uint64_t index) override
    {
        return owner(object)->getArgumentsAt(index);
    }
    void insert(core::ModelObject* object, core::ModelObject* value, uint64_t index) override
    {
        owner(object)->insertIntoArguments(static_cast<ProtocolValue*>(value), index);
    }
    void remove(core::ModelObject* object, core::ModelObject*, uint64_t index, bool) override
    {
        owner(object)->removeFromArguments(index);
    }
    void clear(core::ModelObject* object) override { owner(object)->clearArguments(); }
    void storeReadValue(core::ModelObject* object, core::ModelObject* value) override
    {
        owner(object)->arguments.push_back(SmartPtr<ProtocolValue>(static_cast<ProtocolValue*>(value)));
    }

private:
    static InvokeOperationRequestBase* owner(core::ModelObject* object)
    {
        return static_cast<InvokeOperationRequestBase*>(object);
    }
};

class RequestsMember final : public core::OneToManyRelationshipDefinition {
public:
    RequestsMember()
        : OneToManyRelationshipDefinition(String("requests"), 78, false, core::OwnershipKind::shared(),
                                          String("request"))
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return CompositeRequestBase::classObject; }
    core::ClassDefinition* getTargetClass() const override
    {
        return CompositeRequestBase::classObject->getModel()->getCoreModule()->getObjectClass();
    }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(&owner(object)->requestsMember);
    }
    uint64_t getValueCount(core::ModelObject* object) override { return owner(object)->getRequestsCount(); }
    core::ModelObject* getValueAt(core::ModelObject* object, uint64_t index) override
    {
        return owner(object)->getRequestsAt(index);
    }
    void insert(core::ModelObject* object, core::ModelObject* value, uint64_t index) override
    {
        owner(object)->insertIntoRequests(value, index);
    }
    void remove(core::ModelObject* object, core::ModelObject*, uint64_t index, bool) override
    {
        owner(object)->removeFromRequests(index);
    }
    void clear(core::ModelObject* object) override { owner(object)->clearRequests(); }
    void storeReadValue(core::ModelObject* object, core::ModelObject* value) override
    {
        owner(object)->requests.push_back(SmartPtr<core::ModelObject>(value));
    }

private:
    static CompositeRequestBase* owner(core::ModelObject* object) { return static_cast<CompositeRequestBase*>(object); }
};

class RequestClass final : public core::ObjectClassDefinition {
public:
    using Factory = core::ModelObject* (*)();
    using Members = void (*)(RequestClass&);

    RequestClass(const char* name, int32_t id, core::ClassDefinition** slot, RequestClass* superclass, Factory factory,
                 Members members, bool defaultConstructor)
        : ObjectClassDefinition(String(name), id), mSuperclass(superclass), mFactory(factory), mMembers(members),
          mDefaultConstructor(defaultConstructor)
    {
        *slot = this;
    }

    bool isAbstract() const override { return mFactory == nullptr; }
    uint8_t getClassTraits() const override { return isAbstract() ? 1 : 0; }
    bool hasDefaultConstructor() const override { return mDefaultConstructor; }
    SmartPtr<core::ModelObject> newDefaultInstance() override
    {
        if (!mDefaultConstructor) {
            return ObjectClassDefinition::newDefaultInstance();
        }
        return SmartPtr<core::ModelObject>(newInstance());
    }
    core::ModelObject* newInstance() override
    {
        if (!mFactory) {
            return ObjectClassDefinition::newInstance();
        }
        core::ModelObject* object = mFactory();
        object->initRelationships();
        return object;
    }
    void linkSuperclass() override
    {
        setSuperclass(mSuperclass ? static_cast<core::ClassDefinition*>(mSuperclass)
                                  : getModel()->getCoreModule()->getObjectClass());
    }
    void defineProperties() override
    {
        ObjectClassDefinition::defineProperties();
        defineOwnMembersOn(*this);
    }

private:
    void defineOwnMembersOn(RequestClass& target)
    {
        if (mSuperclass) {
            mSuperclass->defineOwnMembersOn(target);
        }
        if (mMembers) {
            mMembers(target);
        }
    }

    RequestClass* mSuperclass;
    Factory mFactory;
    Members mMembers;
    bool mDefaultConstructor;
};

template <class T>
core::ModelObject* make()
{
    return new T();
}

template <class Owner, class Definition, class Value, auto Field>
void scalarValue(RequestClass& c, const char* name, int32_t id)
{
    if constexpr (std::is_same_v<Definition, core::Int32AttributeDefinition>) {
        c.addMember(int32Member<Owner, Field>(name, id));
    } else if constexpr (std::is_same_v<Definition, core::Int64AttributeDefinition>) {
        c.addMember(new ScalarMember<Owner, Definition, Value, Field>(
            name, id, nullptr, new base::core::Int64(INT64_MIN), new base::core::Int64(INT64_MAX)));
    } else {
        c.addMember(new ScalarMember<Owner, Definition, Value, Field>(name, id));
    }
}

} // namespace

void addStandInRequestClasses(ModrixProtocolModule& module)
{
    auto add = [&module](const char* name, int32_t id, core::ClassDefinition** slot, RequestClass* superclass,
                         RequestClass::Factory factory, RequestClass::Members members, bool defaultConstructor = false) {
        auto* made = new RequestClass(name, id, slot, superclass, factory, members, defaultConstructor);
        module.addClass(made);
        return made;
    };

    RequestClass* request = add("request", 28, &RequestBase::classObject, nullptr, nullptr, nullptr);
    RequestClass* objectChange =
        add("object_change_request", 101, &ObjectChangeRequestBase::classObject, request, nullptr,
            [](RequestClass& c) { c.addMember(int32Member<ObjectChangeRequestBase, &ObjectChangeRequestBase::objectId>("object_id", 29)); });
    RequestClass* propertyChange =
        add("property_value_change_request", 77, &PropertyValueChangeRequestBase::classObject, objectChange, nullptr,
            [](RequestClass& c) {
                c.addMember(int32Member<PropertyValueChangeRequestBase, &PropertyValueChangeRequestBase::propertyId>(
                    "property_id", 82));
            });
    RequestClass* attributeChange = add("attribute_value_change_request", 63,
                                        &AttributeValueChangeRequestBase::classObject, propertyChange, nullptr, nullptr);

#define STANDIN_SCALAR_KIND(Stem, SchemaName, PlainId, SyncId, Definition, Value, MemberName, MemberId, Field)            \
    {                                                                                                                  \
        RequestClass* plain = add(SchemaName, PlainId, &Stem##ValueChangeRequestBase::classObject, attributeChange,    \
                                  make<Stem##ValueChangeRequest>, [](RequestClass& c) {                                \
                                      scalarValue<Stem##ValueChangeRequestBase, core::Definition, Value,               \
                                                  &Stem##ValueChangeRequestBase::Field>(c, MemberName, MemberId);      \
                                  });                                                                                  \
        add("sync_" SchemaName, SyncId, &Sync##Stem##ValueChangeRequestBase::classObject, plain,                       \
            make<Sync##Stem##ValueChangeRequest>, nullptr);                                                            \
    }
#define STANDIN_ARRAY_KIND(Stem, SchemaName, PlainId, SyncId, MemberId)                                                  \
    {                                                                                                                  \
        RequestClass* plain =                                                                                          \
            add(SchemaName, PlainId, &Stem##ValueChangeRequestBase::classObject, attributeChange,                      \
                make<Stem##ValueChangeRequest>, [](RequestClass& c) {                                                  \
                    c.addMember(new ArrayMember<Stem##ValueChangeRequestBase, core::Stem##AttributeDefinition,         \
                                                &Stem##ValueChangeRequestBase::value>("value", MemberId));             \
                });                                                                                                    \
        add("sync_" SchemaName, SyncId, &Sync##Stem##ValueChangeRequestBase::classObject, plain,                       \
            make<Sync##Stem##ValueChangeRequest>, nullptr);                                                            \
    }
    STANDIN_SCALAR_KIND(Bool, "bool_value_change_request", 35, 34, BoolAttributeDefinition, bool, "value", 34, value)
    STANDIN_SCALAR_KIND(Int32, "int32_value_change_request", 73, 18, Int32AttributeDefinition, int32_t, "value", 63,
                        value)
    STANDIN_SCALAR_KIND(Int64, "int64_value_change_request", 43, 37, Int64AttributeDefinition, int64_t, "value", 40,
                        value)
    STANDIN_SCALAR_KIND(Float, "float_value_change_request", 92, 42, FloatAttributeDefinition, float, "value", 77,
                        value)
    STANDIN_SCALAR_KIND(Double, "double_value_change_request", 82, 54, DoubleAttributeDefinition, double, "value", 71,
                        value)
    STANDIN_SCALAR_KIND(String, "string_value_change_request", 22, 27, StringAttributeDefinition, String, "value", 21,
                        value)
    STANDIN_SCALAR_KIND(UUID, "UUID_value_change_request", 108, 107, UUIDAttributeDefinition, base::core::UUID,
                        "value", 84, value)
    STANDIN_SCALAR_KIND(Enum, "enum_value_change_request", 64, 53, Int32AttributeDefinition, int32_t,
                        "enum_value_id", 56, enumValueId)
    STANDIN_ARRAY_KIND(ByteArray, "byte_array_value_change_request", 55, 93, 50)
    STANDIN_ARRAY_KIND(BoolArray, "bool_array_value_change_request", 69, 67, 59)
    STANDIN_ARRAY_KIND(Int16Array, "int16_array_value_change_request", 61, 78, 54)
    STANDIN_ARRAY_KIND(Int32Array, "int32_array_value_change_request", 57, 94, 51)
    STANDIN_ARRAY_KIND(Int64Array, "int64_array_value_change_request", 47, 56, 45)
    STANDIN_ARRAY_KIND(FloatArray, "float_array_value_change_request", 49, 98, 47)
    STANDIN_ARRAY_KIND(DoubleArray, "double_array_value_change_request", 58, 66, 52)
    STANDIN_ARRAY_KIND(StringArray, "string_array_value_change_request", 70, 89, 60)
#undef STANDIN_SCALAR_KIND
#undef STANDIN_ARRAY_KIND

    RequestClass* oneToMany = add(
        "one_to_many_relationship_change_request", 100, &OneToManyRelationshipChangeRequestBase::classObject,
        objectChange, nullptr, [](RequestClass& c) {
            c.addMember(int32Member<OneToManyRelationshipChangeRequestBase,
                                    &OneToManyRelationshipChangeRequestBase::relationshipId>("relationship_id", 83));
        });
    RequestClass* insert =
        add("insert_item_change_request", 86, &InsertItemChangeRequestBase::classObject, oneToMany, nullptr,
            [](RequestClass& c) {
                c.addMember(int32Member<InsertItemChangeRequestBase, &InsertItemChangeRequestBase::insertIndex>(
                    "insert_index", 73));
            });
    add("insert_item_from_data_change_request", 50, &InsertItemFromDataChangeRequestBase::classObject, insert,
        make<InsertItemFromDataChangeRequest>, [](RequestClass& c) {
            c.addMember(new ArrayMember<InsertItemFromDataChangeRequestBase, core::ByteArrayAttributeDefinition,
                                        &InsertItemFromDataChangeRequestBase::objectData>("object_data", 48));
        });
    add("insert_item_from_JSON_data_change_request", 84, &InsertItemFromJSONDataChangeRequestBase::classObject, insert,
        make<InsertItemFromJSONDataChangeRequest>, [](RequestClass& c) {
            scalarValue<InsertItemFromJSONDataChangeRequestBase, core::StringAttributeDefinition, String,
                        &InsertItemFromJSONDataChangeRequestBase::objectData>(c, "object_data", 72);
        });
    add("insert_item_with_id_change_request", 38, &InsertItemWithIdChangeRequestBase::classObject, insert,
        make<InsertItemWithIdChangeRequest>, [](RequestClass& c) {
            c.addMember(int32Member<InsertItemWithIdChangeRequestBase,
                                    &InsertItemWithIdChangeRequestBase::objectIdToInsert>("object_id_to_insert", 36));
        });
    RequestClass* remove = add("remove_item_change_request", 29, &RemoveItemChangeRequestBase::classObject, oneToMany,
                               make<RemoveItemChangeRequest>, [](RequestClass& c) {
                                   c.addMember(int32Member<RemoveItemChangeRequestBase,
                                                           &RemoveItemChangeRequestBase::indexToRemove>(
                                       "index_to_remove", 30));
                               });
    add("delete_item_change_request", 118, &DeleteItemChangeRequestBase::classObject, remove,
        make<DeleteItemChangeRequest>, nullptr);
    add("remove_all_items_change_request", 109, &RemoveAllItemsChangeRequestBase::classObject, oneToMany,
        make<RemoveAllItemsChangeRequest>, nullptr);
    add("release_item_for_move_change_request", 119, &ReleaseItemForMoveChangeRequestBase::classObject,
        propertyChange, make<ReleaseItemForMoveChangeRequest>, nullptr);
    RequestClass* setPointer = add("set_pointer_value_change_request", 83,
                                   &SetPointerValueChangeRequestBase::classObject, propertyChange, nullptr, nullptr);
    RequestClass* toNull =
        add("set_pointer_value_to_null_change_request", 51, &SetPointerValueToNullChangeRequestBase::classObject,
            setPointer, make<SetPointerValueToNullChangeRequest>, nullptr);
    add("sync_set_pointer_value_to_null_change_request", 85,
        &SyncSetPointerValueToNullChangeRequestBase::classObject, toNull, make<SyncSetPointerValueToNullChangeRequest>,
        nullptr);
    RequestClass* toObject = add(
        "set_pointer_value_to_object_change_request", 87, &SetPointerValueToObjectChangeRequestBase::classObject,
        setPointer, make<SetPointerValueToObjectChangeRequest>, [](RequestClass& c) {
            c.addMember(int32Member<SetPointerValueToObjectChangeRequestBase,
                                    &SetPointerValueToObjectChangeRequestBase::toObjectId>("to_object_id", 74));
        });
    add("sync_set_pointer_value_to_object_change_request", 59,
        &SyncSetPointerValueToObjectChangeRequestBase::classObject, toObject,
        make<SyncSetPointerValueToObjectChangeRequest>, nullptr);
    add("set_pointer_value_from_data_change_request", 62, &SetPointerValueFromDataChangeRequestBase::classObject,
        setPointer, make<SetPointerValueFromDataChangeRequest>, [](RequestClass& c) {
            c.addMember(new ArrayMember<SetPointerValueFromDataChangeRequestBase, core::ByteArrayAttributeDefinition,
                                        &SetPointerValueFromDataChangeRequestBase::objectData>("object_data", 55));
        });
    add("set_pointer_value_from_JSON_data_change_request", 106,
        &SetPointerValueFromJSONDataChangeRequestBase::classObject, setPointer,
        make<SetPointerValueFromJSONDataChangeRequest>, [](RequestClass& c) {
            scalarValue<SetPointerValueFromJSONDataChangeRequestBase, core::StringAttributeDefinition, String,
                        &SetPointerValueFromJSONDataChangeRequestBase::objectData>(c, "object_data", 55);
        });
    RequestClass* invoke = add("invoke_operation_request", 39, &InvokeOperationRequestBase::classObject, objectChange,
                               make<InvokeOperationRequest>, [](RequestClass& c) {
                                   c.addMember(int32Member<InvokeOperationRequestBase,
                                                           &InvokeOperationRequestBase::operationId>("operation_id",
                                                                                                     81));
                                   c.addMember(new ArgumentsMember());
                               });
    add("sync_invoke_operation_request", 90, &SyncInvokeOperationRequestBase::classObject, invoke,
        make<SyncInvokeOperationRequest>, nullptr);
    add("composite_request", 95, &CompositeRequestBase::classObject, request, make<CompositeRequest>,
        [](RequestClass& c) { c.addMember(new RequestsMember()); }, true);
}

} // namespace modrix::protocol
