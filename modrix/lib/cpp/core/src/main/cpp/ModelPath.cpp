/*
 * Turns model paths into text and compares them by that text. A path is a chain in which each step
 * holds its parent, so writing recurses to the start and every step then adds its own part. The
 * root is one shared instance, which writeParent knows by its address and skips.
 */
#include "modrix/core/ModelPath.h"

#include "modrix/core/MemberDefinition.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

String ModelPath::toString() const
{
    return toText(false);
}

// Compares numeric text, so two paths are equal when they print alike, whatever their classes.
// Null equals nothing.
bool ModelPath::equals(const ModelPath* other) const
{
    return other && toText(true) == other->toText(true);
}

bool ModelPath::notEquals(const ModelPath* other) const
{
    return !equals(other);
}

String ModelPath::toText(bool numeric) const
{
    StringBuilder text;
    write(text, numeric);
    return text.toString();
}

void ModelPath::writeParent(const ModelPath* parent, StringBuilder& output, bool numeric)
{
    if (parent != RootPath::instance()) {
        parent->write(output, numeric);
        output << "/";
    }
}

// A member with id 0 is written by name even in numeric text.
void ModelPath::writeMember(const MemberDefinition* member, StringBuilder& output, bool numeric)
{
    if (numeric && member->getMemberId() != 0) {
        output << static_cast<int>(member->getMemberId());
    } else {
        output << member->getName();
    }
}

RootPath* RootPath::instance()
{
    static RootPath* const instance = [] {
        auto* made = new RootPath();
        // This reference is not given back, so smart pointers that come and go cannot delete the
        // shared root.
        made->incrementRefCount();
        return made;
    }();
    return instance;
}

namespace {
[[maybe_unused]] RootPath* const madeRootPath = RootPath::instance();
}

MemberPath::MemberPath(ModelPath* parent, MemberDefinition* member) : MemberStepPath(parent, member)
{
    // mMember is a bare pointer, so the reference is counted by hand and returned in the
    // destructor.
    mMember->incrementRefCount();
}

MemberPath::~MemberPath()
{
    mMember->decrementRefCount();
}

void MemberPath::write(StringBuilder& output, bool numeric) const
{
    writeParent(mParent.get(), output, numeric);
    writeMember(mMember, output, numeric);
}

IndexedMemberPath::IndexedMemberPath(ModelPath* parent, MemberDefinition* member, uint64_t index)
    : MemberStepPath(parent, member), mIndex(index)
{
}

// In numeric text, index 2 of member 5 on the root is `5#2`.
void IndexedMemberPath::write(StringBuilder& output, bool numeric) const
{
    writeParent(mParent.get(), output, numeric);
    writeMember(mMember, output, numeric);
    output << "#" << mIndex;
}

OneToOneRelationshipPath::OneToOneRelationshipPath(ModelPath* parent, MemberDefinition* member)
    : MemberStepPath(parent, member)
{
}

// The `$` names the relationship itself and not the object in it. The member's name is used even
// in numeric text.
void OneToOneRelationshipPath::write(StringBuilder& output, bool numeric) const
{
    mParent->write(output, numeric);
    output << "$" << mMember->getName();
}

} // namespace modrix::core
