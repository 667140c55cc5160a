#include "modrix/core/OperationDefinition.h"

#include "modrix/core/FunctionType.h"
#include "modrix/core/Operation.h"

namespace modrix::core {

using base::core::SmartPtr;

OperationDefinition::~OperationDefinition() = default;

SmartPtr<Type> OperationDefinition::getType()
{
    std::vector<SmartPtr<Type>> parameterTypes;
    parameterTypes.reserve(mParameters.size());
    for (const SmartPtr<ParameterDefinition>& parameter : mParameters) {
        parameterTypes.push_back(parameter->getType());
    }
    SmartPtr<Type> returnType = getReturnType();
    return SmartPtr<Type>(new FunctionType(parameterTypes, returnType.get()));
}

SmartPtr<Member> OperationDefinition::createMember(ModelObject* object)
{
    return SmartPtr<Member>(new Operation(object, this));
}

const std::vector<SmartPtr<ParameterDefinition>>& OperationDefinition::getParameters() const
{
    return mParameters;
}

std::size_t OperationDefinition::getParameterCount() const
{
    return mParameters.size();
}

ParameterDefinition* OperationDefinition::getParameterAt(std::size_t index) const
{
    return mParameters[index].get();
}

bool OperationDefinition::isReducible() const
{
    return (getClassTraits() & 0x01) != 0;
}

void OperationDefinition::addParameter(ParameterDefinition* parameter)
{
    mParameters.emplace_back(parameter);
    parameter->setOperation(this);
}

Operation::Operation(ModelObject* owner, OperationDefinition* definition) : Member(owner, definition)
{
    definition->incrementRefCount();
}

Operation::~Operation()
{
    mDefinition->decrementRefCount();
}

SmartPtr<Type> Operation::getType()
{
    return getOperationDefinition()->getType();
}

SmartPtr<base::core::Object> Operation::invoke(const ObjectList& arguments)
{
    return getOperationDefinition()->invoke(mOwner, arguments);
}

} // namespace modrix::core
