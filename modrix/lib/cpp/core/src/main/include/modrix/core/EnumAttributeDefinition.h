#pragma once

#include "modrix/core/AttributeDefinition.h"

namespace modrix::core {

class EnumDefinition;
class EnumValue;
class EnumValueDefinition;

// An enum attribute: the object's field points at one of the enum's shared
// EnumValue objects. The default is an entry of the enum's value list (none
// in this class; generated classes answer the first entry with the schema's
// default number). Reset stores the default, or the first entry's value.
// Enum values are never published generically: `setValueObject` stops.
class EnumAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;

    // Any thread. The value type the enum definition provides.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override;
    // Owner's thread. The stored value is the default entry's, by identity;
    // false without a default.
    bool isDefaultValue(ModelObject* object) override;
    void resetToDefault(ModelObject* object) override;
    // Owner's thread. The stored EnumValue itself.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;
    // Stops the process: the value cannot be changed this way.
    void setValueObject(ModelObject* object, base::core::Object* value) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override;

    // Any thread. The enum of the values (generated).
    virtual EnumDefinition* getEnumDefinition() const = 0;
    // Owner's thread. Store only a differing value (generated; this version
    // stops the process).
    virtual void applyValue(ModelObject* object, EnumValue* value);
    // Any thread. The default entry, or null.
    virtual EnumValueDefinition* getDefaultValue() const { return nullptr; }
    // Owner's thread. Writes the field and nothing else (generated).
    virtual void storeValue(ModelObject* object, EnumValue* value) = 0;
    // Owner's thread. The stored value (generated).
    virtual EnumValue* getValue(ModelObject* object) = 0;
    // Owner's thread. No schema enum is published; this version stops.
    virtual void publishValue(ModelObject* object, EnumValue* value);
};

} // namespace modrix::core
