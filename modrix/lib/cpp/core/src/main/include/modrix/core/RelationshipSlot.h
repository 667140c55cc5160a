#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/core/Relationship.h"

namespace modrix::core {

class MemberDefinition;
class ModelObject;

// Where an object keeps the member instance of one of its relationships:
// made and bound the first time it is asked for (a change, a handle, a strong
// value's parent link), so that an object whose relationship is never used
// carries one pointer for it instead of a whole instance. Most objects of a
// document are leaves that never hand out most of their members, and a read
// makes them by the hundred thousand. The owner holds one count on the
// instance for its whole life; a handle that outlives the owner keeps only
// the instance, whose owner link is then stale.
//
// Owner's thread (the reader's while a read builds the object).
template <class R>
class RelationshipSlot {
public:
    RelationshipSlot() = default;
    RelationshipSlot(const RelationshipSlot&) = delete;
    RelationshipSlot& operator=(const RelationshipSlot&) = delete;

    // The instance for `owner`, whose relationship `definition` is, made on
    // the first call; later calls answer the same instance.
    R& get(ModelObject* owner, MemberDefinition* definition)
    {
        if (!mMember) [[unlikely]] {
            make(owner, definition);
        }
        return *mMember;
    }

    // The instance, or null while nobody has asked for it.
    R* find() const noexcept { return mMember.get(); }

private:
    void make(ModelObject* owner, MemberDefinition* definition)
    {
        base::core::SmartPtr<R> made(new R());
        made->bind(owner, definition);
        mMember = std::move(made);
    }

    base::core::SmartPtr<R> mMember;
};

} // namespace modrix::core
