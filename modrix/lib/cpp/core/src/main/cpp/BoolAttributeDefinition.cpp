/*
 * Implements bool attributes on top of getValue and storeValue, adding defaults, boxing and
 * copying. Boxed writes go from setValueObject through unboxing to publishValue, which refuses the
 * change here, as applyValue does. Resets and copies go straight to storeValue and so do not meet
 * that refusal.
 */
#include "modrix/core/BoolAttributeDefinition.h"

#include "modrix/core/PrimitiveType.h"
#include "modrix/core/ValueType.h"

namespace modrix::core {

using base::core::BoolObject;
using base::core::SmartPtr;
using base::core::String;

BoolAttributeDefinition::BoolAttributeDefinition(const String& name, int32_t memberId, bool transient,
                                                 BoolObject* defaultValue)
    : AttributeDefinition(name, memberId, transient), mDefaultValue(defaultValue)
{
}

SmartPtr<Type> BoolAttributeDefinition::getType()
{
    return SmartPtr<Type>(sharedValueType<BoolType>());
}

// Without a default object the answer is false, even when the value is false and resetToDefault
// would store that same false.
bool BoolAttributeDefinition::isDefaultValue(ModelObject* object)
{
    BoolObject* wanted = getDefaultValue();
    return wanted && getValue(object) == wanted->getValue();
}

void BoolAttributeDefinition::resetToDefault(ModelObject* object)
{
    BoolObject* wanted = getDefaultValue();
    storeValue(object, wanted ? wanted->getValue() : false);
}

SmartPtr<base::core::Object> BoolAttributeDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(BoolObject::valueOf(getValue(object)));
}

// Unboxing comes first, so a box of the wrong type is reported before any attempt to publish.
void BoolAttributeDefinition::setValueObject(ModelObject* object, base::core::Object* value)
{
    publishValue(object, unbox<BoolObject>(value, "a bool").getValue());
}

// The clone arguments are not needed, since a bool refers to no other object.
void BoolAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                                        ModelObject* cloneRoot)
{
    storeValue(target, getValue(source));
}

void BoolAttributeDefinition::publishValue(ModelObject* object, bool value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

void BoolAttributeDefinition::applyValue(ModelObject* object, bool value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

} // namespace modrix::core
