#pragma once

#include "base/core/PrimitiveValue.h"
#include "modrix/core/AttributeDefinition.h"

namespace modrix::core {

// A bool attribute: an optional default (one of the shared BoolObjects);
// reset stores it or false. Generated subclasses read and write the field.
class BoolAttributeDefinition : public AttributeDefinition {
public:
    BoolAttributeDefinition(const base::core::String& name, int32_t memberId, bool transient,
                            base::core::BoolObject* defaultValue = nullptr);

    // Any thread. The process-wide value<bool> type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override { return mDefaultValue != nullptr; }
    // Owner's thread. The stored bool equals the default's; false without one.
    bool isDefaultValue(ModelObject* object) override;
    void resetToDefault(ModelObject* object) override;
    // Owner's thread. The shared true or false object.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;
    // Owner's thread. Takes the bool out of a BoolObject and publishes it.
    void setValueObject(ModelObject* object, base::core::Object* value) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override;

    // Any thread. Null for none.
    virtual base::core::BoolObject* getDefaultValue() const { return mDefaultValue; }
    // Owner's thread. Writes the field and nothing else (generated).
    virtual void storeValue(ModelObject* object, bool value) = 0;
    // Owner's thread. The stored value (generated).
    virtual bool getValue(ModelObject* object) = 0;
    // Owner's thread. Queue for the peer, then store (generated; this version
    // stops the process).
    virtual void publishValue(ModelObject* object, bool value);
    // Owner's thread. Store only a differing value (generated; this version
    // stops the process).
    virtual void applyValue(ModelObject* object, bool value);

private:
    // The shared instances live as long as the process; no count is taken.
    base::core::BoolObject* mDefaultValue;
};

} // namespace modrix::core
