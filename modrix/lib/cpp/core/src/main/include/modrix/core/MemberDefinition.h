#pragma once

#include <cstdint>

#include "modrix/core/TypeMemberDefinition.h"

namespace modrix::core {

class ClassDefinition;
class Member;
class ModelObject;

// The common part of everything a class contains: attributes and
// relationships (through PropertyDefinition) and operations. Each class holds
// its own definitions of all its members, inherited ones included; a member
// id of 0 means the member is known by name only.
class MemberDefinition : public TypeMemberDefinition {
public:
    MemberDefinition(const base::core::String& name, int32_t memberId);

    // Any thread. The owner class's module; null before the member is added.
    ModuleDefinition* getModule() const override;
    // Class members are not available to expressions in this system; asking
    // stops the process (programming error).
    base::core::SmartPtr<Expression> createMemberAccess(Expression* target) override;

    // Any thread.
    virtual int32_t getMemberId() const;
    // Any thread. The class that added this member; null before `addMember`.
    virtual ClassDefinition* getOwnerClass() const;
    // Any thread. The class of the schema that declares the member; differs
    // from the owner class for inherited members.
    virtual ClassDefinition* getDeclaringClass() const = 0;
    // Owner's thread. A new held member instance binding this definition to
    // `object` (relationships answer the object's embedded instance).
    virtual base::core::SmartPtr<Member> createMember(ModelObject* object) = 0;
    // Any thread. True only for one-to-one relationship definitions.
    virtual bool isOneToOne() const { return false; }
    // Any thread. The class-level flags of the definition class (bit 0:
    // changes may be merged). Generated classes answer their constant.
    virtual uint8_t getClassTraits() const { return 0; }

    // Start-up only; called by `ClassDefinition::addMember`.
    void setOwnerClass(ClassDefinition* ownerClass) { mOwnerClass = ownerClass; }

    // Any thread. Definition equality: the same object, or owner classes on
    // one superclass chain and then equal member ids (or, when this member's
    // id is 0, equal names).
    bool isSameMember(const MemberDefinition* other) const;

protected:
    ClassDefinition* mOwnerClass = nullptr;
    int32_t mMemberId;
};

} // namespace modrix::core
