#pragma once

#include "modrix/core/User.h"

namespace modrix::client {

class Client;

// A user known to a protocol client: itself, or another user of the server.
// A client never creates locks: the server grants them.
class ClientUser : public core::User {
public:
    // Any thread. Not yet in any user list unless `manager` adds it.
    ClientUser(core::ObjectManager* manager, const base::core::String& name, int32_t userId, Client* client);
    ~ClientUser() override;

    // Object-manager thread. This user's own lock on `target` with its use
    // count raised by one; null in every other case.
    core::Lock* acquireLock(core::ModelElement* target) override;

    Client* getClient() const noexcept { return mClient; }

private:
    Client* mClient;
};

} // namespace modrix::client
