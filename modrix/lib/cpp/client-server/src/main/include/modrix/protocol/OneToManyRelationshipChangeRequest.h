#pragma once

#include "modrix/protocol/OneToManyRelationshipChangeRequestBase.h"

namespace modrix::core {
class OneToManyRelationship;
class OneToManyRelationshipDefinition;
} // namespace modrix::core

namespace modrix::protocol {

// A structural edit of one to-many relationship of the target, named by member
// id ("relationship_id").
class OneToManyRelationshipChangeRequest : public OneToManyRelationshipChangeRequestBase {
public:
    // Object manager's thread. Finds the relationship in the target's class
    // and hands its member instance to `applyToRelationship`. A member id that
    // names nothing, or names a member that is not a to-many relationship, is
    // reported ("Unsupported operation: ...") and nothing is applied.
    void applyToClientObject(ClientOrServer* client, core::ModelObject* object) override;
    // Object manager's thread. The edit itself; `relationship` is never null.
    virtual void applyToRelationship(ClientOrServer* client, core::OneToManyRelationship* relationship) = 0;

    // Any thread.
    void setRelationshipId(int32_t id) noexcept { mRelationshipId = id; }

protected:
    // The definition behind a member instance.
    static core::OneToManyRelationshipDefinition* definitionOf(core::OneToManyRelationship* relationship);
};

} // namespace modrix::protocol
