#pragma once

#include "modrix/core/Lock.h"
#include "modrix/core/User.h"

namespace modrix::client {

class Client;

// A user known to a protocol client: itself, or another user of the server.
// A client never creates locks: the server grants them.
//
// Defined in this header: the protocol's message classes make users without
// linking the client library.
class ClientUser : public core::User {
public:
    // Any thread. Not yet in any user list unless `manager` adds it.
    ClientUser(core::ObjectManager* manager, const base::core::String& name, int32_t userId, Client* client)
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

    Client* getClient() const noexcept { return mClient; }

private:
    Client* mClient;
};

} // namespace modrix::client
