// The stand-in of the generated "modrix_protocol" module: class objects and
// member definitions of the protocol value classes, built from a table.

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
#include "modrix/protocol/BoolArrayProtocolValue.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/ByteArrayProtocolValue.h"
#include "modrix/protocol/ByteProtocolValue.h"
#include "modrix/protocol/DoubleArrayProtocolValue.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/FloatArrayProtocolValue.h"
#include "modrix/protocol/FloatProtocolValue.h"
#include "modrix/protocol/Int16ArrayProtocolValue.h"
#include "modrix/protocol/Int16ProtocolValue.h"
#include "modrix/protocol/Int32ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ArrayProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/ModrixProtocolModule.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/ObjectProtocolValue.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/StandInRequests.h"
#include "modrix/protocol/StringArrayProtocolValue.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/protocol/UUIDProtocolValue.h"
#include "modrix/protocol/VoidProtocolValue.h"

namespace modrix::protocol {

using base::core::SmartPtr;
using base::core::String;

core::ClassDefinition* ProtocolValueBase::classObject = nullptr;

namespace {

constexpr uint8_t REDUCIBLE = 0x01;

// A scalar member stored in `Field` of `Owner` (possibly narrower than the
// definition's value type).
template <class Owner, class Definition, class Value, auto Field>
class ScalarMember final : public Definition {
    using In = std::conditional_t<std::is_arithmetic_v<Value>, Value, const Value&>;
    using Stored = std::remove_reference_t<decltype(std::declval<Owner&>().*Field)>;

public:
    // Passes what follows name and id on to the definition's constructor: nothing for a string or
    // bool, but a null pointer and two boxed bounds for the integer definitions.
    template <class... Extra>
    ScalarMember(const char* name, int32_t id, Extra... extra) : Definition(String(name), id, false, extra...)
    {
    }
    uint8_t getClassTraits() const override { return REDUCIBLE; }
    // Gives the class that declares the field, not the class object that holds this copy of the
    // definition. A subclass's copy therefore still answers with Owner's class object.
    core::ClassDefinition* getDeclaringClass() const override { return Owner::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new core::Attribute(object, this));
    }
    // Widens the stored value where the field is narrower than the definition's type, such as a
    // 16-bit field behind an int32_t definition.
    Value getValue(core::ModelObject* object) override { return static_cast<Value>(static_cast<Owner*>(object)->*Field); }
    void storeValue(core::ModelObject* object, In value) override
    {
        // The cast checks no range, so the value must already fit the field. With an int16_t
        // field, 32767 is kept as it is, while 40000 would turn into -25536.
        static_cast<Owner*>(object)->*Field = static_cast<Stored>(value);
    }
};

// Array members need no get and store pair: callers work on the field itself through the returned
// reference, which is valid only as long as the object lives.
template <class Owner, class Definition, auto Field>
class ArrayMember final : public Definition {
public:
    ArrayMember(const char* name, int32_t id) : Definition(String(name), id, false) {}
    uint8_t getClassTraits() const override { return REDUCIBLE; }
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

class ValuesMember final : public core::OneToManyRelationshipDefinition {
public:
    ValuesMember()
        : OneToManyRelationshipDefinition(String("values"), 49, false, core::OwnershipKind::shared(), String("value"))
    {
    }
    core::ClassDefinition* getDeclaringClass() const override { return ListProtocolValueBase::classObject; }
    core::ClassDefinition* getTargetClass() const override { return ProtocolValueBase::classObject; }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        // Refers to the member embedded in the list object. The reference added by
        // initRelationships() keeps the smart pointer from deleting it.
        return SmartPtr<core::Member>(&static_cast<ListProtocolValueBase*>(object)->valuesMember);
    }
    uint64_t getValueCount(core::ModelObject* owner) override
    {
        return static_cast<ListProtocolValueBase*>(owner)->values.size();
    }
    core::ModelObject* getValueAt(core::ModelObject* owner, uint64_t index) override
    {
        // Index must be below getValueCount(); the result is borrowed from the list's smart
        // pointer.
        return static_cast<ListProtocolValueBase*>(owner)->values[index].get();
    }
};

// Class object for one row of the module's table. It takes its superclass as a direct pointer, so
// the superclass must be constructed first, though it may be added to the module later. The
// constructor stores the new object in the class's static slot, which makes it reachable before
// linking.
class StandInClass final : public core::ObjectClassDefinition {
public:
    using Factory = core::ModelObject* (*)();
    using Members = void (*)(StandInClass&);

