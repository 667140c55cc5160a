#pragma once

#include "base/core/Object.h"
#include "modrix/core/Property.h"

namespace modrix::core {

class AttributeDefinition;

// An attribute holder: one attribute of one object, so that generic code
// (paths, expressions, protocol values) can handle it as one object. Made on
// demand by the definition's `createMember` and not cached; it holds no value
// of its own, keeps the owner as a plain link and must not outlive it.
class Attribute : public Property {
public:
    using Property::Property;

    // The holder's class name, "[value=", the boxed value's text, "]".
    base::core::String toString() const override;
    // Any thread. True when `other` is an attribute holder with the same
    // definition and the same owner.
    virtual bool isSameMember(base::core::Object* other) const;
    // Never: attributes are not observable; stops the process.
    virtual void addListener(base::core::Object* listener);
    // Owner's thread. The definition's boxed value for the owner.
    virtual base::core::SmartPtr<base::core::Object> getValueObject() const;
    // Any thread. From the definition's class traits.
    virtual bool isBuiltIn() const;
    virtual bool traitFlag1() const;
    // Never: stops the process as `addListener` does.
    virtual void removeListener(base::core::Object* listener);
    // Owner's thread. The definition's `setValueObject` for the owner.
    virtual void setValueObject(base::core::Object* value);

    AttributeDefinition* getAttributeDefinition() const;
};

// The holder of int32, int64, float and double attributes.
class NumericAttribute : public Attribute {
public:
    using Attribute::Attribute;
};

namespace detail {

// The typed operations of the four number holders, answered by `Definition`.
template <class Definition>
class NumberAttribute : public NumericAttribute {
public:
    using ValueType = typename Definition::ValueTypeOf;
    using LimitBox = typename Definition::LimitBoxOf;

    NumberAttribute(ModelObject* owner, Definition* definition) : NumericAttribute(owner, definition) {}

    // Any thread. The definition's limits, maximum first as the slots go.
    virtual LimitBox* getMaximum() const { return definition()->getMaximum(); }
    virtual LimitBox* getMinimum() const { return definition()->getMinimum(); }
    // Owner's thread.
    virtual ValueType getValue() const { return definition()->getValue(mOwner); }
    virtual void publishValue(ValueType value) { definition()->publishValue(mOwner, value); }
    virtual void applyValue(ValueType value) { definition()->applyValue(mOwner, value); }

protected:
    Definition* definition() const { return static_cast<Definition*>(mDefinition); }
};

} // namespace detail

} // namespace modrix::core
