#pragma once

#include "modrix/core/Member.h"

namespace modrix::core {

class PropertyDefinition;
class Type;

// The common base of attribute holders and relationship members; each
// question is answered by the definition.
class Property : public Member {
public:
    using Member::Member;

    // Any thread.
    virtual bool isTransient() const;
    virtual bool hasDefaultValue() const;
    // Owner's thread. The definition's answer for the owner.
    virtual bool isDefaultValue() const;
    virtual base::core::SmartPtr<Type> getType() const;

    PropertyDefinition* getPropertyDefinition() const;
};

} // namespace modrix::core
