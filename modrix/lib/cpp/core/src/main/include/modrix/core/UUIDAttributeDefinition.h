#pragma once

#include "base/core/UUID.h"
#include "modrix/core/AttributeDefinition.h"

namespace modrix::core {

// A UUID attribute: 16 bytes handed over by value; no default, so resetting
// does nothing and the member is required unless transient.
class UUIDAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;

    // Any thread. The process-wide value<UUID> type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override;
    // Always false: there is no default.
    bool isDefaultValue(ModelObject* object) override;
    // Does nothing.
    void resetToDefault(ModelObject* object) override;
    // Owner's thread. A new Value<UUID>.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;
    // Owner's thread. Takes the UUID out of a Value<UUID> and publishes it.
    void setValueObject(ModelObject* object, base::core::Object* value) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* cloneInformation,
                   ModelObject* cloneRoot) override;

    // Owner's thread. The stored UUID (generated).
    virtual base::core::UUID getValue(ModelObject* object) = 0;
    // Owner's thread. Queue for the peer (always appended), then store
    // (generated; this version stops the process).
    virtual void publishValue(ModelObject* object, const base::core::UUID& value);
    // Owner's thread. Store only a differing UUID (generated; this version
    // stops the process).
    virtual void applyValue(ModelObject* object, const base::core::UUID& value);
    // Owner's thread. Writes the field and nothing else (generated).
    virtual void storeValue(ModelObject* object, const base::core::UUID& value) = 0;
};

} // namespace modrix::core
