#pragma once

// The member definitions of generated schema classes, as templates.
//
// The generator describes each member by a small descriptor struct nested in
// its class object (name, member id, flags, traits, where the object stores
// the value, which accessor applies a value from the peer) and names the
// member's definition class as an alias of one of these templates, e.g.
// `TrackGroupClass::TrackIdAttributeDefinition`. All behaviour lives here
// once; the generated text stays a table of facts.
//
// Descriptor contract (every kind):
//   using Object = the generated base that declares the member;
//   static constexpr const char* name; int32_t id; bool transient; uint8_t traits;
//   static core::ClassDefinition* declaringClass();
// Attributes add `supplyPublish`, `supplyApply`, `field(Object&)` and, when
// `supplyApply`, `set(Object&, value)` (the virtual set<N>). Relationships add
// `Target`, `ownership`, `field`, `member` and the accessors they call.
// Operations add `addParameters(OperationDefinition&)` and `invoke`.
//
// Threads: definitions are made at start-up and read from any thread; the
// operations on objects run on the thread of the object's manager.

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/WeakRef.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/ObjectClassDefinition.h"
#include "modrix/core/OneToManyRelationshipDefinition.h"
#include "modrix/core/OneToOneRelationshipDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/ParameterDefinition.h"
#include "modrix/core/Relationship.h"
#include "modrix/core/RelationshipSlot.h"
#include "modrix/gen/Publishing.h"
#include "modrix/gen/FrameworkKinds.h"

namespace modrix::gen {

using base::core::SmartPtr;
using base::core::String;

enum class Ownership : uint8_t { weak, shared, strong };

// The framework's ownership constant of a kind.
const String* ownershipKind(Ownership ownership);

// ---------------------------------------------------------------- attributes

template <class D, class Fw, class HolderT>
class AttributeMember : public Fw {
public:
    // The kind's own constructor arguments follow name, member id and the
    // transient flag.
    template <class... Extra>
    explicit AttributeMember(Extra... extra) : Fw(String(D::name), D::id, D::transient, extra...)
    {
    }

    uint8_t getClassTraits() const override { return D::traits; }
    core::ClassDefinition* getDeclaringClass() const override { return D::declaringClass(); }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(new HolderT(object, this));
    }

protected:
    static typename D::Object& self(core::ModelObject* object) { return *static_cast<typename D::Object*>(object); }
};

// The definition of a UUID attribute whose schema names the all-zero UUID as
// its default: it reports a default, so the member is not required when an
// object is read, and a reset stores zero.
class ZeroDefaultUUIDAttributeDefinition : public fw::UUIDAttributeDefinition {
public:
    using fw::UUIDAttributeDefinition::UUIDAttributeDefinition;
    bool hasDefaultValue() const override { return true; }
    bool isDefaultValue(core::ModelObject* object) override { return getValue(object) == base::core::UUID(); }
    void resetToDefault(core::ModelObject* object) override { storeValue(object, base::core::UUID()); }
};

// bool, int32, int64, float, double, string and UUID attributes. `Value` is
// what the accessors hand over; the field may be narrower (int32 stored in 8
// or 16 bits, read back sign-extended).
template <class D, class Fw, class HolderT, class Value>
class ScalarAttributeOf : public AttributeMember<D, Fw, HolderT> {
    using Base = AttributeMember<D, Fw, HolderT>;
    using In = std::conditional_t<std::is_arithmetic_v<Value>, Value, const Value&>;
    using Field = std::remove_reference_t<decltype(D::field(std::declval<typename D::Object&>()))>;

public:
    using Base::Base;

    Value getValue(core::ModelObject* object) override { return static_cast<Value>(D::field(Base::self(object))); }
    void storeValue(core::ModelObject* object, In value) override
    {
        D::field(Base::self(object)) = static_cast<Field>(value);
    }
    // Queues the change for the peer, then stores without a reaction.
    void publishValue(core::ModelObject* object, In value) override
    {
        if constexpr (D::supplyPublish) {
            publishChange(object, this, value);
            // Not overridden below: a direct call.
            ScalarAttributeOf::storeValue(object, value);
        } else {
            Fw::publishValue(object, value);
        }
    }
    // A value from the peer goes through the object's set<N>.
    void applyValue(core::ModelObject* object, In value) override
    {
        if constexpr (D::supplyApply) {
            D::set(Base::self(object), value);
        } else {
            Fw::applyValue(object, value);
        }
    }
};

