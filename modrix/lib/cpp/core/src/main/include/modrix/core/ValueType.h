#pragma once

#include "modrix/core/Type.h"

namespace modrix::core {

class BuiltinTypeOperationDefinition;

// The type of one member value ("value<" value type ">"), with a "value"
// attribute that reads it and a "value" operation that sets it. Two value
// types are assignable (and the same) when their value types are the same.
class ValueType final : public Type {
public:
    // Creates the two "value" members with the type.
    explicit ValueType(Type* valueType);
    ~ValueType() override;

    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
    bool isSameType(Type* other) override;
    // "string", then the "value" attribute, then the "value" operation.
    void addMembers(TypeMemberList& members) override;

    // Any thread.
    Type* getValueType() const { return mValueType.get(); }
    TypeMemberDefinition* getValueAttribute() const { return mValueAttribute.get(); }
    BuiltinTypeOperationDefinition* getSetValueOperation() const;

    class ValueAttributeDefinition;
    class SetValueOperationDefinition;

private:
    base::core::SmartPtr<Type> mValueType;
    base::core::SmartPtr<TypeMemberDefinition> mValueAttribute;
    base::core::SmartPtr<TypeMemberDefinition> mSetValueOperation;
};

// "value" of a value type: reads the member's value.
class ValueType::ValueAttributeDefinition final : public BuiltinTypeAttributeDefinition {
public:
    // `owner` is a plain link; the value type holds this member.
    explicit ValueAttributeDefinition(ValueType* owner);
    base::core::SmartPtr<Type> getType() override;
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;

private:
    ValueType* mOwner;
};

} // namespace modrix::core

#include "modrix/core/BuiltinTypeOperationDefinition.h"

namespace modrix::core {

// "value" operation of a value type: sets the member's value; one parameter
// "value" of the value type, no result.
class ValueType::SetValueOperationDefinition final : public BuiltinTypeOperationDefinition {
public:
    // `owner` is a plain link; the value type holds this member.
    explicit SetValueOperationDefinition(ValueType* owner);
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;

private:
    ValueType* mOwner;
};

inline BuiltinTypeOperationDefinition* ValueType::getSetValueOperation() const
{
    return static_cast<BuiltinTypeOperationDefinition*>(mSetValueOperation.get());
}

} // namespace modrix::core
