#pragma once

#include "base/core/String.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/PropertyDefinition.h"

namespace modrix::core::detail {

// The qualified name of the class a property belongs to, for messages; empty
// for a property not (yet) in a class.
inline base::core::String ownerClassName(const PropertyDefinition* property)
{
    ClassDefinition* owner = property->getOwnerClass();
    return owner ? owner->getQualifiedName() : base::core::String();
}

} // namespace modrix::core::detail
