#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/Expression.h"

namespace modrix::core {

// An evaluator of expressions: one operation per expression kind, reached
// through the expression's `accept`. Each answers the value of the
// expression (a boxed value, for example a BoolObject for an invariant) or
// throws ExpressionEvaluationException. No evaluator is part of this system;
// callers bring their own.
class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor() = default;

    using Result = base::core::SmartPtr<base::core::Object>;

    virtual Result visitInt32Literal(Int32Literal& expression) = 0;
    virtual Result visitInt64Literal(Int64Literal& expression) = 0;
    virtual Result visitFloatLiteral(FloatLiteral& expression) = 0;
    virtual Result visitDoubleLiteral(DoubleLiteral& expression) = 0;
    virtual Result visitStringLiteral(StringLiteral& expression) = 0;
    virtual Result visitBoolToString(BoolToStringExpression& expression) = 0;
    virtual Result visitInt32ToString(Int32ToStringExpression& expression) = 0;
    virtual Result visitInt64ToString(Int64ToStringExpression& expression) = 0;
    virtual Result visitFloatToString(FloatToStringExpression& expression) = 0;
    virtual Result visitDoubleToString(DoubleToStringExpression& expression) = 0;
    virtual Result visitFloatToDouble(FloatToDoubleExpression& expression) = 0;
    virtual Result visitRoundDoubleToInt32(RoundDoubleToInt32Expression& expression) = 0;
    virtual Result visitGetValue(GetValueExpression& expression) = 0;
    virtual Result visitSetValue(SetValueExpression& expression) = 0;
    virtual Result visitInt32Conversion(Int32ConversionExpression& expression) = 0;
};

} // namespace modrix::core
