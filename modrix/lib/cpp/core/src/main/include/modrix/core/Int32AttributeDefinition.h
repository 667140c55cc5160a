#pragma once

#include <cstdint>

#include "base/core/PrimitiveValue.h"
#include "modrix/core/NumericAttributeDefinition.h"

namespace modrix::core {

// An int32 attribute: optional default, minimum and maximum (Int32 boxes).
// Generated subclasses read and write the object's field.
class Int32AttributeDefinition : public IntegerAttributeDefinition {
public:
    Int32AttributeDefinition(const base::core::String& name, int32_t memberId, bool transient,
                             base::core::Int32* defaultValue = nullptr, base::core::Int32* minimum = nullptr,
                             base::core::Int32* maximum = nullptr);

    // Any thread. The process-wide value<int32> type.
    base::core::SmartPtr<Type> getType() override;
    bool hasDefaultValue() const override;
    // Compared as double, so a NaN or equal rounding counts as the default.
    bool isDefaultValue(ModelObject* object) override;
    // The default's value, or 0.
    void resetToDefault(ModelObject* object) override;
    // A new Int32 holding the value.
    base::core::SmartPtr<base::core::Object> getValueObject(ModelObject* object) override;

    // Any thread. The limits and default; null for none.
    virtual base::core::Int32* getDefaultValue() const { return mDefaultValue.get(); }
    virtual base::core::Int32* getMinimum() const { return mMinimum.get(); }
    virtual base::core::Int32* getMaximum() const { return mMaximum.get(); }
    // Owner's thread. The value in the object's field.
    virtual int32_t getValue(ModelObject* object) = 0;
    // Owner's thread. Writes the field and nothing else.
    virtual void storeValue(ModelObject* object, int32_t value) = 0;

private:
    base::core::SmartPtr<base::core::Int32> mDefaultValue;
    base::core::SmartPtr<base::core::Int32> mMinimum;
    base::core::SmartPtr<base::core::Int32> mMaximum;
};

} // namespace modrix::core
