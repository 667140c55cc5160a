#pragma once

#include "modrix/protocol/UserRemovedEventBase.h"

namespace modrix::protocol {

// Server to client: a user has left the tree.
class UserRemovedEvent : public UserRemovedEventBase {
public:
    // Object-manager thread. Removes the first user of the client's object
    // manager whose id is user_id; nothing when there is none.
    void applyToClient(ClientOrServer* client) override;
};

} // namespace modrix::protocol
