/*
 * Describes a function by its parameter types and return type, and compares two function types
 * part by part. Types with different numbers of parameters never match.
 */
#include "modrix/core/FunctionType.h"

#include "base/core/StringBuilder.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

FunctionType::FunctionType(const std::vector<SmartPtr<Type>>& parameterTypes, Type* returnType)
    : mParameterTypes(parameterTypes), mReturnType(returnType)
{
}

String FunctionType::toString() const
{
    base::core::StringBuilder text("(");
    for (const SmartPtr<Type>& parameter : mParameterTypes) {
        text << parameter->toString();
    }
    text << ") => " << mReturnType->toString();
    return text.toString();
}

bool FunctionType::isAssignableTo(Type* other)
{
    auto* otherFunction = dynamic_cast<FunctionType*>(other);
    // The result of this function must fit where the other's result is expected, so return types
    // are compared in the forward direction.
    if (!otherFunction || otherFunction->mParameterTypes.size() != mParameterTypes.size() ||
        !mReturnType->isAssignableTo(otherFunction->mReturnType.get())) {
        return false;
    }
    for (std::size_t i = 0; i < mParameterTypes.size(); ++i) {
        // Parameters are compared the other way round, because callers pass arguments of the other
        // function's types. A function taking double can stand in for one taking int32, since
        // int32 is assignable to double.
        if (!otherFunction->mParameterTypes[i]->isAssignableTo(mParameterTypes[i].get())) {
            return false;
        }
    }
    return true;
}

bool FunctionType::isSameType(Type* other)
{
    auto* otherFunction = dynamic_cast<FunctionType*>(other);
    if (!otherFunction || otherFunction->mParameterTypes.size() != mParameterTypes.size() ||
        !mReturnType->isSameType(otherFunction->mReturnType.get())) {
        return false;
    }
    for (std::size_t i = 0; i < mParameterTypes.size(); ++i) {
        if (otherFunction->mParameterTypes[i] != mParameterTypes[i]) {
            return false;
        }
    }
    return true;
}

} // namespace modrix::core
