#pragma once

#include "modrix/protocol/ReleaseItemForMoveChangeRequestBase.h"

namespace modrix::protocol {

// Empties a movable one-to-one relationship so that its object can be placed
// elsewhere in the same batch; the object keeps its object id meanwhile.
class ReleaseItemForMoveChangeRequest : public ReleaseItemForMoveChangeRequestBase {
public:
    // Object manager's thread. A member that is not a movable one-to-one
    // relationship is reported ("Unsupported operation: ...").
    void applyToProperty(ClientOrServer* client, core::Property* property) override;
};

} // namespace modrix::protocol