    StandInClass(const char* name, int32_t id, core::ClassDefinition** slot, StandInClass* superclass,
                 Factory factory, Members members, bool defaultConstructor)
        : ObjectClassDefinition(String(name), id), mSuperclass(superclass), mFactory(factory), mMembers(members),
          mDefaultConstructor(defaultConstructor)
    {
        *slot = this;
    }

    // The factory decides this alone: "protocol_value" is given none and so is the abstract class
    // of the table.
    bool isAbstract() const override { return mFactory == nullptr; }
    uint8_t getClassTraits() const override { return isAbstract() ? 1 : 0; }
    bool hasDefaultConstructor() const override { return mDefaultConstructor; }
    SmartPtr<core::ModelObject> newDefaultInstance() override
    {
        // Only classes registered with the flag answer here; in this table these are the null,
        // void and list values. The others fall back to the base implementation.
        if (!mDefaultConstructor) {
            return ObjectClassDefinition::newDefaultInstance();
        }
        // Goes through newInstance(), so a default list value also has its relationship member
        // bound.
        return SmartPtr<core::ModelObject>(newInstance());
    }
    core::ModelObject* newInstance() override
    {
        if (!mFactory) {
            return ObjectClassDefinition::newInstance();
        }
        core::ModelObject* object = mFactory();
        // Called once the object is complete, because the override to reach belongs to the derived
        // class. A list value looks up member 49 here, so its class object must have its
        // properties defined by then.
        object->initRelationships();
        return object;
    }
    void linkSuperclass() override
    {
        // Classes without a superclass hang under the core object class. Reaching it goes through
        // the model, so the module must have been added to one first.
        setSuperclass(mSuperclass ? static_cast<core::ClassDefinition*>(mSuperclass)
                                  : getModel()->getCoreModule()->getObjectClass());
    }
    void defineProperties() override
    {
        ObjectClassDefinition::defineProperties();
        defineOwnMembersOn(*this);
    }

private:
    // Recurses to the root before adding anything, so inherited members come first. The target
    // stays the same throughout: for "bool_protocol_value" the call on "protocol_value" adds
    // nothing, as it has no members function, and then member 22 is added to the bool class.
    void defineOwnMembersOn(StandInClass& target)
    {
        if (mSuperclass) {
            mSuperclass->defineOwnMembersOn(target);
        }
        if (mMembers) {
            mMembers(target);
        }
    }

