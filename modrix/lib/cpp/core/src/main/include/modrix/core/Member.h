#pragma once

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ModelElement.h"

namespace modrix::core {

class MemberDefinition;
class ModelObject;
class ModelPath;

// A member instance: one member (attribute, relationship, operation) of one
// model object. It holds the owner as a plain link and must not outlive it;
// definitions live as long as the process.
class Member : public ModelElement {
public:
    Member() = default;
    Member(ModelObject* owner, MemberDefinition* definition) : mOwner(owner), mDefinition(definition) {}

    // Owner's thread. True for this member, or for a member of the same owner
    // whose definition denotes the same member.
    virtual bool equals(ModelElement* other);
    // Any thread.
    virtual MemberDefinition* getDefinition() const;
    virtual ModelObject* getOwner() const;
    // Owner's thread. The owner's path from the root and this member; the
    // flag is handed to the owner and does not change the result.
    virtual base::core::SmartPtr<ModelPath> getPathFromRoot(bool numeric);
    virtual base::core::SmartPtr<ModelPath> getPathFromRoot();
    // Owner's thread. This member's hook in its class's invariant check.
    virtual void checkInvariants();
    // Any thread. The definition's name.
    virtual base::core::String getName() const;

    // Owner's thread. Binds an instance to its owner and definition (the
    // owner's `initRelationships`, or its `RelationshipSlot`).
    void bind(ModelObject* owner, MemberDefinition* definition)
    {
        mOwner = owner;
        mDefinition = definition;
    }

protected:
    ModelObject* mOwner = nullptr;
    MemberDefinition* mDefinition = nullptr;
};

} // namespace modrix::core
