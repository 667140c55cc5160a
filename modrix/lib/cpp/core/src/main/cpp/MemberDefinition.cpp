/*
 * Identifies a member by name, numeric id and owner class, and decides when two definitions mean
 * the same member.
 */
#include "modrix/core/MemberDefinition.h"

#include "IllegalState.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/Expression.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

MemberDefinition::MemberDefinition(const String& name, int32_t memberId)
    : TypeMemberDefinition(name), mMemberId(memberId)
{
}

ModuleDefinition* MemberDefinition::getModule() const
{
    // A definition that has no owner class yet has no module either.
    return mOwnerClass ? mOwnerClass->getModule() : nullptr;
}

SmartPtr<Expression> MemberDefinition::createMemberAccess(Expression* target)
{
    // Stops the process and names the actual class, so a subclass without its own version shows up
    // at the first call.
    MODRIX_ILLEGAL_STATE(detail::dynamicClassName(typeid(*this)) << " should override createMemberAccess");
}

int32_t MemberDefinition::getMemberId() const
{
    return mMemberId;
}

ClassDefinition* MemberDefinition::getOwnerClass() const
{
    return mOwnerClass;
}

bool MemberDefinition::isSameMember(const MemberDefinition* other) const
{
    if (other == this) {
        return true;
    }
    if (!other) {
        return false;
    }
    ClassDefinition* mine = getOwnerClass();
    ClassDefinition* theirs = other->getOwnerClass();
    // One class must descend from the other, in either direction. Two siblings with a common base
    // do not match, even if name and id agree.
    if (!mine || !theirs || (!mine->isSubclassOf(theirs) && !theirs->isSubclassOf(mine))) {
        return false;
    }
    // An id of 0 counts as none and leaves the decision to the names. Otherwise ids alone decide:
    // 3 matches 3 even if the names differ.
    if (getMemberId() != 0) {
        return getMemberId() == other->getMemberId();
    }
    return getName() == other->getName();
}

} // namespace modrix::core
