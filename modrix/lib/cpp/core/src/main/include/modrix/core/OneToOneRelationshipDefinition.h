#pragma once

#include "modrix/core/RelationshipDefinition.h"

namespace modrix::core {

// A relationship holding at most one object. Generated subclasses read the
// owner's field through `getValueAt` (any index).
class OneToOneRelationshipDefinition : public RelationshipDefinition {
public:
    OneToOneRelationshipDefinition(const base::core::String& name, int32_t memberId, bool transient,
                                   const base::core::String* ownershipKind, bool nullAllowed);

    // Any thread. A new value type of the target class's type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override { return mNullAllowed; }
    bool isRequired() const override { return !mNullAllowed; }
    // Owner's thread. True when the field is null.
    bool isDefaultValue(ModelObject* object) override;
    // Relationships have no default to return to: does nothing.
    void resetToDefault(ModelObject* object) override {}
    // Owner's thread. The value itself.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;

    uint64_t getMinimumCount() const override { return mNullAllowed ? 0 : 1; }
    bool hasMaximumCount() const override { return true; }
    uint64_t getMaximumCount() const override { return 1; }
    // 1 when null is not allowed, otherwise 1 when the field holds an object.
    uint64_t getValueCount(ModelObject* owner) override;

    // Any thread.
    bool isNullAllowed() const noexcept { return mNullAllowed; }

private:
    bool mNullAllowed;
};

} // namespace modrix::core
