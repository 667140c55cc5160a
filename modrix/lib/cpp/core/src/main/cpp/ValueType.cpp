/*
 * Describes the type `value<T>` around an inner type and adds two members: an attribute that reads
 * the value and an operation that sets it. Both are created with the type, handed out again by
 * each addMembers call, and turn a member access into the matching built-in expression.
 */
#include "modrix/core/ValueType.h"

#include "BuiltinExpressions.h"
#include "base/core/StringBuilder.h"
#include "modrix/core/Expression.h"
#include "modrix/core/SpecialTypes.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

ValueType::ValueType(Type* valueType) : mValueType(valueType)
{
    mValueAttribute = new ValueAttributeDefinition(this);
    mSetValueOperation = new SetValueOperationDefinition(this);
}

ValueType::~ValueType() = default;

String ValueType::toString() const
{
    base::core::StringBuilder text("value<");
    text << mValueType->toString() << ">";
    return text.toString();
}

bool ValueType::isAssignableTo(Type* other)
{
    auto* otherValue = dynamic_cast<ValueType*>(other);
    // The inner types must be the same, not merely assignable. Asking isSameType instead of
    // comparing pointers lets separately made wrappers match, nested ones included.
    return otherValue && mValueType->isSameType(otherValue->mValueType.get());
}

bool ValueType::isSameType(Type* other)
{
    return isAssignableTo(other);
}

void ValueType::addMembers(TypeMemberList& members)
{
    Type::addMembers(members);
    // The attribute has to come before the operation: both are named "value", and findMember
    // returns the first match.
    members.push_back(mValueAttribute);
    members.push_back(mSetValueOperation);
}

ValueType::ValueAttributeDefinition::ValueAttributeDefinition(ValueType* owner)
    : BuiltinTypeAttributeDefinition(String("value")), mOwner(owner)
{
}

SmartPtr<Type> ValueType::ValueAttributeDefinition::getType()
{
    return SmartPtr<Type>(mOwner->getValueType());
}

SmartPtr<Expression> ValueType::ValueAttributeDefinition::createMemberAccess(Expression* target)
{
    return detail::makeGetValueExpression(target, this);
}

ValueType::SetValueOperationDefinition::SetValueOperationDefinition(ValueType* owner)
    : BuiltinTypeOperationDefinition(String("value"), VoidType::instance()), mOwner(owner)
{
    // Runs while the owner is still being constructed, which works because mValueType is
    // initialised before the owner's constructor body.
    addParameter(String("value"), owner->getValueType());
}

SmartPtr<Expression> ValueType::SetValueOperationDefinition::createMemberAccess(Expression* target)
{
    return detail::makeSetValueExpression(target, this);
}

} // namespace modrix::core
