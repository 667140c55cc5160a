/*
 * Builds expression nodes, reports their types and prints them as text. Printing goes down the
 * tree: a node writes its own part to the shared StringBuilder and asks its target to write the
 * rest. The make functions in detail choose the node class for a conversion. Turning a literal
 * into a string is done while building, so the tree then holds a StringLiteral and no conversion
 * node.
 */
#include "modrix/core/Expression.h"

#include "BuiltinExpressions.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/TypeMemberDefinition.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

String Expression::toString() const
{
    StringBuilder text;
    print(text);
    return text.toString();
}

void NumericLiteral::print(StringBuilder& output) const
{
    output << getNumber()->toString();
}

SmartPtr<Type> Int32Literal::getType() const
{
    return SmartPtr<Type>(Int32Type::instance());
}

SmartPtr<Type> Int64Literal::getType() const
{
    return SmartPtr<Type>(Int64Type::instance());
}

SmartPtr<Type> FloatLiteral::getType() const
{
    return SmartPtr<Type>(FloatType::instance());
}

SmartPtr<Type> DoubleLiteral::getType() const
{
    return SmartPtr<Type>(DoubleType::instance());
}

StringLiteral::StringLiteral(const String& value) : mValue(new base::core::Value<String>(value)) {}

SmartPtr<Type> StringLiteral::getType() const
{
    return SmartPtr<Type>(StringType::instance());
}

void StringLiteral::print(StringBuilder& output) const
{
    // Code point 34 is the double quote, so the value abc prints with a quote on either side.
    output.append(char32_t(34));
    output << mValue->getValue();
    output.append(char32_t(34));
}

MemberAccess::MemberAccess(Expression* target, TypeMemberDefinition* member) : mTarget(target), mMember(member) {}

// Needs a member, unlike getMemberName, which gives an empty name without one. A node that can do
// without a member has to supply its own type, as FloatToDoubleExpression does.
SmartPtr<Type> MemberAccess::getType() const
{
    return mMember->getType();
}

void MemberAccess::print(StringBuilder& output) const
{
    // A dot straight after a number could be read as a decimal point, so numeric literals are
    // bracketed: with a dot as operator text, the literal 5 and a member called size print as
    // (5).size.
    bool parenthesised = dynamic_cast<const NumericLiteral*>(mTarget.get()) != nullptr;
    if (parenthesised) {
        output << "(";
    }
    mTarget->print(output);
    if (parenthesised) {
        output << ")";
    }
    output << getOperatorText() << getMemberName();
}

String MemberAccess::getMemberName() const
{
    return mMember ? mMember->getName() : String();
}

SmartPtr<Type> FloatToDoubleExpression::getType() const
{
    return SmartPtr<Type>(DoubleType::instance());
}

void FloatToDoubleExpression::print(StringBuilder& output) const
{
    // Without a member there is no access to show, so the conversion stays invisible and only the
    // operand is printed, with no brackets even around a number.
    if (mMember) {
        MemberAccess::print(output);
    } else {
        mTarget->print(output);
    }
}

Int32ConversionExpression::Int32ConversionExpression(Expression* operand, Type* targetType)
    : mOperand(operand), mTargetType(targetType)
{
}

Int32ConversionExpression::~Int32ConversionExpression() = default;

SmartPtr<Type> Int32ConversionExpression::getType() const
{
    return mTargetType;
}

namespace detail {

namespace {

// A literal of the kind that the conversion folds: its text as a string
// literal. Int32, int64 and double literals give their boxed value's text;
// a float literal its own printed form.
template <class LiteralClass>
SmartPtr<Expression> foldLiteral(Expression* operand)
{
    // Null tells makeToStringExpression that the operand is not a literal of this class, so a
    // conversion node is needed.
    auto* literal = dynamic_cast<LiteralClass*>(operand);
    if (!literal) {
        return nullptr;
    }
    if constexpr (std::is_same_v<LiteralClass, FloatLiteral>) {
        return SmartPtr<Expression>(new StringLiteral(literal->toString()));
    } else {
        return SmartPtr<Expression>(new StringLiteral(literal->getValue()->toString()));
    }
}

} // namespace

// Folds a literal or wraps the operand in a conversion node. The literal must match the kind:
// under fromInt32 an Int32Literal 5 becomes the string literal 5 and member goes unused, while an
// Int64Literal is wrapped. Booleans have no folding step and are wrapped directly.
SmartPtr<Expression> makeToStringExpression(ToStringKind kind, Expression* operand, TypeMemberDefinition* member)
{
    SmartPtr<Expression> folded;
    switch (kind) {
    case ToStringKind::fromBool:
        return SmartPtr<Expression>(new BoolToStringExpression(operand, member));
    case ToStringKind::fromInt32:
        folded = foldLiteral<Int32Literal>(operand);
        return folded ? folded : SmartPtr<Expression>(new Int32ToStringExpression(operand, member));
    case ToStringKind::fromInt64:
        folded = foldLiteral<Int64Literal>(operand);
        return folded ? folded : SmartPtr<Expression>(new Int64ToStringExpression(operand, member));
    case ToStringKind::fromFloat:
        folded = foldLiteral<FloatLiteral>(operand);
        return folded ? folded : SmartPtr<Expression>(new FloatToStringExpression(operand, member));
    case ToStringKind::fromDouble:
        folded = foldLiteral<DoubleLiteral>(operand);
        return folded ? folded : SmartPtr<Expression>(new DoubleToStringExpression(operand, member));
    }
    // Reached only by a kind that none of the cases handles.
    return nullptr;
}

SmartPtr<Expression> makeFloatToDoubleExpression(Expression* operand, TypeMemberDefinition* member)
{
    return SmartPtr<Expression>(new FloatToDoubleExpression(operand, member));
}

SmartPtr<Expression> makeRoundDoubleToInt32Expression(Expression* operand, TypeMemberDefinition* member)
{
    return SmartPtr<Expression>(new RoundDoubleToInt32Expression(operand, member));
}

SmartPtr<Expression> makeGetValueExpression(Expression* operand, TypeMemberDefinition* member)
{
    return SmartPtr<Expression>(new GetValueExpression(operand, member));
}

SmartPtr<Expression> makeSetValueExpression(Expression* operand, TypeMemberDefinition* member)
{
    return SmartPtr<Expression>(new SetValueExpression(operand, member));
}

// The target becomes the type that the node reports. It is not checked here;
// Int32Type::createTypeConversion lets only int64, float and double through.
SmartPtr<Expression> makeInt32ConversionExpression(Expression* operand, Type* target)
{
    return SmartPtr<Expression>(new Int32ConversionExpression(operand, target));
}

} // namespace detail

} // namespace modrix::core
