#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/DoubleAttributeDefinition.h"

namespace modrix::core {

// The holder of one double attribute of one object.
class DoubleAttribute : public detail::NumberAttribute<DoubleAttributeDefinition> {
public:
    using NumberAttribute::NumberAttribute;
};

} // namespace modrix::core
