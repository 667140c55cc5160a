#pragma once

#include <cstdint>

#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

// An int64 attribute: optional default, minimum and maximum (Int64 boxes).
class Int64AttributeDefinition
    : public detail::NumberAttributeDefinition<int64_t, base::core::Int64, base::core::Int64, Int64Type,
                                               IntegerAttributeDefinition> {
public:
    using NumberAttributeDefinition::NumberAttributeDefinition;
};

} // namespace modrix::core
