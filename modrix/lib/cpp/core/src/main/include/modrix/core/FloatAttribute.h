#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/FloatAttributeDefinition.h"

namespace modrix::core {

// The holder of one float attribute of one object.
class FloatAttribute : public detail::NumberAttribute<FloatAttributeDefinition> {
public:
    using NumberAttribute::NumberAttribute;
};

} // namespace modrix::core
