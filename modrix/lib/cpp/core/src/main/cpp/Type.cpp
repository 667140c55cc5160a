/*
 * Supplies the fallback behaviour that concrete types build on: identity for sameness, and a
 * built-in `string` member for types that can be converted. Accessing that member leads through
 * its definition back to the owner's createConvertToStringExpression, which a type has to override
 * unless its canConvertToString returns false.
 */
#include "modrix/core/Type.h"

#include "IllegalState.h"
#include "modrix/core/Expression.h"
#include "modrix/core/PrimitiveType.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

SmartPtr<Type> Type::mapType(void* first, void* second)
{
    return SmartPtr<Type>(this);
}

bool Type::isAssignableFrom(Type* other)
{
    // The question is turned round, so a type states its rule in isAssignableTo and this direction
    // follows it.
    return other->isAssignableTo(this);
}

bool Type::isInstantiable()
{
    return true;
}

bool Type::isSameType(Type* other)
{
    return other == this;
}

void Type::addMembers(TypeMemberList& members)
{
    if (canConvertToString()) {
        members.emplace_back(new StringAttributeDefinition(this));
    }
}

bool Type::canConvertToString()
{
    return true;
}

SmartPtr<Expression> Type::createConvertToStringExpression(Expression* operand, TypeMemberDefinition* member)
{
    MODRIX_ILLEGAL_STATE(detail::dynamicClassName(typeid(*this)) << " should override createConvertToStringExpression");
}

SmartPtr<TypeMemberDefinition> Type::findMember(const String& name)
{
    // The list is built anew for each lookup, and the returned smart pointer keeps the match alive
    // once the list is gone. Names are not checked for duplicates: the member added first wins.
    TypeMemberList members;
    addMembers(members);
    for (SmartPtr<TypeMemberDefinition>& member : members) {
        if (member->getName() == name) {
            return member;
        }
    }
    return nullptr;
}

SmartPtr<Expression> Type::createTypeConversion(Expression* operand, Type* target)
{
    MODRIX_ILLEGAL_STATE(detail::dynamicClassName(typeid(*this))
                         << " needs to override createTypeConversion to convert to " << target->toString());
}

Type::StringAttributeDefinition::StringAttributeDefinition(Type* owner)
    : BuiltinTypeAttributeDefinition(String("string")), mOwner(owner)
{
}

SmartPtr<Type> Type::StringAttributeDefinition::getType()
{
    return SmartPtr<Type>(StringType::instance());
}

SmartPtr<Expression> Type::StringAttributeDefinition::createMemberAccess(Expression* target)
{
    return mOwner->createConvertToStringExpression(target, this);
}

} // namespace modrix::core
