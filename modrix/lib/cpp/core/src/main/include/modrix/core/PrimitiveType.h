#pragma once

#include "modrix/core/Type.h"

namespace modrix::core {

// The scalar value types. Each concrete class has exactly one process-wide
// instance, made during static initialisation and reached through
// `instance()`; code compares them by identity.
class PrimitiveType : public Type {
public:
    // Any thread. Identity, except where a subclass widens.
    bool isAssignableTo(Type* other) override;
};

class NumericType : public PrimitiveType {};
class IntegerType : public NumericType {};
class RealType : public NumericType {};

class BoolType final : public PrimitiveType {
public:
    static BoolType* instance();
    base::core::String toString() const override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                     TypeMemberDefinition* member) override;
};

class StringType final : public PrimitiveType {
public:
    static StringType* instance();
    base::core::String toString() const override;
};

// int32 widens to int64, float and double.
class Int32Type final : public IntegerType {
public:
    static Int32Type* instance();
    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                     TypeMemberDefinition* member) override;
    // Conversions to int64, float and double; any other target stops the
    // process with "Cannot convert from int32 to " and the target's name.
    base::core::SmartPtr<Expression> createTypeConversion(Expression* operand, Type* target) override;
};

class Int64Type final : public IntegerType {
public:
    static Int64Type* instance();
    base::core::String toString() const override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                     TypeMemberDefinition* member) override;
};

// float widens to double and offers the member "double".
class FloatType final : public RealType {
public:
    static FloatType* instance();
    base::core::String toString() const override;
    bool isAssignableTo(Type* other) override;
    void addMembers(TypeMemberList& members) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                     TypeMemberDefinition* member) override;
    base::core::SmartPtr<Expression> createTypeConversion(Expression* operand, Type* target) override;

    class DoubleAttributeDefinition;
};

// double offers the member "round_int32".
class DoubleType final : public RealType {
public:
    static DoubleType* instance();
    base::core::String toString() const override;
    void addMembers(TypeMemberList& members) override;
    base::core::SmartPtr<Expression> createConvertToStringExpression(Expression* operand,
                                                                     TypeMemberDefinition* member) override;

    class RoundInt32Attribute;
};

// "double" of a float value: the value widened to double.
class FloatType::DoubleAttributeDefinition final : public BuiltinTypeAttributeDefinition {
public:
    DoubleAttributeDefinition();
    base::core::SmartPtr<Type> getType() override;
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;
};

// "round_int32" of a double value: the value rounded to int32. It reports the
// double type, the type of its operand.
class DoubleType::RoundInt32Attribute final : public BuiltinTypeAttributeDefinition {
public:
    RoundInt32Attribute();
    base::core::SmartPtr<Type> getType() override;
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;
};

} // namespace modrix::core