// The getters read the field alone: where it has the value's own type, the
// field is lent to writers of whole trees.
template <class D, class Object, class Value>
const void* valueFieldOf(Object& object)
{
    using Field = std::remove_cvref_t<decltype(D::field(object))>;
    if constexpr (std::is_same_v<Field, Value>) {
        return &D::field(object);
    } else {
        return nullptr;
    }
}

template <class D, class Fw, class HolderT, class Value>
class ScalarAttribute final : public ScalarAttributeOf<D, Fw, HolderT, Value> {
    using Base = ScalarAttributeOf<D, Fw, HolderT, Value>;

public:
    using Base::Base;

    const void* getValueField(core::ModelObject* object) override
    {
        return valueFieldOf<D, typename D::Object, Value>(Base::self(object));
    }
};

// String attributes: the field is a String, lent to readers without a copy.
template <class D>
class TextAttribute final
    : public ScalarAttributeOf<D, fw::StringAttributeDefinition, fw::StringAttribute, base::core::String> {
    using Base = ScalarAttributeOf<D, fw::StringAttributeDefinition, fw::StringAttribute, base::core::String>;

public:
    using Base::Base;

    const String& getValueReference(core::ModelObject* object, String&) override
    {
        return D::field(Base::self(object));
    }
    const void* getValueField(core::ModelObject* object) override
    {
        return valueFieldOf<D, typename D::Object, String>(Base::self(object));
    }
    void storeMovedValue(core::ModelObject* object, String&& value) override
    {
        String& field = D::field(Base::self(object));
        // The very same text object changes nothing, as with a copy.
        if (&field != &value) {
            field = std::move(value);
        }
    }
};

// Enumeration attributes: the field holds the shared value object.
template <class D>
class EnumAttribute final : public AttributeMember<D, fw::EnumAttributeDefinition, fw::EnumAttribute> {
    using Base = AttributeMember<D, fw::EnumAttributeDefinition, fw::EnumAttribute>;
    using ValueClass = typename D::ValueClass;

public:
    using Base::Base;

    core::EnumValue* getValue(core::ModelObject* object) override { return D::field(Base::self(object)); }
    core::EnumDefinition* getEnumDefinition() const override { return D::enumDefinition(); }
    void applyValue(core::ModelObject* object, core::EnumValue* value) override
    {
        if constexpr (D::supplyApply) {
            D::set(Base::self(object), static_cast<ValueClass*>(value));
        } else {
            fw::EnumAttributeDefinition::applyValue(object, value);
        }
    }
    // Only where the engine publishes the member: queues an enum value change
    // (never merged), then stores without a reaction.
    void publishValue(core::ModelObject* object, core::EnumValue* value) override
    {
        if constexpr (D::supplyPublish) {
            publishChange(object, this, value);
            storeValue(object, value);
        } else {
            fw::EnumAttributeDefinition::publishValue(object, value);
        }
    }
    core::EnumValueDefinition* getDefaultValue() const override
    {
        if constexpr (D::hasDefault) {
            return D::enumDefinition()->findValue(D::defaultOrdinal);
        } else {
            return nullptr;
        }
    }
    void storeValue(core::ModelObject* object, core::EnumValue* value) override
    {
        D::field(Base::self(object)) = static_cast<ValueClass*>(value);
    }
};

// Array and byte-array attributes: the field is a vector that the framework
// reads and fills directly. Publishing queues the value and keeps the stored
// one until the change comes back.
template <class D, class Fw, class HolderT>
class ArrayAttribute final : public AttributeMember<D, Fw, HolderT> {
    using Base = AttributeMember<D, Fw, HolderT>;
    using Storage = typename Fw::Storage;

public:
    using Base::Base;

    void publishValue(core::ModelObject* object, const Storage& value) override
    {
        if constexpr (D::supplyPublish && canPublishArray<Fw>) {
            publishChange(object, this, value);
        } else {
            Fw::publishValue(object, value);
        }
    }
    void applyValue(core::ModelObject* object, const Storage& value) override
    {
        if constexpr (D::supplyApply) {
            D::set(Base::self(object), value);
        } else {
            Fw::applyValue(object, value);
        }
    }
    Storage& getValueReference(core::ModelObject* object) override
    {
        return D::field(Base::self(object));
    }
    const void* getValueField(core::ModelObject* object) override
    {
        return valueFieldOf<D, typename D::Object, Storage>(Base::self(object));
    }
};

