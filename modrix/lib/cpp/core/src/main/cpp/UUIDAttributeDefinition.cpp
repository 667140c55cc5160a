#include "modrix/core/UUIDAttributeDefinition.h"

#include "modrix/core/SpecialTypes.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::SmartPtr;

SmartPtr<Type> UUIDAttributeDefinition::getType()
{
    static ValueType* const type = [] {
        auto* made = new ValueType(UUIDType::instance());
        made->incrementRefCount();
        return made;
    }();
    return SmartPtr<Type>(type);
}

bool UUIDAttributeDefinition::hasDefaultValue() const
{
    return false;
}

bool UUIDAttributeDefinition::isDefaultValue(ModelObject* object)
{
    return false;
}

void UUIDAttributeDefinition::resetToDefault(ModelObject* object) {}

} // namespace modrix::core