    // Raw pointer without a reference of its own; the superclass must be kept alive elsewhere,
    // first by holdValue and then by the module.
    StandInClass* mSuperclass;
    Factory mFactory;
    Members mMembers;
    bool mDefaultConstructor;
};

template <class T>
core::ModelObject* make()
{
    return new T();
}

// Lets the compiler deduce the types of the extra arguments, so a caller spells out only the
// owner, definition, value type and field.
template <class Owner, class Definition, class Value, auto Field, class... Extra>
void scalar(StandInClass& target, const char* name, int32_t id, Extra... extra)
{
    target.addMember(new ScalarMember<Owner, Definition, Value, Field>(name, id, extra...));
}

// Returns a new object on each call, so no two definitions are handed the same bound.
base::core::Int32* box32(int32_t value)
{
    return new base::core::Int32(value);
}

// Expands to a lambda without captures, which converts to the plain function pointer Members.
// SCALAR_CLASS(Bool, BoolAttributeDefinition, bool, 22) adds a "value" member with id 22 on
// BoolProtocolValueBase::value. Extra arguments such as box32(127) are evaluated inside the
// lambda, so each run creates its own bounds; the ## drops the comma when there are none.
#define SCALAR_CLASS(Stem, Definition, Value, MemberId, ...)                                                           \
    [](StandInClass& c) {                                                                                              \
        scalar<Stem##ProtocolValueBase, core::Definition, Value, &Stem##ProtocolValueBase::value>(c, "value",         \
                                                                                                  MemberId,            \
                                                                                                  ##__VA_ARGS__);      \
    }
// One stem names both sides: Int64Array selects Int64ArrayProtocolValueBase and
// core::Int64ArrayAttributeDefinition. It fits only classes whose field is called value.
#define ARRAY_CLASS(Stem, MemberId)                                                                                    \
    [](StandInClass& c) {                                                                                              \
        c.addMember(new ArrayMember<Stem##ProtocolValueBase, core::Stem##AttributeDefinition,                         \
                                    &Stem##ProtocolValueBase::value>("value", MemberId));                              \
    }

} // namespace

// Defines the static slot of one value class, null until its StandInClass is constructed. A new
// value class needs a line in this list, or its slot has no definition at link time.
#define STANDIN_CLASS_OBJECT(Stem) core::ClassDefinition* Stem##ProtocolValueBase::classObject = nullptr;
STANDIN_CLASS_OBJECT(Null)
STANDIN_CLASS_OBJECT(Void)
STANDIN_CLASS_OBJECT(Bool)
STANDIN_CLASS_OBJECT(Byte)
STANDIN_CLASS_OBJECT(Int16)
STANDIN_CLASS_OBJECT(Int32)
STANDIN_CLASS_OBJECT(Int64)
STANDIN_CLASS_OBJECT(Float)
STANDIN_CLASS_OBJECT(Double)
STANDIN_CLASS_OBJECT(String)
STANDIN_CLASS_OBJECT(UUID)
STANDIN_CLASS_OBJECT(EnumValue)
STANDIN_CLASS_OBJECT(Pointer)
STANDIN_CLASS_OBJECT(Object)
STANDIN_CLASS_OBJECT(List)
STANDIN_CLASS_OBJECT(BoolArray)
STANDIN_CLASS_OBJECT(ByteArray)
STANDIN_CLASS_OBJECT(Int16Array)
STANDIN_CLASS_OBJECT(Int32Array)
STANDIN_CLASS_OBJECT(Int64Array)
STANDIN_CLASS_OBJECT(FloatArray)
STANDIN_CLASS_OBJECT(DoubleArray)
STANDIN_CLASS_OBJECT(StringArray)
#undef STANDIN_CLASS_OBJECT

void ListProtocolValueBase::initRelationships()
{
    // Must be the id that ValuesMember gives to its base constructor, 49.
    valuesMember.bind(this, getClassDefinition()->getMemberById(49));
    // Counts the list object itself as a holder of its embedded member, so the count stays above
    // zero once outside smart pointers are gone.
    valuesMember.incrementRefCount();
}

// Positions from 0 to getValuesCount() are valid, and the last of them appends. The insertion is
// recorded on the relationship member first, then the list takes its own reference to the item.
void ListProtocolValueBase::insertIntoValues(ProtocolValue* item, uint64_t index)
{
    recordInsertion(valuesMember, item);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(index), SmartPtr<ProtocolValue>(item));
}

ModrixProtocolModule* ModrixProtocolModule::instance = nullptr;

