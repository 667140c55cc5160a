#pragma once

#include "modrix/core/PropertyDefinition.h"

namespace modrix::core {

// A typed value member of a class. The value lives in a field of the model
// object; the definition is how generic code reaches it.
//
// Class traits: bit 0 reducible, bit 1 trait flag 1, bit 3 built-in (the
// framework's own attribute classes carry 0, 1 and 3).
class AttributeDefinition : public PropertyDefinition {
public:
    static constexpr uint8_t FRAMEWORK_TRAITS = 0x0B;

    using PropertyDefinition::PropertyDefinition;

    uint8_t getClassTraits() const override { return FRAMEWORK_TRAITS; }

    // Any thread. Read from the class traits.
    virtual bool isBuiltIn() const { return (getClassTraits() & 0x08) != 0; }
    virtual bool traitFlag1() const { return (getClassTraits() & 0x02) != 0; }
    virtual bool isReducible() const { return (getClassTraits() & 0x01) != 0; }
};

} // namespace modrix::core
