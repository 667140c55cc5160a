#pragma once

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/PropertyException.h"

namespace modrix::core {

// A number read from input outside its attribute's limits: "Invalid value
// <n> for attribute <name> in class <class>:\nExpected a value in the range
// <min or "no minimum">...<max or "no maximum">."
class ValueOutOfRangeException : public PropertyException {
public:
    // `minimum`/`maximum`: the attribute's limits, null for none.
    ValueOutOfRangeException(PropertyDefinition* definition, base::core::Number* value, base::core::Number* minimum,
                             base::core::Number* maximum);
    BASE_CORE_EXCEPTION_CLONE(ValueOutOfRangeException)

    base::core::Number* getValue() const noexcept { return mValue.get(); }

private:
    base::core::SmartPtr<base::core::Number> mValue;
};

} // namespace modrix::core
