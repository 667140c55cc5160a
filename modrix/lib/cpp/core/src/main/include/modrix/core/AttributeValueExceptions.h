#pragma once

#include <cstdint>

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/PropertyException.h"

namespace modrix::core {

// A number read for an attribute outside its limits: "Invalid value <n> for
// attribute <name> in class <class>:\nExpected a value in the range
// <min>...<max>." ("no minimum", "no maximum" where a limit is absent).
class ValueOutOfRangeException : public PropertyException {
public:
    ValueOutOfRangeException(PropertyDefinition* attribute, base::core::Number* value, base::core::Number* minimum,
                             base::core::Number* maximum);
    BASE_CORE_EXCEPTION_CLONE(ValueOutOfRangeException)

    base::core::Number* getValue() const noexcept { return mValue.get(); }

private:
    base::core::SmartPtr<base::core::Number> mValue;
};

// A text read for an attribute shorter than its minimum length.
class StringTooShortException : public PropertyException {
public:
    StringTooShortException(PropertyDefinition* attribute, const base::core::String& value, uint64_t minimumLength);
    BASE_CORE_EXCEPTION_CLONE(StringTooShortException)

    const base::core::String& getValue() const noexcept { return mValue; }

private:
    base::core::String mValue;
};

// A text read for an attribute longer than its maximum length.
class StringTooLongException : public PropertyException {
public:
    StringTooLongException(PropertyDefinition* attribute, const base::core::String& value, uint64_t maximumLength);
    BASE_CORE_EXCEPTION_CLONE(StringTooLongException)

    const base::core::String& getValue() const noexcept { return mValue; }

private:
    base::core::String mValue;
};

} // namespace modrix::core
