/*
 * Implements enum attributes, whose values are shared EnumValue objects described by the
 * attribute's EnumDefinition. Defaults and resets take their value from that definition, and
 * copies pass the value pointer on. The three setters that could be called from outside refuse the
 * change here.
 */
#include "modrix/core/EnumAttributeDefinition.h"

#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/Type.h"

namespace modrix::core {

using base::core::SmartPtr;

// The type is the enumeration's value type, not the type that EnumDefinition::getType returns.
SmartPtr<Type> EnumAttributeDefinition::getType()
{
    return getEnumDefinition()->getValueType();
}

bool EnumAttributeDefinition::hasDefaultValue() const
{
    return getDefaultValue() != nullptr;
}

// Without a default the answer is false, also when the object holds the first value that
// resetToDefault would choose.
bool EnumAttributeDefinition::isDefaultValue(ModelObject* object)
{
    EnumValueDefinition* wanted = getDefaultValue();
    return wanted && getValue(object) == wanted->getValue();
}

void EnumAttributeDefinition::resetToDefault(ModelObject* object)
{
    if (EnumValueDefinition* wanted = getDefaultValue()) {
        storeValue(object, wanted->getValue());
        return;
    }
    // With no declared default, the first value in the enumeration's order is stored. An
    // enumeration without values leaves the attribute as it was.
    EnumDefinition* enumeration = getEnumDefinition();
    if (enumeration->getValueCount() > 0) {
        storeValue(object, enumeration->getValueAt(0)->getValue());
    }
}

SmartPtr<base::core::Object> EnumAttributeDefinition::getValueObject(ModelObject* object)
{
    return SmartPtr<base::core::Object>(getValue(object));
}

void EnumAttributeDefinition::setValueObject(ModelObject* object, base::core::Object* value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

// Source and target end up with the same EnumValue object; enum values are not cloned.
void EnumAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                                        ModelObject* cloneRoot)
{
    storeValue(target, getValue(source));
}

void EnumAttributeDefinition::applyValue(ModelObject* object, EnumValue* value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

void EnumAttributeDefinition::publishValue(ModelObject* object, EnumValue* value)
{
    valueCannotBeChanged(__FILE__, __LINE__);
}

} // namespace modrix::core
