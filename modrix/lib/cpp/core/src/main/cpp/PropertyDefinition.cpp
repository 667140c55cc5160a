#include "modrix/core/PropertyDefinition.h"

#include "modrix/core/Member.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

PropertyDefinition::PropertyDefinition(const String& name, int32_t memberId, bool transient)
    : MemberDefinition(name, memberId), mTransient(transient), mSerializedName(name), mSerializedMemberId(memberId)
{
}

bool PropertyDefinition::isTransient() const
{
    return mTransient;
}

bool PropertyDefinition::isRequired() const
{
    return !isTransient() && !hasDefaultValue();
}

void PropertyDefinition::checkInvariants(ModelObject* object)
{
    SmartPtr<Member> member = createMember(object);
    if (member) {
        member->checkInvariants();
    }
}

} // namespace modrix::core
