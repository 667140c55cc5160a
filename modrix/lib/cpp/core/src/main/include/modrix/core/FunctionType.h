#pragma once

#include <cstddef>
#include <vector>

#include "modrix/core/Type.h"

namespace modrix::core {

// The signature of an operation: parameter types and a return type, named
// "(" parameter names without separator ") => " return name.
class FunctionType final : public Type {
public:
    FunctionType(const std::vector<base::core::SmartPtr<Type>>& parameterTypes, Type* returnType);

    base::core::String toString() const override;
    // Same parameter count, the return type assignable, and every parameter
    // of `other` assignable to the matching parameter here (a function that
    // accepts more may stand where one accepting less is expected).
    bool isAssignableTo(Type* other) override;
    // The very same parameter type objects in order, and the same return type.
    bool isSameType(Type* other) override;

    // Any thread.
    const std::vector<base::core::SmartPtr<Type>>& getParameterTypes() const { return mParameterTypes; }
    std::size_t getParameterCount() const { return mParameterTypes.size(); }
    Type* getParameterType(std::size_t index) const { return mParameterTypes[index].get(); }
    Type* getReturnType() const { return mReturnType.get(); }

private:
    std::vector<base::core::SmartPtr<Type>> mParameterTypes;
    base::core::SmartPtr<Type> mReturnType;
};

} // namespace modrix::core
