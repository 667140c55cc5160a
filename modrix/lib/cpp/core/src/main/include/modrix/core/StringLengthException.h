#pragma once

// The two failures of a string read from input whose length in code points
// is outside its attribute's limits.

#include <cstdint>

#include "base/core/String.h"
#include "modrix/core/PropertyException.h"

namespace modrix::core {

// "Invalid string value \"<text>\" for attribute <name> in class
// <class>:\nExpected a string with at least <min> characters"
class StringTooShortException : public PropertyException {
public:
    StringTooShortException(PropertyDefinition* definition, const base::core::String& value, uint64_t minimumLength);
    BASE_CORE_EXCEPTION_CLONE(StringTooShortException)

    const base::core::String& getValue() const noexcept { return mValue; }

private:
    base::core::String mValue;
};

// The same, ending ":\nExpected a string with a maximum of <max> characters".
class StringTooLongException : public PropertyException {
public:
    StringTooLongException(PropertyDefinition* definition, const base::core::String& value, uint64_t maximumLength);
    BASE_CORE_EXCEPTION_CLONE(StringTooLongException)

    const base::core::String& getValue() const noexcept { return mValue; }

private:
    base::core::String mValue;
};

} // namespace modrix::core
