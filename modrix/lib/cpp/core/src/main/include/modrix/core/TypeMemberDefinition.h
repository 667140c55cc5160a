#pragma once

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Definition.h"

namespace modrix::core {

class Expression;

// A member that a type offers to expressions: the built-in members of the
// value types ("string", "round_int32", "double", "value") and, for class
// types, the members of the class. Both kinds answer a name, a type and an
// access expression, so expression code treats them alike.
class TypeMemberDefinition : public DefinitionWithType {
public:
    using DefinitionWithType::DefinitionWithType;

    // Any thread. The expression that reads, converts or sets through this
    // member, applied to `target`. Never null.
    virtual base::core::SmartPtr<Expression> createMemberAccess(Expression* target) = 0;
};

// The members that types build for themselves; they belong to no module.
class BuiltinTypeMemberDefinition : public TypeMemberDefinition {
public:
    using TypeMemberDefinition::TypeMemberDefinition;

    // Any thread. Always null: built-in members live outside every module.
    ModuleDefinition* getModule() const override;
};

// A built-in member that reads a value from its operand.
class BuiltinTypeAttributeDefinition : public BuiltinTypeMemberDefinition {
public:
    using BuiltinTypeMemberDefinition::BuiltinTypeMemberDefinition;
};

} // namespace modrix::core
