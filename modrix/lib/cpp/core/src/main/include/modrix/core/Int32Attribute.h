#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::core {

// The holder of one int32 attribute of one object.
class Int32Attribute : public detail::NumberAttribute<Int32AttributeDefinition> {
public:
    using NumberAttribute::NumberAttribute;
};

} // namespace modrix::core
