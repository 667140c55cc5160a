#pragma once

// The actions a protocol client posts to its object manager; each runs inside
// one event on the object-manager thread.

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/ObjectManagerAction.h"
#include "modrix/protocol/LoginSucceededResponse.h"

namespace modrix::client {

class Client;

// Finishes the login: the server's users, the listener, then loggedIn().
class InitObjectManagerAction final : public core::ObjectManagerAction {
public:
    InitObjectManagerAction(Client* client, protocol::LoginSucceededResponse* response);
    void run(core::ObjectManager& manager) override;
    using ObjectManagerAction::run;

private:
    Client* mClient;
    base::core::SmartPtr<protocol::LoginSucceededResponse> mResponse;
};

// Applies one received message, then gives its permits back. A failure while
// applying is reported and the next message follows.
class ProcessResponseAction final : public core::ObjectManagerAction {
public:
    ProcessResponseAction(Client* client, core::ModelObject* message);
    void run(core::ObjectManager& manager) override;
    using ObjectManagerAction::run;

private:
    base::core::SmartPtr<Client> mClient;
    base::core::SmartPtr<core::ModelObject> mMessage;
};

// The connection ended from this side: clean up.
class ShutdownAction final : public core::ObjectManagerAction {
public:
    explicit ShutdownAction(Client* client);
    void run(core::ObjectManager& manager) override;
    using ObjectManagerAction::run;
    bool endsItsManager() const noexcept override { return true; }

private:
    base::core::SmartPtr<Client> mClient;
};

// The connection broke: tell the client.
class ConnectionBrokenAction final : public core::ObjectManagerAction {
public:
    ConnectionBrokenAction(Client* client, const base::core::Exception& exception);
    void run(core::ObjectManager& manager) override;
    using ObjectManagerAction::run;
    bool endsItsManager() const noexcept override { return true; }

private:
    base::core::SmartPtr<Client> mClient;
    base::core::SmartPtr<base::core::Exception> mException;
};

// Nothing; posting it only makes the object manager run one event.
class NoAction final : public core::ObjectManagerAction {
public:
    void run(core::ObjectManager&) override {}
    using ObjectManagerAction::run;
};

} // namespace modrix::client