// ------------------------------------------------------------- relationships

// How a relationship field holds its values: counted for shared and strong,
// an uncounted link that empties when its target dies for weak.
template <class T, Ownership O>
using RelationshipRef = std::conditional_t<O == Ownership::weak, core::WeakRef<T>, SmartPtr<T>>;

template <class T>
T* rawPointer(T* pointer)
{
    return pointer;
}
template <class T>
T* rawPointer(const SmartPtr<T>& pointer)
{
    return pointer.get();
}
template <class T>
T* rawPointer(const core::WeakRef<T>& pointer)
{
    return pointer.get();
}

// A one-to-one member; `Base` is the framework's plain or movable definition.
template <class D, class Base>
class ToOneRelationshipOf : public Base {
protected:
    using Object = typename D::Object;
    using Target = typename D::Target;

public:
    ToOneRelationshipOf()
        : Base(String(D::name), D::id, D::transient, ownershipKind(D::ownership), D::nullable)
    {
    }

    uint8_t getClassTraits() const override { return D::traits; }
    core::ClassDefinition* getDeclaringClass() const override { return D::declaringClass(); }
    core::ClassDefinition* getTargetClass() const override { return D::targetClass(); }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(&D::member(self(object)));
    }
    core::ModelObject* getValueAt(core::ModelObject* owner, uint64_t index) override { return getTarget(owner); }

    // Asks the peer to point the relationship at `target`; the stored
    // target stays until the change comes back. Settable relationships only.
    void publishValue(core::ModelObject* owner, core::ModelObject* target) override
    {
        if constexpr (D::settable) {
            publishPointer(owner, &D::member(self(owner)), target);
        } else {
            core::OneToOneRelationshipDefinition::publishValue(owner, target);
        }
    }
    // A target from the peer goes through the object's set<N>.
    void applyValue(core::ModelObject* owner, core::ModelObject* target) override
    {
        if constexpr (D::supplyApply) {
            D::set(self(owner), static_cast<Target*>(target));
        } else {
            core::OneToOneRelationshipDefinition::applyValue(owner, target);
        }
    }

    // Reading and cloning: stores without a notification; null leaves the field.
    void storeReadValue(core::ModelObject* owner, core::ModelObject* value) override
    {
        if (!value) {
            return;
        }
        D::field(self(owner)) = static_cast<Target*>(value);
        if constexpr (D::ownership == Ownership::strong) {
            value->setParentLink(&D::member(self(owner)));
        }
    }
    // Reading: a weak target that does not outlive the read is let go.
    void dropReadValue(core::ModelObject* owner, uint64_t) override
    {
        if constexpr (D::ownership == Ownership::weak) {
            D::field(self(owner)) = nullptr;
        } else {
            core::OneToOneRelationshipDefinition::dropReadValue(owner, 0);
        }
    }

    core::ModelObject* getTarget(core::ModelObject* owner) { return rawPointer(D::field(self(owner))); }
    // The stored field itself, for readers that fill it directly.
    auto& getTargetStorage(core::ModelObject* owner) { return D::field(self(owner)); }
    void publishTarget(core::ModelObject* owner, core::ModelObject* target) { publishValue(owner, target); }
    void applyTarget(core::ModelObject* owner, core::ModelObject* target) { applyValue(owner, target); }

protected:
    static Object& self(core::ModelObject* object) { return *static_cast<Object*>(object); }
};

template <class D>
class ToOneRelationship final : public ToOneRelationshipOf<D, core::OneToOneRelationshipDefinition> {};

// A one-to-one member whose target can be taken out for a move: the target
// leaves through the object's virtual set<N> (so engine overrides see it
// emptied) while the owner's moving flag makes the change a move, not a
// deletion; the object manager keeps the target until it is inserted again.
template <class D>
class MovableToOneRelationship final : public ToOneRelationshipOf<D, core::MovableOneToOneRelationshipDefinition> {
    using Base = ToOneRelationshipOf<D, core::MovableOneToOneRelationshipDefinition>;

public:
    void releaseForMove(core::ModelObject* owner) override
    {
        typename D::Object& object = Base::self(owner);
        if (!D::field(object)) {
            return;
        }
        bool& moving = D::moving(object);
        moving = true;
        try {
            D::set(object, nullptr);
        } catch (...) {
            moving = false;
            throw;
        }
        moving = false;
    }
};

