#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/Value.h"

namespace modrix::core {

class ExpressionVisitor;
class SemanticContext;
class Type;
class TypeMemberDefinition;

// Expression trees over model values. In this system they are built only by
// the types' built-in members and conversions; they know their type and print
// themselves. Immutable once built; any thread may read them.
class Expression : public base::core::Object {
public:
    // Any thread. The printed form.
    base::core::String toString() const override;
    // Any thread. Precedence level of the expression's kind.
    virtual int getLevel() const = 0;
    // Any thread. The type of the expression's value.
    virtual base::core::SmartPtr<Type> getType() const = 0;
    // Any thread. Appends the expression's text.
    virtual void print(base::core::StringBuilder& output) const = 0;
    // Any thread. The expression checked against `context` (possibly another
    // expression). Kinds that are made already checked stop the process.
    virtual base::core::SmartPtr<Expression> check(SemanticContext& context);
    // Evaluator's thread. Hands this expression to the visitor's operation
    // for its kind and answers the visitor's result.
    virtual base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) = 0;
};

// Literals and member accesses.
class Term : public Expression {
public:
    int getLevel() const override { return 14; }
};

class Literal : public Term {};

// The numeric literal kinds that printing and the conversions to text
// recognise; each prints its boxed value's text.
class NumericLiteral : public Literal {
public:
    void print(base::core::StringBuilder& output) const override;
    virtual base::core::Number* getNumber() const = 0;
};

#define MODRIX_CORE_DECLARE_NUMERIC_LITERAL(Name, Box, Raw)                                                            \
    class Name final : public NumericLiteral {                                                                         \
    public:                                                                                                            \
        explicit Name(Raw value) : mValue(new base::core::Box(value)) {}                                               \
        base::core::SmartPtr<Type> getType() const override;                                                           \
        base::core::Number* getNumber() const override { return mValue.get(); }                                        \
        base::core::Box* getValue() const { return mValue.get(); }                                                     \
        base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) override;                          \
                                                                                                                       \
    private:                                                                                                           \
        base::core::SmartPtr<base::core::Box> mValue;                                                                  \
    };

MODRIX_CORE_DECLARE_NUMERIC_LITERAL(Int32Literal, Int32, int32_t)
MODRIX_CORE_DECLARE_NUMERIC_LITERAL(Int64Literal, Int64, int64_t)
MODRIX_CORE_DECLARE_NUMERIC_LITERAL(FloatLiteral, Float, float)
MODRIX_CORE_DECLARE_NUMERIC_LITERAL(DoubleLiteral, Double, double)

#undef MODRIX_CORE_DECLARE_NUMERIC_LITERAL

// A text constant, printed between double quotes without escaping.
class StringLiteral final : public Literal {
public:
    explicit StringLiteral(const base::core::String& value);
    base::core::SmartPtr<Type> getType() const override;
    void print(base::core::StringBuilder& output) const override;
    // A literal is its own checked form.
    base::core::SmartPtr<Expression> check(SemanticContext& context) override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) override;
    base::core::Value<base::core::String>* getValue() const { return mValue.get(); }

private:
    base::core::SmartPtr<base::core::Value<base::core::String>> mValue;
};

// A member taken from the value of a target expression: prints as the
// target's text (in parentheses for a numeric literal), "." and the name.
class MemberAccess : public Term {
public:
    // `member` is a plain link; members outlive the expressions made of them.
    MemberAccess(Expression* target, TypeMemberDefinition* member);

    base::core::SmartPtr<Type> getType() const override;
    void print(base::core::StringBuilder& output) const override;

    Expression* getTarget() const { return mTarget.get(); }
    virtual const char* getOperatorText() const { return "."; }
    base::core::String getMemberName() const;

protected:
    base::core::SmartPtr<Expression> mTarget;
    TypeMemberDefinition* mMember;
};

// Access to a member of a built-in type; one class per kind.
class BuiltinMemberAccess : public MemberAccess {
public:
    using MemberAccess::MemberAccess;
    TypeMemberDefinition* getMemberDefinition() const { return mMember; }
    // Made already checked: checking again stops the process.
    base::core::SmartPtr<Expression> check(SemanticContext& context) override;
};

#define MODRIX_CORE_DECLARE_BUILTIN_ACCESS(Name)                                                                       \
    class Name final : public BuiltinMemberAccess {                                                                    \
    public:                                                                                                            \
        using BuiltinMemberAccess::BuiltinMemberAccess;                                                                \
        base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) override;                          \
    };

MODRIX_CORE_DECLARE_BUILTIN_ACCESS(BoolToStringExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(Int32ToStringExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(Int64ToStringExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(FloatToStringExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(DoubleToStringExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(RoundDoubleToInt32Expression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(GetValueExpression)
MODRIX_CORE_DECLARE_BUILTIN_ACCESS(SetValueExpression)

#undef MODRIX_CORE_DECLARE_BUILTIN_ACCESS

// The float operand widened to double. Made by the float type's "double"
// member (which it names) and by the float type's conversion to double
// (which names no member and prints as the operand alone).
class FloatToDoubleExpression final : public BuiltinMemberAccess {
public:
    using BuiltinMemberAccess::BuiltinMemberAccess;
    base::core::SmartPtr<Type> getType() const override;
    void print(base::core::StringBuilder& output) const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) override;
};

// An int32 operand widened to int64, float or double (the conversions that
// int32's assignability promises). Prints as the operand alone.
class Int32ConversionExpression final : public Expression {
public:
    Int32ConversionExpression(Expression* operand, Type* targetType);
    ~Int32ConversionExpression() override;

    int getLevel() const override { return mOperand->getLevel(); }
    base::core::SmartPtr<Type> getType() const override;
    void print(base::core::StringBuilder& output) const override { mOperand->print(output); }
    base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor& visitor) override;
    Expression* getOperand() const { return mOperand.get(); }

private:
    base::core::SmartPtr<Expression> mOperand;
    base::core::SmartPtr<Type> mTargetType;
};

} // namespace modrix::core
