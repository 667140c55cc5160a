#pragma once

#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

// A float attribute: optional default, minimum and maximum, any boxed number
// read through its float conversion.
class FloatAttributeDefinition
    : public detail::NumberAttributeDefinition<float, base::core::Float, base::core::Number, FloatType,
                                               RealAttributeDefinition> {
public:
    using NumberAttributeDefinition::NumberAttributeDefinition;
};

} // namespace modrix::core
