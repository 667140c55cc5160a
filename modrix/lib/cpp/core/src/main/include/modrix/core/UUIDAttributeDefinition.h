#pragma once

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
    bool isDefaultValue(ModelObject* object) override;
    void resetToDefault(ModelObject* object) override;
};

} // namespace modrix::core
