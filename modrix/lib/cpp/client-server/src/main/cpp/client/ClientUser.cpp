/*
 * A user bound to one client, which hands out locks that already exist on an element and creates
 * none.
 */
#include "modrix/client/ClientUser.h"

#include "modrix/core/Lock.h"

namespace modrix::client {

ClientUser::ClientUser(core::ObjectManager* manager, const base::core::String& name, int32_t userId, Client* client)
    : User(manager, name, userId), mClient(client)
{
}

ClientUser::~ClientUser()
{
    mClient = nullptr;
}

core::Lock* ClientUser::acquireLock(core::ModelElement* target)
{
    core::Lock* lock = findLock(target);
    if (!lock) {
        return nullptr;
    }
    // The lock is returned with one reference added for the caller.
    lock->retain();
    return lock;
}

} // namespace modrix::client
