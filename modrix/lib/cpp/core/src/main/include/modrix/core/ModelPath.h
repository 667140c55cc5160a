#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace modrix::core {

class Member;
class MemberDefinition;
class ModelElement;
class ModelObject;

// The place of an object or member in its tree, from the root through
// members, optionally with an index into a to-many relationship. Text form:
// steps separated by "/", a to-many index as "#" and the index, a to-one
// member as "$" and its name; the root path's text is empty. In numeric form
// member ids stand for names (names where the id is 0).
class ModelPath : public base::core::Object {
public:
    // Owner's thread of `root`. The object or member this path names below
    // `root`: a to-one member's value (null when empty), any other member
    // itself, an indexed element. Throws PathIndexOutOfRangeException.
    virtual base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const = 0;
    // Any thread. `toText(false)`.
    base::core::String toString() const override;
    // Any thread. Appends this path's text.
    virtual void write(base::core::StringBuilder& output, bool numeric) const = 0;
    // Any thread. True when both numeric texts are equal.
    virtual bool equals(const ModelPath* other) const;
    virtual bool notEquals(const ModelPath* other) const;
    // Any thread.
    virtual base::core::String toText(bool numeric) const;

protected:
    // Writes `parent` and, unless it is the root path, a "/".
    static void writeParent(const ModelPath* parent, base::core::StringBuilder& output, bool numeric);
    // The member's id in numeric form (when not 0), else its name.
    static void writeMember(const MemberDefinition* member, base::core::StringBuilder& output, bool numeric);
};

// The path of a root: one shared instance for the process.
class RootPath final : public ModelPath {
public:
    // Any thread.
    static RootPath* instance();
    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::StringBuilder& output, bool numeric) const override {}
};

// What the paths through a member share: the parent path and the member of
// the object it names.
class MemberStepPath : public ModelPath {
public:
    // Any thread.
    ModelPath* getParent() const { return mParent.get(); }
    MemberDefinition* getMemberDefinition() const { return mMember; }

protected:
    MemberStepPath(ModelPath* parent, MemberDefinition* member) : mParent(parent), mMember(member) {}

    // Owner's thread of `root`. The member instance on the parent path's
    // object; `owner` keeps that object alive while the caller uses the
    // member. Throws PathLookupException where the parent is not an object.
    base::core::SmartPtr<Member> resolveMember(ModelObject* root, base::core::SmartPtr<ModelElement>& owner) const;

    base::core::SmartPtr<ModelPath> mParent;
    MemberDefinition* mMember;
};

// A member of the object that the parent path names.
class MemberPath final : public MemberStepPath {
public:
    // Holds a count on `member` (the other member paths do not).
    MemberPath(ModelPath* parent, MemberDefinition* member);
    ~MemberPath() override;

    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::StringBuilder& output, bool numeric) const override;
};

// One element of a to-many relationship of the object the parent names.
class IndexedMemberPath final : public MemberStepPath {
public:
    IndexedMemberPath(ModelPath* parent, MemberDefinition* member, uint64_t index);

    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::StringBuilder& output, bool numeric) const override;
    uint64_t getIndex() const { return mIndex; }

private:
    uint64_t mIndex;
};

// The member instance of a to-one relationship (not its value): the parent
// path, "$" and the relationship's name.
class OneToOneRelationshipPath final : public MemberStepPath {
public:
    OneToOneRelationshipPath(ModelPath* parent, MemberDefinition* member);

    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::StringBuilder& output, bool numeric) const override;
};

} // namespace modrix::core