// Builds and adds all class objects but does not link them: superclasses and members are set by
// link(), once the module is part of a model.
ModrixProtocolModule::ModrixProtocolModule() : ModuleDefinition(String("modrix_protocol"))
{
    // Set before any class is added, so from here on ensureRegistered() returns without building a
    // second module.
    instance = this;
    // Registration order of the schema's class table, value classes only.
    std::vector<StandInClass*> classes;
    // Shared superclass of all value classes below. It must be assigned before the first closure
    // from concrete runs; with null, a class would be linked straight under the core object class.
    StandInClass* value = nullptr;
    auto add = [&](StandInClass* c) {
        addClass(c);
        return c;
    };
    // Returns a closure and registers nothing by itself; the trailing () on each entry below runs
    // it. An entry without those parentheses would compile but leave its class out of the module.
    auto concrete = [&](const char* name, int32_t id, core::ClassDefinition** slot, StandInClass::Factory factory,
                        StandInClass::Members members, bool defaultConstructor = false) {
        // Copies the row's arguments but refers to the variable value, so the superclass is read
        // when the closure runs.
        return [=, &value, this]() {
            addClass(new StandInClass(name, id, slot, value, factory, members, defaultConstructor));
        };
    };
    // "protocol_value" comes 86th in the table; its subclasses name it by
    // pointer, so it is made first and added in its place.
    value = new StandInClass("protocol_value", 20, &ProtocolValueBase::classObject, nullptr, nullptr, nullptr, false);
    // Holds the superclass from its creation until add(value) near the end; without it nothing
    // would own the object in between.
    SmartPtr<StandInClass> holdValue(value);

    using std::int64_t;
    // In each row the first number is the class id and the one in the macro is the member id, here
    // 24 and 22. Neither follows the order of the rows.
    concrete("bool_protocol_value", 24, &BoolProtocolValueBase::classObject, make<BoolProtocolValue>,
             SCALAR_CLASS(Bool, BoolAttributeDefinition, bool, 22))();
    concrete("int64_array_protocol_value", 68, &Int64ArrayProtocolValueBase::classObject,
             make<Int64ArrayProtocolValue>, ARRAY_CLASS(Int64Array, 58))();
    concrete("double_protocol_value", 76, &DoubleProtocolValueBase::classObject, make<DoubleProtocolValue>,
             SCALAR_CLASS(Double, DoubleAttributeDefinition, double, 66))();
    // There is a 32-bit definition behind this class, so the int16 range is given by the bounds,
    // -32768 to 32767.
    concrete("int16_protocol_value", 96, &Int16ProtocolValueBase::classObject, make<Int16ProtocolValue>,
             SCALAR_CLASS(Int16, Int32AttributeDefinition, int32_t, 79, nullptr, box32(-32768), box32(32767)))();
    concrete("float_array_protocol_value", 33, &FloatArrayProtocolValueBase::classObject,
             make<FloatArrayProtocolValue>, ARRAY_CLASS(FloatArray, 33))();
    // Bytes are signed here, from -128 to 127, and also go through the 32-bit definition.
    concrete("byte_protocol_value", 41, &ByteProtocolValueBase::classObject, make<ByteProtocolValue>,
             SCALAR_CLASS(Byte, Int32AttributeDefinition, int32_t, 39, nullptr, box32(-128), box32(127)))();
    concrete("float_protocol_value", 40, &FloatProtocolValueBase::classObject, make<FloatProtocolValue>,
             SCALAR_CLASS(Float, FloatAttributeDefinition, float, 38))();
    concrete("bool_array_protocol_value", 17, &BoolArrayProtocolValueBase::classObject,
             make<BoolArrayProtocolValue>, ARRAY_CLASS(BoolArray, 18))();
    concrete("string_protocol_value", 44, &StringProtocolValueBase::classObject, make<StringProtocolValue>,
             SCALAR_CLASS(String, StringAttributeDefinition, String, 41))();
    // Written out by hand because it has two members, and neither field is called value as
    // SCALAR_CLASS expects.
    concrete("enum_value_protocol_value", 21, &EnumValueProtocolValueBase::classObject,
             make<EnumValueProtocolValue>, [](StandInClass& c) {
                 scalar<EnumValueProtocolValueBase, core::StringAttributeDefinition, String,
                        &EnumValueProtocolValueBase::enumName>(c, "enum_name", 19);
                 scalar<EnumValueProtocolValueBase, core::Int32AttributeDefinition, int32_t,
                        &EnumValueProtocolValueBase::enumValueId>(c, "enum_value_id", 20, nullptr,
                                                                  box32(INT32_MIN), box32(INT32_MAX));
             })();
    concrete("int16_array_protocol_value", 91, &Int16ArrayProtocolValueBase::classObject,
             make<Int16ArrayProtocolValue>, ARRAY_CLASS(Int16Array, 76))();
    // ARRAY_CLASS does not fit: the field is objectData, and the definition is the byte array one,
    // not one named after the stem.
    concrete("object_protocol_value", 36, &ObjectProtocolValueBase::classObject, make<ObjectProtocolValue>,
             [](StandInClass& c) {
                 c.addMember(new ArrayMember<ObjectProtocolValueBase, core::ByteArrayAttributeDefinition,
                                             &ObjectProtocolValueBase::objectData>("object_data", 35));
             })();
    concrete("pointer_protocol_value", 81, &PointerProtocolValueBase::classObject, make<PointerProtocolValue>,
             [](StandInClass& c) {
                 scalar<PointerProtocolValueBase, core::Int32AttributeDefinition, int32_t,
                        &PointerProtocolValueBase::pointerId>(c, "pointer_id", 70, nullptr, box32(INT32_MIN),
                                                              box32(INT32_MAX));
             })();
    concrete("byte_array_protocol_value", 72, &ByteArrayProtocolValueBase::classObject,
             make<ByteArrayProtocolValue>, ARRAY_CLASS(ByteArray, 62))();
    concrete("UUID_protocol_value", 32, &UUIDProtocolValueBase::classObject, make<UUIDProtocolValue>,
             SCALAR_CLASS(UUID, UUIDAttributeDefinition, base::core::UUID, 32))();
    concrete("int32_protocol_value", 88, &Int32ProtocolValueBase::classObject, make<Int32ProtocolValue>,
             SCALAR_CLASS(Int32, Int32AttributeDefinition, int32_t, 75, nullptr, box32(INT32_MIN),
                          box32(INT32_MAX)))();
    concrete("double_array_protocol_value", 31, &DoubleArrayProtocolValueBase::classObject,
             make<DoubleArrayProtocolValue>, ARRAY_CLASS(DoubleArray, 31))();
    // Has no members function, since the type alone carries the meaning; the final true lets
    // newDefaultInstance() create it.
    concrete("null_protocol_value", 19, &NullProtocolValueBase::classObject, make<NullProtocolValue>, nullptr,
             true)();
    // A default list value is an empty list, so it needs no arguments either.
    concrete("list_protocol_value", 52, &ListProtocolValueBase::classObject, make<ListProtocolValue>,
             [](StandInClass& c) { c.addMember(new ValuesMember()); }, true)();
    concrete("string_array_protocol_value", 97, &StringArrayProtocolValueBase::classObject,
             make<StringArrayProtocolValue>, ARRAY_CLASS(StringArray, 80))();
    concrete("int32_array_protocol_value", 25, &Int32ArrayProtocolValueBase::classObject,
             make<Int32ArrayProtocolValue>, ARRAY_CLASS(Int32Array, 23))();
    concrete("void_protocol_value", 30, &VoidProtocolValueBase::classObject, make<VoidProtocolValue>, nullptr,
             true)();
    // The bounds are boxed as Int64 to match the 64-bit definition; box32() could not hold them.
    concrete("int64_protocol_value", 48, &Int64ProtocolValueBase::classObject, make<Int64ProtocolValue>,
             SCALAR_CLASS(Int64, Int64AttributeDefinition, int64_t, 46, nullptr, new base::core::Int64(INT64_MIN),
                          new base::core::Int64(INT64_MAX)))();
    // Gives "protocol_value" its late place in the class order, after subclasses that already
    // point to it. This works because link() resolves superclasses only after all classes are
    // present.
    add(value);
    (void)classes;
    // Belongs in the constructor so that the request classes are in getClasses() when link() goes
    // over them.
    addStandInRequestClasses(*this);
}

