#pragma once

// EngineConfigurationClient: the engine's engine-configuration connection to
// the user interface, one per process in normal mode. Its root object is the
// EngineConfiguration; its object manager shares the "Object Manager" thread.
//
// The connection's life is the engine's: a completed login starts the
// configuration, a refused one ends the process with 1, and the end of the
// connection shuts the engine down and ends the process with 0.
//
// Life cycle: connect() (socket, service handshake, client) -> start() ->
// loggedIn / loginFailed -> ... -> connectionBroken.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/client/Client.h"

namespace modrix::core {
class EventDrivenThread;
class Model;
} // namespace modrix::core

namespace tmo::engine_configuration {

class EngineConfiguration;

class EngineConfigurationClient : public modrix::client::Client {
public:
    // Calling thread. Connects to `host` (empty: this machine) and `port`,
    // asks for the engine-configuration service and makes the client (not
    // started). Throws base::core::IOException when any step fails.
    static base::core::SmartPtr<EngineConfigurationClient> connect(const base::core::String& host, int32_t port,
                                                                   modrix::core::Model* model,
                                                                   modrix::core::EventDrivenThread* thread);

    EngineConfigurationClient(modrix::protocol::ServerConnection* connection, modrix::core::Model* model,
                              const base::core::String& host, int32_t port, modrix::core::EventDrivenThread* thread);
    ~EngineConfigurationClient() override;

    // Response thread. "Failed to log into engine configuration: " and the
    // reason on standard error, then the process ends with 1.
    void loginFailed(const base::core::Exception& exception) override;
    // "Object Manager" thread. Starts the configuration; a root of any other
    // class is a failed login.
    void loggedIn() override;
    // "Object Manager" thread. Shuts the engine down, cleans up, then the
    // process ends with 0.
    void connectionBroken(const base::core::Exception& exception) override;
    // Response thread. An EngineConfigurationObjectManager on the "Object
    // Manager" thread, with `user` registered.
    base::core::SmartPtr<modrix::core::ObjectManager> createObjectManager(modrix::core::ModelObject* root,
                                                                          modrix::client::ClientUser* user) override;

    // "Object Manager" thread. The root, or null before login.
    EngineConfiguration* getConfiguration() const;
    const base::core::String& getServerHost() const { return mServerHost; }
    int32_t getServerPort() const { return mServerPort; }
    modrix::core::EventDrivenThread* getObjectManagerThread() const { return mObjectManagerThread; }

protected:
    // Ends the process with `code` (endProcess); tests that keep their
    // process replace it.
    virtual void endProcessWith(int code);

private:
    base::core::String mServerHost;
    int32_t mServerPort = 0;
    modrix::core::EventDrivenThread* mObjectManagerThread = nullptr;
};

} // namespace tmo::engine_configuration
