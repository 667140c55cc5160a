#pragma once

#include <cstdint>

#include "modrix/core/Attribute.h"
#include "modrix/core/Int32AttributeDefinition.h"

namespace modrix::core {

// The holder of one int32 attribute of one object.
class Int32Attribute : public NumericAttribute {
public:
    Int32Attribute(ModelObject* owner, Int32AttributeDefinition* definition) : NumericAttribute(owner, definition) {}

    // Owner's thread.
    virtual int32_t getValue() const { return definition()->getValue(mOwner); }
    virtual base::core::Int32* getMinimum() const { return definition()->getMinimum(); }
    virtual base::core::Int32* getMaximum() const { return definition()->getMaximum(); }

private:
    Int32AttributeDefinition* definition() const { return static_cast<Int32AttributeDefinition*>(mDefinition); }
};

} // namespace modrix::core
