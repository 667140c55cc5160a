#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/StringAttributeDefinition.h"

namespace modrix::core {

// The holder of one string attribute of one object; typed access goes
// through the definition.
class StringAttribute : public Attribute {
public:
    StringAttribute(ModelObject* owner, StringAttributeDefinition* definition) : Attribute(owner, definition) {}
};

} // namespace modrix::core
