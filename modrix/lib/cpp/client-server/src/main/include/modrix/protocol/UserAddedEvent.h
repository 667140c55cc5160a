#pragma once

#include "modrix/protocol/UserAddedEventBase.h"

namespace modrix::protocol {

// Server to client: another user has joined the tree.
class UserAddedEvent : public UserAddedEventBase {
public:
    // Object-manager thread. Appends a ClientUser for user_info to the user
    // list of the client's object manager; nothing when user_info is absent.
    // A user whose id is already listed is added again, not merged.
    void applyToClient(ClientOrServer* client) override;
};

} // namespace modrix::protocol