template <class D>
class ToManyRelationship final : public core::OneToManyRelationshipDefinition {
    using Object = typename D::Object;
    using Target = typename D::Target;

public:
    ToManyRelationship()
        : core::OneToManyRelationshipDefinition(String(D::name), D::id, D::transient, ownershipKind(D::ownership),
                                                String(D::item))
    {
    }

    uint8_t getClassTraits() const override { return D::traits; }
    core::ClassDefinition* getDeclaringClass() const override { return D::declaringClass(); }
    core::ClassDefinition* getTargetClass() const override { return D::targetClass(); }
    SmartPtr<core::Member> createMember(core::ModelObject* object) override
    {
        return SmartPtr<core::Member>(&D::member(self(object)));
    }
    uint64_t getValueCount(core::ModelObject* owner) override { return D::field(self(owner)).size(); }
    core::ModelObject* getValueAt(core::ModelObject* owner, uint64_t index) override
    {
        return rawPointer(D::field(self(owner))[index]);
    }
    uint64_t indexOf(core::ModelObject* owner, core::ModelObject* value) override
    {
        const auto& items = D::field(self(owner));
        for (uint64_t i = 0; i < items.size(); ++i) {
            if (rawPointer(items[i]) == value) {
                return i;
            }
        }
        return items.size();
    }

    // Reading and cloning: appends without a notification, null included.
    void storeReadValue(core::ModelObject* owner, core::ModelObject* value) override
    {
        D::field(self(owner)).emplace_back(static_cast<Target*>(value));
        if constexpr (D::ownership == Ownership::strong) {
            if (value) {
                value->setParentLink(&D::member(self(owner)));
            }
        }
    }
    // Reading: a weak target that does not outlive the read leaves a null element.
    void dropReadValue(core::ModelObject* owner, uint64_t index) override
    {
        if constexpr (D::ownership == Ownership::weak) {
            D::field(self(owner))[index] = nullptr;
        } else {
            core::OneToManyRelationshipDefinition::dropReadValue(owner, index);
        }
    }

    // Changes from the peer run through the object's accessors; a list fixed
    // once its object exists keeps the framework's refusal ("Cannot edit items").
    void insert(core::ModelObject* owner, core::ModelObject* item, uint64_t index) override
    {
        if constexpr (D::editable) {
            D::insert(self(owner), static_cast<Target*>(item), index);
        } else {
            core::OneToManyRelationshipDefinition::insert(owner, item, index);
        }
    }
    void remove(core::ModelObject* owner, core::ModelObject* item, uint64_t index, bool releasing) override
    {
        if constexpr (D::editable) {
            D::remove(self(owner), static_cast<Target*>(item), index, releasing);
        } else {
            core::OneToManyRelationshipDefinition::remove(owner, item, index, releasing);
        }
    }
    void clear(core::ModelObject* owner) override
    {
        if constexpr (D::editable) {
            D::clear(self(owner));
        } else {
            core::OneToManyRelationshipDefinition::clear(owner);
        }
    }

    uint64_t getItemCount(core::ModelObject* owner) { return getValueCount(owner); }
    core::ModelObject* getItem(core::ModelObject* owner, uint64_t index) { return getValueAt(owner, index); }
    auto& getItems(core::ModelObject* owner) { return D::field(self(owner)); }
    uint64_t indexOfItem(core::ModelObject* owner, core::ModelObject* item) { return indexOf(owner, item); }
    void insertItem(core::ModelObject* owner, core::ModelObject* item, uint64_t index) { insert(owner, item, index); }
    void removeItem(core::ModelObject* owner, core::ModelObject* item, uint64_t index, bool releasing)
    {
        remove(owner, item, index, releasing);
    }
    void clearItems(core::ModelObject* owner) { clear(owner); }

private:
    static Object& self(core::ModelObject* object) { return *static_cast<Object*>(object); }
};

