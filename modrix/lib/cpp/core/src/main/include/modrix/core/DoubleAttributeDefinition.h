#pragma once

#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

// A double attribute: optional default, minimum and maximum, any boxed number
// read through its double conversion.
class DoubleAttributeDefinition
    : public detail::NumberAttributeDefinition<double, base::core::Double, base::core::Number, DoubleType,
                                               RealAttributeDefinition> {
public:
    using NumberAttributeDefinition::NumberAttributeDefinition;
};

} // namespace modrix::core
