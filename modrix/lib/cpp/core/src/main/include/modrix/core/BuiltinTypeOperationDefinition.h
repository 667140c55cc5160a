#pragma once

#include <cstddef>
#include <vector>

#include "modrix/core/ParameterDefinition.h"
#include "modrix/core/TypeMemberDefinition.h"

namespace modrix::core {

// An operation of a built-in type (not a class member), for example the
// "value" setter of a value type. Text form: return type, the name and the
// typed parameters, as in "void value(int32 value)".
class BuiltinTypeOperationDefinition : public BuiltinTypeMemberDefinition {
public:
    BuiltinTypeOperationDefinition(const base::core::String& name, Type* returnType);
    ~BuiltinTypeOperationDefinition() override;

    base::core::String toString() const override;
    // Any thread. A new function type of the parameter types and the result.
    base::core::SmartPtr<Type> getType() override;

    // Start-up only. Creates and appends a parameter of that name and type.
    void addParameter(const base::core::String& name, Type* type);
    // Any thread.
    std::size_t getParameterCount() const { return mParameters.size(); }
    BuiltinParameterDefinition* getParameterAt(std::size_t index) const { return mParameters[index].get(); }
    Type* getReturnType() const { return mReturnType.get(); }

private:
    base::core::SmartPtr<Type> mReturnType;
    std::vector<base::core::SmartPtr<BuiltinParameterDefinition>> mParameters;
};

} // namespace modrix::core
