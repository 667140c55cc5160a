// Resolving model paths against a root object.

#include "modrix/core/Member.h"
#include "modrix/core/MemberDefinition.h"
#include "modrix/core/ModelElement.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ModelPath.h"
#include "modrix/core/PathExceptions.h"
#include "modrix/core/Relationship.h"

namespace modrix::core {

using base::core::SmartPtr;

// Resolves the steps before this one, then creates this step's member on the object found. `owner`
// is handed back so that the caller holds a reference to that object while it uses the member.
SmartPtr<Member> MemberStepPath::resolveMember(ModelObject* root, SmartPtr<ModelElement>& owner) const
{
    // A path through a member that is not an object names nothing further.
    owner = mParent->resolve(root);
    auto* object = dynamic_cast<ModelObject*>(owner.get());
    if (object == nullptr) {
        throw PathLookupException(base::core::String("The path does not lead through an object"));
    }
    return mMember->createMember(object);
}

// Ends the recursion through the parents.
SmartPtr<ModelElement> RootPath::resolve(ModelObject* root) const
{
    return SmartPtr<ModelElement>(root);
}

SmartPtr<ModelElement> MemberPath::resolve(ModelObject* root) const
{
    SmartPtr<ModelElement> owner;
    SmartPtr<Member> member = resolveMember(root, owner);
    // A to-one relationship stands for the object it holds, so the next step can go on from there.
    // An empty one gives null, and a further step then throws in resolveMember.
    if (auto* toOne = dynamic_cast<OneToOneRelationship*>(member.get())) {
        return SmartPtr<ModelElement>(toOne->getValue());
    }
    return SmartPtr<ModelElement>(member.get());
}

SmartPtr<ModelElement> IndexedMemberPath::resolve(ModelObject* root) const
{
    SmartPtr<ModelElement> owner;
    SmartPtr<Member> member = resolveMember(root, owner);
    auto* relationship = dynamic_cast<Relationship*>(member.get());
    // With 3 values, index 2 is the last one accepted. A member that is no relationship gives the
    // same exception.
    if (relationship == nullptr || mIndex >= relationship->getValueCount()) {
        throw PathIndexOutOfRangeException(mIndex);
    }
    return SmartPtr<ModelElement>(relationship->getValueAt(mIndex));
}

// Returns the relationship itself, where MemberPath would return its value.
SmartPtr<ModelElement> OneToOneRelationshipPath::resolve(ModelObject* root) const
{
    SmartPtr<ModelElement> owner;
    SmartPtr<Member> member = resolveMember(root, owner);
    return SmartPtr<ModelElement>(member.get());
}

} // namespace modrix::core
