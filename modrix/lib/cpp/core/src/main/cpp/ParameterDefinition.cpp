#include "modrix/core/ParameterDefinition.h"

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/Type.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

ParameterDefinition::ParameterDefinition(const String& name) : DefinitionWithType(name) {}

ModuleDefinition* ParameterDefinition::getModule() const
{
    ClassDefinition* owner = mOperation ? mOperation->getOwnerClass() : nullptr;
    return owner ? owner->getModule() : nullptr;
}

BuiltinParameterDefinition::BuiltinParameterDefinition(const String& name, Type* type)
    : ParameterDefinition(name), mType(type)
{
}

SmartPtr<Type> BuiltinParameterDefinition::getType()
{
    return mType;
}

} // namespace modrix::core
