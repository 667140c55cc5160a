/*
 * Connects a UUID attribute to the generic attribute operations. There is no default, so no value
 * ever counts as one and a reset leaves the object untouched. Values arriving boxed are unboxed
 * and passed to publishValue, which refuses them, as applyValue does, unless a subclass overrides
 * it.
 */
#include "modrix/core/UUIDAttributeDefinition.h"

#include "base/core/Value.h"
#include "modrix/core/SpecialTypes.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::UUID;

SmartPtr<Type> UUIDAttributeDefinition::getType()
{
    return SmartPtr<Type>(sharedValueType<UUIDType>());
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

SmartPtr<base::core::Object> UUIDAttributeDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(new base::core::Value<UUID>(getValue(object)));
}

void UUIDAttributeDefinition::setValueObject(ModelObject* object, base::core::Object* value)
{
    publishValue(object, unbox<base::core::Value<UUID>>(value, "a UUID").getValue());
}

void UUIDAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                                        ModelObject* cloneRoot)
{
    // Stores directly instead of going through publishValue, so copying also works for an
    // attribute that refuses changes.
    storeValue(target, getValue(source));
}

void UUIDAttributeDefinition::publishValue(ModelObject* object, const UUID& value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

void UUIDAttributeDefinition::applyValue(ModelObject* object, const UUID& value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

} // namespace modrix::core
