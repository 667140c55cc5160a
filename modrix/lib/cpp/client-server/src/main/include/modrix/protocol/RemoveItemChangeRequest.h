#pragma once

#include "modrix/protocol/RemoveItemChangeRequestBase.h"

namespace modrix::protocol {

// Removes the item at "index_to_remove" from a to-many relationship. From a
// strong list the item is detached for a move: it keeps its object id until a
// later request of the batch places it again.
class RemoveItemChangeRequest : public RemoveItemChangeRequestBase {
public:
    // Object manager's thread. An index outside the list is reported
    // ("Unsupported operation: ...") and nothing is removed.
    void applyToRelationship(ClientOrServer* client, core::OneToManyRelationship* relationship) override;
    // Any thread. False: remove; true for `DeleteItemChangeRequest`.
    virtual bool isDelete() const { return false; }

    // Any thread.
    void setIndexToRemove(int32_t index) noexcept { mIndexToRemove = index; }
};

} // namespace modrix::protocol
