/*
 * Gives int32 its conversion rules: it widens to int64, float and double, and can be turned into
 * text. The checks here decide what is allowed, and the functions in detail build the nodes.
 */
#include "BuiltinExpressions.h"
#include "IllegalState.h"
#include "TypeSingleton.h"
#include "modrix/core/Expression.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

MODRIX_CORE_TYPE_SINGLETON(Int32Type, "int32")

bool Int32Type::isAssignableTo(Type* other)
{
    // Comparing addresses is enough because each primitive type has a single instance.
    return other == this || other == Int64Type::instance() || other == FloatType::instance() ||
           other == DoubleType::instance();
}

SmartPtr<Expression> Int32Type::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    return detail::makeToStringExpression(detail::ToStringKind::fromInt32, operand, member);
}

SmartPtr<Expression> Int32Type::createTypeConversion(Expression* operand, Type* target)
{
    // These are the targets of isAssignableTo without int32 itself, so the two lists must be
    // changed together. Any other target stops the process.
    if (target == DoubleType::instance() || target == FloatType::instance() || target == Int64Type::instance()) {
        return detail::makeInt32ConversionExpression(operand, target);
    }
    MODRIX_ILLEGAL_STATE("Cannot convert from int32 to " << target->toString());
}

} // namespace modrix::core
