#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/UUIDAttributeDefinition.h"

namespace modrix::core {

// The holder of one UUID attribute of one object.
class UUIDAttribute : public Attribute {
public:
    UUIDAttribute(ModelObject* owner, UUIDAttributeDefinition* definition) : Attribute(owner, definition) {}
};

} // namespace modrix::core
