#pragma once

#include "modrix/protocol/InsertItemWithIdChangeRequestBase.h"

namespace modrix::protocol {

// Places an object the client already holds ("object_id_to_insert"), such as
// one removed or released for a move earlier in the same batch.
class InsertItemWithIdChangeRequest : public InsertItemWithIdChangeRequestBase {
public:
    // Object manager's thread. The registered object; an id without one stops
    // the process ("Illegal state: No object with id <id> found to insert
    // into 1-many relationship").
    base::core::SmartPtr<core::ModelObject> getObjectToInsert(ClientOrServer* client,
                                                              core::OneToManyRelationship* relationship) override;

    // Any thread.
    void setObjectIdToInsert(int32_t id) noexcept { mObjectIdToInsert = id; }
};

} // namespace modrix::protocol
