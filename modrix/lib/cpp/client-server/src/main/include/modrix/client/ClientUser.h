#pragma once

#include "modrix/core/Lock.h"
#include "modrix/core/User.h"

namespace modrix::protocol {
class ClientOrServer;
}

namespace modrix::client {

// A user known to a protocol client: itself, or another user of the server.
// A client never creates locks: the server grants them.
//
// Defined in this header: the protocol's message classes make users without
// linking the client library.
class ClientUser : public core::User {
public:
    // Any thread. Not yet in any user list unless `manager` adds it.
    ClientUser(core::ObjectManager* manager, const base::core::String& name, int32_t userId,
               protocol::ClientOrServer* client)
        : User(manager, name, userId), mClient(client)
    {
    }
    ~ClientUser() override { mClient = nullptr; }

    // Object-manager thread. This user's own lock on `target` with its use
    // count raised by one; null in every other case.
    core::Lock* acquireLock(core::ModelElement* target) override
    {
        core::Lock* lock = findLock(target);
        if (lock) {
            lock->retain();
        }
        return lock;
    }

    // The protocol side that knows this user; null once the user is gone.
    protocol::ClientOrServer* getClient() const noexcept { return mClient; }

private:
    protocol::ClientOrServer* mClient;
};

} // namespace modrix::client
