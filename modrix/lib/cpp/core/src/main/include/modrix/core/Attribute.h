#pragma once

#include "base/core/Object.h"
#include "modrix/core/Property.h"

namespace modrix::core {

class AttributeDefinition;

// An attribute holder: one attribute of one object. Made on demand by the
// definition's `createMember`; holds no value of its own.
class Attribute : public Property {
public:
    using Property::Property;

    // The holder's class name, "[value=", the boxed value's text, "]".
    base::core::String toString() const override;
    // Owner's thread. The definition's boxed value for the owner.
    virtual base::core::SmartPtr<base::core::Object> getValueObject() const;

    AttributeDefinition* getAttributeDefinition() const;
};

// The holder of int32, int64, float and double attributes.
class NumericAttribute : public Attribute {
public:
    using Attribute::Attribute;
};

} // namespace modrix::core
