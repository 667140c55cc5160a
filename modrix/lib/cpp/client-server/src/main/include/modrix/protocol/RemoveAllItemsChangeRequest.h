#pragma once

#include "modrix/protocol/RemoveAllItemsChangeRequestBase.h"

namespace modrix::protocol {

// Empties a to-many relationship; items of a strong list are released as by a
// delete.
class RemoveAllItemsChangeRequest : public RemoveAllItemsChangeRequestBase {
public:
    // Object manager's thread.
    void applyToRelationship(ClientOrServer* client, core::OneToManyRelationship* relationship) override;
};

} // namespace modrix::protocol
