#pragma once

#include "base/core/SmartPtr.h"

namespace modrix::core {
class Expression;
class Type;
class TypeMemberDefinition;
} // namespace modrix::core

namespace modrix::core::detail {

enum class ToStringKind { fromBool, fromInt32, fromInt64, fromFloat, fromDouble };

// The conversions that the types build. Numeric literals of the matching
// kind are folded at once into string literals.
base::core::SmartPtr<Expression> makeToStringExpression(ToStringKind kind, Expression* operand,
                                                        TypeMemberDefinition* member);
base::core::SmartPtr<Expression> makeFloatToDoubleExpression(Expression* operand, TypeMemberDefinition* member);
base::core::SmartPtr<Expression> makeRoundDoubleToInt32Expression(Expression* operand, TypeMemberDefinition* member);
base::core::SmartPtr<Expression> makeGetValueExpression(Expression* operand, TypeMemberDefinition* member);
base::core::SmartPtr<Expression> makeSetValueExpression(Expression* operand, TypeMemberDefinition* member);
base::core::SmartPtr<Expression> makeInt32ConversionExpression(Expression* operand, Type* target);

} // namespace modrix::core::detail
