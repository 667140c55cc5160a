/*
 * Finds the client that serves a model object by climbing to the root of its tree and looking that
 * root up in a shared map guarded by a mutex.
 */
#include "modrix/client/Client.h"

#include "modrix/core/ModelObject.h"

namespace modrix::client {

void ClientsByRoot::enter(core::ModelObject* root, Client* client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mClients[root] = client;
}

void ClientsByRoot::remove(core::ModelObject* root, Client* client)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mClients.find(root);
    // Another client may have entered itself for the same root since; its entry must stay.
    if (it != mClients.end() && it->second == client) {
        mClients.erase(it);
    }
}

Client* ClientsByRoot::find(core::ModelObject* root)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mClients.find(root);
    return it == mClients.end() ? nullptr : it->second;
}

ClientsByRoot& Client::clientsByRoot()
{
    static ClientsByRoot* const map = new ClientsByRoot();
    return *map;
}

Client* Client::findClient(core::ModelObject* object)
{
    // A null object or an unregistered root gives null.
    if (!object) {
        return nullptr;
    }
    core::ModelObject* root = object;
    while (core::ModelObject* parent = root->getParent()) {
        root = parent;
    }
    return clientsByRoot().find(root);
}

} // namespace modrix::client
