#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/Int64AttributeDefinition.h"

namespace modrix::core {

// The holder of one int64 attribute of one object.
class Int64Attribute : public detail::NumberAttribute<Int64AttributeDefinition> {
public:
    using NumberAttribute::NumberAttribute;
};

} // namespace modrix::core