ModrixProtocolModule::~ModrixProtocolModule()
{
    // Lets a later ensureRegistered() build a new module.
    instance = nullptr;
}

void ModrixProtocolModule::ensureRegistered(core::Model& model)
{
    // The test is on the one static pointer, not on the model passed in: while a module exists, a
    // call with any model returns here.
    if (instance) {
        return;
    }
    // Keeps the module alive through this function, including the linking step after it is added
    // to the model.
    SmartPtr<ModrixProtocolModule> module(new ModrixProtocolModule());
    model.addModule(module.get());
    // Has to follow addModule(), because linking reaches the core module through getModel().
    module->link();
}

void ModrixProtocolModule::link()
{
    addRequiredModule(getModel()->getCoreModule());
    // Runs over all classes before any property is defined, so each class already has its
    // superclass when the second loop starts. The cast is unchecked: every class of this module
    // has to be an ObjectClassDefinition.
    for (const SmartPtr<core::ClassDefinition>& c : getClasses()) {
        static_cast<core::ObjectClassDefinition*>(c.get())->linkSuperclass();
    }
    // Gives each class object its inherited and own members; afterwards getMemberById() can serve
    // the initRelationships() calls made for new instances.
    for (const SmartPtr<core::ClassDefinition>& c : getClasses()) {
        static_cast<core::ObjectClassDefinition*>(c.get())->defineProperties();
    }
}

} // namespace modrix::protocol
