#pragma once

// AttributeDefinition: one typed value member of a schema class.
//
// Aims: the value lives in a plain field of the model object; the definition
// is the only way generic code reaches it. Each kind (bool, numbers, string,
// UUID, enum, arrays) adds typed `getValue`/`storeValue` (or a reference to
// the stored vector), `publishValue` and `applyValue`. Four ways set a value:
//   storeValue    raw store (reading, cloning, resetting, accessors);
//   publishValue  engine-made change: queued for the peer, then stored;
//   applyValue    change from the peer: stored only when it differs;
//   setValueObject generic boxed form of publishValue.
// None of them validates and none notifies: attributes are not observable.
// Limits are enforced only where values are read from input.
//
// Generated subclasses supply the field access and, where the schema lets
// the engine or the peer change the attribute, `publishValue`/`applyValue`;
// the framework's own versions stop the process.
//
// Class traits: bit 0 reducible, bit 1 trait flag 1, bit 3 built-in (the
// framework's own attribute classes carry 0, 1 and 3).

#include "modrix/core/PropertyDefinition.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

class CloneInformation;

class AttributeDefinition : public PropertyDefinition {
public:
    static constexpr uint8_t FRAMEWORK_TRAITS = 0x0B;
    static constexpr uint8_t TRAIT_REDUCIBLE = 0x01;
    static constexpr uint8_t TRAIT_FLAG_1 = 0x02;
    static constexpr uint8_t TRAIT_BUILT_IN = 0x08;

    using PropertyDefinition::PropertyDefinition;

    uint8_t getClassTraits() const override { return FRAMEWORK_TRAITS; }

    // Never: attributes are not observable. Both stop the process.
    virtual void addListener(ModelObject* object, base::core::Object* listener);
    virtual void removeListener(ModelObject* object, base::core::Object* listener);
    // Any thread. Read from the class traits.
    virtual bool isBuiltIn() const { return (getClassTraits() & TRAIT_BUILT_IN) != 0; }
    virtual bool traitFlag1() const { return (getClassTraits() & TRAIT_FLAG_1) != 0; }
    // Owner's thread. Unboxes `value` and publishes it. Throws
    // PropertyException when the box does not hold this attribute's type.
    virtual void setValueObject(ModelObject* object, base::core::Object* value) = 0;
    // Any thread. Traits bit 0: successive changes may be merged before sending.
    virtual bool isReducible() const { return (getClassTraits() & TRAIT_REDUCIBLE) != 0; }
    // Cloning thread. Stores the source's value in the target; the clone
    // information and root are only passed on.
    virtual void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                           ModelObject* cloneRoot) = 0;
    // Writer's thread. Where `object` keeps this attribute's value, when the
    // definition keeps it in a field of the value's own type (int32_t,
    // int64_t, float, double, bool, String, UUID; an array's vector) at the
    // same place in every object, and its getters read that field and
    // nothing else; null otherwise (the default). Writers of whole trees read
    // such a field themselves instead of calling a getter per object.
    virtual const void* getValueField(ModelObject* object)
    {
        (void)object;
        return nullptr;
    }

protected:
    // Stops the process: "The value of the <name> attribute cannot be changed".
    [[noreturn]] void valueCannotBeChanged(const char* file, int line) const;
    // Throws PropertyException naming the attribute and the wanted kind.
    [[noreturn]] void wrongBox(base::core::Object* value, const char* wanted) const;
    // Any thread. The value type of the field-less type `TypeClass`, made on
    // first use and kept for the process like the type it wraps.
    template <class TypeClass>
    static ValueType* sharedValueType()
    {
        static ValueType* const type = [] {
            auto* made = new ValueType(TypeClass::instance());
            made->incrementRefCount();
            return made;
        }();
        return type;
    }
    // The boxed value as a `Box`; throws PropertyException (see `wrongBox`)
    // when it is another kind of object or null.
    template <class Box>
    Box& unbox(base::core::Object* value, const char* wanted) const
    {
        auto* box = dynamic_cast<Box*>(value);
        if (!box) {
            wrongBox(value, wanted);
        }
        return *box;
    }
};

} // namespace modrix::core
