#pragma once

#include "modrix/core/Definition.h"

namespace modrix::core {

class OperationDefinition;

// One parameter of an operation. Generated parameter classes (suffix Param)
// answer `getType`.
class ParameterDefinition : public DefinitionWithType {
public:
    explicit ParameterDefinition(const base::core::String& name);

    // Any thread. The module of the operation's owner class; null while the
    // parameter or its operation is not attached.
    ModuleDefinition* getModule() const override;

    // Any thread. The operation this parameter belongs to; null until the
    // operation's `addParameter`.
    OperationDefinition* getOperation() const { return mOperation; }
    // Start-up only; called by `addParameter`.
    void setOperation(OperationDefinition* operation) { mOperation = operation; }

private:
    OperationDefinition* mOperation = nullptr;
};

// A parameter of a built-in type operation: it carries its type itself and
// belongs to no operation definition.
class BuiltinParameterDefinition final : public ParameterDefinition {
public:
    BuiltinParameterDefinition(const base::core::String& name, Type* type);

    base::core::SmartPtr<Type> getType() override;

private:
    base::core::SmartPtr<Type> mType;
};

} // namespace modrix::core
