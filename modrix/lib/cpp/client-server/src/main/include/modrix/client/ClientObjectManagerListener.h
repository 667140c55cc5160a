#pragma once

#include "modrix/core/ObjectManagerListener.h"

namespace modrix::client {

class Client;

// The client's listener on its object manager: counts open events, flushes
// at the end of an event while the request thread is idle, and ends the
// connection when the manager shuts down.
class ClientObjectManagerListener : public core::ObjectManagerAdapter {
public:
    explicit ClientObjectManagerListener(Client* client) : mClient(client) {}

    // Object-manager thread.
    void eventBegun(core::ObjectManager& manager) override;
    void eventEnded(core::ObjectManager& manager) override;
    void managerShutDown(core::ObjectManager& manager) override;

private:
    Client* mClient;
};

} // namespace modrix::client