// The standard accessor steps of generated relationships, shared by every
// generated base.
namespace relationship {

template <class T, Ownership O>
void insert(core::ModelObject& owner, std::vector<RelationshipRef<T, O>>& items, core::OneToManyRelationship& member,
            T* item, uint64_t index)
{
    owner.recordInsertion(member, item);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), RelationshipRef<T, O>(item));
    if constexpr (O == Ownership::strong) {
        item->setParentLink(&member);
        owner.attachToModel(*item);
    }
}

template <class T, Ownership O>
void remove(core::ModelObject& owner, std::vector<RelationshipRef<T, O>>& items, core::OneToManyRelationship& member,
            T* item, uint64_t index, bool releasing)
{
    owner.recordRemoval(member, item, index, O == Ownership::strong && releasing);
    // Keeps the item alive until the step is over.
    SmartPtr<T> removed(rawPointer(items[index]));
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    if constexpr (O == Ownership::strong) {
        removed->setParentLink(nullptr);
    }
}

template <class T, Ownership O>
void clear(core::ModelObject& owner, std::vector<RelationshipRef<T, O>>& items, core::OneToManyRelationship& member)
{
    if (items.empty()) {
        return;
    }
    owner.recordClear(member);
    if constexpr (O == Ownership::strong) {
        for (auto& item : items) {
            if (item) {
                item->setParentLink(nullptr);
            }
        }
    }
    items.clear();
}

template <class T, Ownership O>
uint64_t indexIn(const std::vector<RelationshipRef<T, O>>& items, const T* item)
{
    for (uint64_t i = 0; i < items.size(); ++i) {
        if (rawPointer(items[i]) == item) {
            return i;
        }
    }
    return items.size();
}

// `moving`: the change takes the old target out for a move, so the object
// managers keep it instead of releasing it.
template <class T, Ownership O>
void set(core::ModelObject& owner, RelationshipRef<T, O>& field, core::OneToOneRelationship& member, T* target,
         bool moving = false)
{
    if (rawPointer(field) == target) {
        return;
    }
    owner.recordToOneChange(member, target, O == Ownership::strong && !moving);
    SmartPtr<T> old(rawPointer(field));
    if constexpr (O == Ownership::strong) {
        if (old) {
            old->setParentLink(nullptr);
        }
    }
    field = target;
    if constexpr (O == Ownership::strong) {
        if (target) {
            target->setParentLink(&member);
            owner.attachToModel(*target);
        }
    }
}

// The owner is going away: strong values stop naming it as their parent,
// then the values go last to first, as an array's elements do.
//
// A tree read in one go lies in memory in reading order; freed first to
// last, its objects merge into one growing free block which, once large,
// makes the C allocator consolidate all its free lists again on every
// further free. Freed last to first, each object stays a block of its own
// until it is reused.
template <class T, Ownership O>
void release(std::vector<RelationshipRef<T, O>>& items)
{
    if constexpr (O == Ownership::strong) {
        for (auto& item : items) {
            if (item) {
                item->setParentLink(nullptr);
            }
        }
    }
    while (!items.empty()) {
        items.pop_back();
    }
}
template <class T, Ownership O>
void release(RelationshipRef<T, O>& field)
{
    if constexpr (O == Ownership::strong) {
        if (field) {
            field->setParentLink(nullptr);
        }
    }
    field = nullptr;
}

} // namespace relationship

// ---------------------------------------------------------------- operations

enum class ParamType : uint8_t {
    boolType,
    int32Type,
    int64Type,
    floatType,
    doubleType,
    stringType,
    objectType,
    enumType,
    byteArrayType,
    int32ArrayType,
    doubleArrayType
};

// One parameter; object and enum parameters name their class or enumeration
// through a function, so that neither need exist when the operation is made.
class Param final : public core::ParameterDefinition {
public:
    Param(const char* name, ParamType type, core::ClassDefinition* (*objectClass)() = nullptr);
    Param(const char* name, core::EnumDefinition* (*enumDefinition)());
    SmartPtr<core::Type> getType() override;
    ParamType getParamType() const noexcept { return mType; }
    core::ClassDefinition* getObjectClass() const { return mObjectClass ? mObjectClass() : nullptr; }
    core::EnumDefinition* getEnumDefinition() const { return mEnumDefinition ? mEnumDefinition() : nullptr; }

private:
    ParamType mType;
    core::ClassDefinition* (*mObjectClass)() = nullptr;
    core::EnumDefinition* (*mEnumDefinition)() = nullptr;
};

