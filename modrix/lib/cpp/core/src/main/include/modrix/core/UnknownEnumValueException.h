#pragma once

#include <cstdint>

#include "modrix/core/PropertyException.h"

namespace modrix::core {

// An enum number read from input that matches no value of the enum:
// "Unknown enum value", with the property and the number.
class UnknownEnumValueException : public PropertyException {
public:
    UnknownEnumValueException(PropertyDefinition* definition, int32_t value);
    int32_t getValue() const noexcept { return mValue; }
    BASE_CORE_EXCEPTION_CLONE(UnknownEnumValueException)

private:
    int32_t mValue;
};

} // namespace modrix::core
