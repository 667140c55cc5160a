/*
 * Presents a class definition as a type in the expression system, answering questions about name,
 * assignability and members from the definition.
 */
#include "modrix/core/ClassType.h"

#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Expression.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

ClassType::ClassType(ClassDefinition* definition) : mDefinition(definition) {}

String ClassType::toString() const
{
    return mDefinition->getQualifiedName();
}

// Assignment goes from subclass to superclass or to the same class; a null or non-class target
// gives false.
bool ClassType::isAssignableTo(Type* other)
{
    auto* otherClass = dynamic_cast<ClassType*>(other);
    return otherClass && mDefinition->isSubclassOf(otherClass->mDefinition);
}

bool ClassType::isInstantiable()
{
    return (mDefinition->getClassTraits() & 0x01) == 0;
}

// Appends to the caller's list without clearing it, so entries already there remain.
void ClassType::addMembers(TypeMemberList& members)
{
    for (const SmartPtr<MemberDefinition>& member : mDefinition->getMembers()) {
        members.emplace_back(member);
    }
}

bool ClassType::canConvertToString()
{
    return false;
}

// Returns the operand itself, whatever the target, because no conversion expression is wrapped
// around it.
SmartPtr<Expression> ClassType::createTypeConversion(Expression* operand, Type* target)
{
    return SmartPtr<Expression>(operand);
}

} // namespace modrix::core
