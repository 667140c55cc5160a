#include "modrix/core/PrimitiveType.h"

#include "BuiltinExpressions.h"
#include "IllegalState.h"
#include "TypeSingleton.h"
#include "modrix/core/Expression.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

bool PrimitiveType::isAssignableTo(Type* other)
{
    return other == this;
}

MODRIX_CORE_TYPE_SINGLETON(BoolType, "bool")
MODRIX_CORE_TYPE_SINGLETON(StringType, "string")
MODRIX_CORE_TYPE_SINGLETON(Int64Type, "int64")
MODRIX_CORE_TYPE_SINGLETON(FloatType, "float")
MODRIX_CORE_TYPE_SINGLETON(DoubleType, "double")

#undef MODRIX_CORE_SINGLETON

SmartPtr<Expression> BoolType::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    return detail::makeToStringExpression(detail::ToStringKind::fromBool, operand, member);
}

SmartPtr<Expression> Int64Type::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    return detail::makeToStringExpression(detail::ToStringKind::fromInt64, operand, member);
}

bool FloatType::isAssignableTo(Type* other)
{
    return other == this || other == DoubleType::instance();
}

void FloatType::addMembers(TypeMemberList& members)
{
    Type::addMembers(members);
    members.emplace_back(new DoubleAttributeDefinition());
}

SmartPtr<Expression> FloatType::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    return detail::makeToStringExpression(detail::ToStringKind::fromFloat, operand, member);
}

SmartPtr<Expression> FloatType::createTypeConversion(Expression* operand, Type* target)
{
    if (target == DoubleType::instance()) {
        return detail::makeFloatToDoubleExpression(operand, nullptr);
    }
    return Type::createTypeConversion(operand, target);
}

void DoubleType::addMembers(TypeMemberList& members)
{
    Type::addMembers(members);
    members.emplace_back(new RoundInt32Attribute());
}

SmartPtr<Expression> DoubleType::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    return detail::makeToStringExpression(detail::ToStringKind::fromDouble, operand, member);
}

FloatType::DoubleAttributeDefinition::DoubleAttributeDefinition() : BuiltinTypeAttributeDefinition(String("double"))
{
}

SmartPtr<Type> FloatType::DoubleAttributeDefinition::getType()
{
    return SmartPtr<Type>(DoubleType::instance());
}

SmartPtr<Expression> FloatType::DoubleAttributeDefinition::createMemberAccess(Expression* target)
{
    return detail::makeFloatToDoubleExpression(target, this);
}

DoubleType::RoundInt32Attribute::RoundInt32Attribute() : BuiltinTypeAttributeDefinition(String("round_int32")) {}

SmartPtr<Type> DoubleType::RoundInt32Attribute::getType()
{
    return SmartPtr<Type>(DoubleType::instance());
}

SmartPtr<Expression> DoubleType::RoundInt32Attribute::createMemberAccess(Expression* target)
{
    return detail::makeRoundDoubleToInt32Expression(target, this);
}

} // namespace modrix::core
