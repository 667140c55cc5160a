// The user events reach the client only through ClientOrServer, so the
// protocol's schema library needs nothing of the client library.

#include "base/core/SmartPtr.h"
#include "modrix/client/ClientUser.h"
#include "modrix/protocol/ClientOrServer.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/protocol/UserAddedEvent.h"
#include "modrix/protocol/UserInfo.h"
#include "modrix/protocol/UserRemovedEvent.h"

namespace modrix::protocol {

void UserAddedEvent::applyToClient(ClientOrServer* client)
{
    UserInfo* info = getUserInfo();
    core::ObjectManager* manager = client->getObjectManager();
    if (!info || !manager) {
        return;
    }
    base::core::SmartPtr<client::ClientUser> user(
        new client::ClientUser(manager, info->getUserName(), info->getUserId(), client));
    manager->addUser(user.get());
}

void UserRemovedEvent::applyToClient(ClientOrServer* client)
{
    core::ObjectManager* manager = client->getObjectManager();
    if (!manager) {
        return;
    }
    for (const base::core::SmartPtr<core::User>& user : manager->getUsers()) {
        if (user->getUserId() == getUserId()) {
            base::core::SmartPtr<core::User> held(user);
            manager->removeUser(held.get());
            return;
        }
    }
}

} // namespace modrix::protocol
