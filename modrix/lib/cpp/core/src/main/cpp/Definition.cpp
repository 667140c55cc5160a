/*
 * Holds a definition's name and finds its model by way of its module. Definitions without a
 * module, such as built-in type members, have a null model.
 */
#include "modrix/core/Definition.h"

#include "modrix/core/ModuleDefinition.h"
#include "modrix/core/TypeMemberDefinition.h"

namespace modrix::core {

Definition::Definition(const base::core::String& name) : mName(name) {}

Definition::~Definition() = default;

const base::core::String& Definition::getName() const
{
    return mName;
}

Model* Definition::getModel() const
{
    ModuleDefinition* module = getModule();
    return module ? module->getModel() : nullptr;
}

ModuleDefinition* BuiltinTypeMemberDefinition::getModule() const
{
    return nullptr;
}

} // namespace modrix::core
