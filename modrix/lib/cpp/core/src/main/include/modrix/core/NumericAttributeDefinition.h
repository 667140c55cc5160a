#pragma once

#include "modrix/core/AttributeDefinition.h"

namespace modrix::core {

// The common part of the int32, int64, float and double attribute
// definitions.
class NumericAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;
};

class IntegerAttributeDefinition : public NumericAttributeDefinition {
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

} // namespace modrix::core