template <class D>
class Operation final : public core::OperationDefinition {
public:
    Operation() : core::OperationDefinition(String(D::name), D::id) { D::addParameters(*this); }

    uint8_t getClassTraits() const override { return D::traits; }
    core::ClassDefinition* getDeclaringClass() const override { return D::declaringClass(); }
    SmartPtr<core::Type> getReturnType() override;
    // Handled operations call the object's handler; sent ones queue the call
    // for the peer as the send stub does. No result.
    SmartPtr<base::core::Object> invoke(core::ModelObject* target, const core::ObjectList& arguments) override
    {
        D::invoke(*static_cast<typename D::Object*>(target), arguments);
        return nullptr;
    }
};

SmartPtr<core::Type> voidType();

template <class D>
SmartPtr<core::Type> Operation<D>::getReturnType()
{
    return voidType();
}

// Boxing and unboxing of operation arguments.
SmartPtr<base::core::Object> box(bool value);
SmartPtr<base::core::Object> box(int32_t value);
SmartPtr<base::core::Object> box(int64_t value);
SmartPtr<base::core::Object> box(float value);
SmartPtr<base::core::Object> box(double value);
SmartPtr<base::core::Object> box(const String& value);
SmartPtr<base::core::Object> box(core::ModelObject* value);
// The shared value object itself.
SmartPtr<base::core::Object> box(core::EnumValue* value);
// A copy of the list, which the protocol carries as an array value.
SmartPtr<base::core::Object> box(const std::vector<unsigned char>& value);
SmartPtr<base::core::Object> box(const std::vector<int>& value);
SmartPtr<base::core::Object> box(const std::vector<double>& value);

template <class T>
T unbox(const core::ObjectList& arguments, size_t index);

template <>
bool unbox<bool>(const core::ObjectList& arguments, size_t index);
template <>
int32_t unbox<int32_t>(const core::ObjectList& arguments, size_t index);
template <>
int64_t unbox<int64_t>(const core::ObjectList& arguments, size_t index);
template <>
float unbox<float>(const core::ObjectList& arguments, size_t index);
template <>
double unbox<double>(const core::ObjectList& arguments, size_t index);
template <>
String unbox<String>(const core::ObjectList& arguments, size_t index);
template <>
std::vector<unsigned char> unbox<std::vector<unsigned char>>(const core::ObjectList& arguments, size_t index);
template <>
std::vector<int> unbox<std::vector<int>>(const core::ObjectList& arguments, size_t index);
template <>
std::vector<double> unbox<std::vector<double>>(const core::ObjectList& arguments, size_t index);
core::ModelObject* unboxObject(const core::ObjectList& arguments, size_t index);
core::EnumValue* unboxEnum(const core::ObjectList& arguments, size_t index);

// Throws core::WrongArgumentException "Argument <index> is not <kind>".
[[noreturn]] void wrongArgument(size_t index, const char* kind);

// An enum value of another enum, or an object of another class, is as wrong
// as a value of another kind.
template <class T>
T* unboxEnum(const core::ObjectList& arguments, size_t index)
{
    core::EnumValue* value = unboxEnum(arguments, index);
    auto* typed = dynamic_cast<T*>(value);
    if (value != nullptr && typed == nullptr) {
        wrongArgument(index, "a value of the parameter's enum");
    }
    return typed;
}

template <class T>
T* unboxObject(const core::ObjectList& arguments, size_t index)
{
    core::ModelObject* object = unboxObject(arguments, index);
    auto* typed = dynamic_cast<T*>(object);
    if (object != nullptr && typed == nullptr) {
        wrongArgument(index, "an object of the parameter's class");
    }
    return typed;
}

// The framework's root class "object", through the model of `module`.
core::ClassDefinition* coreObjectClass(core::ModuleDefinition* module);

// The class object of a model object of a generated class: `getClassDefinition`
// of the object is always its own class object or a subclass's.
template <class C>
C& classOf(const core::ModelObject& object)
{
    return *static_cast<C*>(object.getClassDefinition());
}

} // namespace modrix::gen
