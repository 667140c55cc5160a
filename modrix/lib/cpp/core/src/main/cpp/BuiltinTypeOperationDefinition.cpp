/*
 * Describes a built-in operation by its name, return type and ordered parameter list. addParameter
 * fills the list, and both the printed signature and the function type are derived from it when
 * asked for, so they reflect the parameters added so far.
 */
#include "modrix/core/BuiltinTypeOperationDefinition.h"

#include "base/core/StringBuilder.h"
#include "modrix/core/FunctionType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

BuiltinTypeOperationDefinition::BuiltinTypeOperationDefinition(const String& name, Type* returnType)
    : BuiltinTypeMemberDefinition(name), mReturnType(returnType)
{
}

BuiltinTypeOperationDefinition::~BuiltinTypeOperationDefinition() = default;

// With return type bool, name "matches" and parameters "a" and "b" of type string, the text is
// "bool matches(string a, string b)".
String BuiltinTypeOperationDefinition::toString() const
{
    base::core::StringBuilder text;
    text << mReturnType->toString() << " " << mName << "(";
    for (std::size_t i = 0; i < mParameters.size(); ++i) {
        if (i > 0) {
            text << ", ";
        }
        text << mParameters[i]->getType()->toString() << " " << mParameters[i]->getName();
    }
    text << ")";
    return text.toString();
}

// Builds a new FunctionType on each call, so two results for the same operation are distinct
// objects.
SmartPtr<Type> BuiltinTypeOperationDefinition::getType()
{
    std::vector<SmartPtr<Type>> parameterTypes;
    parameterTypes.reserve(mParameters.size());
    for (const SmartPtr<BuiltinParameterDefinition>& parameter : mParameters) {
        parameterTypes.push_back(parameter->getType());
    }
    return SmartPtr<Type>(new FunctionType(parameterTypes, mReturnType.get()));
}

void BuiltinTypeOperationDefinition::addParameter(const String& name, Type* type)
{
    mParameters.emplace_back(new BuiltinParameterDefinition(name, type));
}

} // namespace modrix::core
