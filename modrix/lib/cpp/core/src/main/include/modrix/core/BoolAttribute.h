#pragma once

#include "modrix/core/Attribute.h"
#include "modrix/core/BoolAttributeDefinition.h"

namespace modrix::core {

// The holder of one bool attribute of one object.
class BoolAttribute : public Attribute {
public:
    BoolAttribute(ModelObject* owner, BoolAttributeDefinition* definition) : Attribute(owner, definition) {}

    // Owner's thread. The definition's operations for the owner.
    virtual bool getValue() const { return definition()->getValue(mOwner); }
    virtual void publishValue(bool value) { definition()->publishValue(mOwner, value); }
    virtual void applyValue(bool value) { definition()->applyValue(mOwner, value); }

private:
    BoolAttributeDefinition* definition() const { return static_cast<BoolAttributeDefinition*>(mDefinition); }
};

} // namespace modrix::core
