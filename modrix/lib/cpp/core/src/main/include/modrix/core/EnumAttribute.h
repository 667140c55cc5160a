#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/EnumAttributeDefinition.h"

namespace modrix::core {

// The holder of one enum attribute of one object; typed access goes through
// the definition.
class EnumAttribute : public Attribute {
public:
    EnumAttribute(ModelObject* owner, EnumAttributeDefinition* definition) : Attribute(owner, definition) {}
};

} // namespace modrix::core
