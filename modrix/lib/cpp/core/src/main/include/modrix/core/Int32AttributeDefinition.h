#pragma once

#include <cstdint>

#include "modrix/core/NumericAttributeDefinition.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

// An int32 attribute: optional default, minimum and maximum (Int32 boxes);
// reset stores the default or 0. Generated subclasses read and write the
// object's field.
class Int32AttributeDefinition
    : public detail::NumberAttributeDefinition<int32_t, base::core::Int32, base::core::Int32, Int32Type,
                                               IntegerAttributeDefinition> {
public:
    using NumberAttributeDefinition::NumberAttributeDefinition;
};

} // namespace modrix::core
