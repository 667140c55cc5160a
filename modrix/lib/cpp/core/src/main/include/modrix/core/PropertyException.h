#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/io/SerializationException.h"

namespace modrix::core {

class PropertyDefinition;

// A value of one property that could not be accepted; carries the property's
// definition.
class PropertyException : public modrix::io::SerializationException {
public:
    PropertyException(const base::core::String& message, PropertyDefinition* definition,
                      const base::core::Exception* cause = nullptr);
    PropertyException(const PropertyException& other);
    ~PropertyException() override;
    BASE_CORE_EXCEPTION_CLONE(PropertyException)

    PropertyDefinition* getPropertyDefinition() const noexcept { return mDefinition; }

private:
    // Counted by hand: the definition type is incomplete here.
    PropertyDefinition* mDefinition;
};

} // namespace modrix::core
