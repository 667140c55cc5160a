#pragma once

#include "modrix/core/Member.h"
#include "modrix/core/OperationDefinition.h"

namespace modrix::core {

// The member instance of an operation: binds it to one object and invokes
// it. Holds its definition, not its owner.
class Operation : public Member {
public:
    Operation(ModelObject* owner, OperationDefinition* definition);
    ~Operation() override;

    // Any thread. The definition's function type.
    virtual base::core::SmartPtr<Type> getType();
    // Owner's thread. The definition's `invoke` on the owner.
    virtual base::core::SmartPtr<base::core::Object> invoke(const ObjectList& arguments);

    OperationDefinition* getOperationDefinition() const { return static_cast<OperationDefinition*>(mDefinition); }
};

} // namespace modrix::core
