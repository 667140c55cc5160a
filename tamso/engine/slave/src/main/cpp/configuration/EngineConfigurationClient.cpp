/*
 * Connects the engine process to its configuration server and ties the life of the process to that
 * connection. connect opens the socket and builds the client, createObjectManager binds the
 * received tree to the given event thread, and loggedIn starts the configuration found at its
 * root. A refused login ends the process with code 1, a broken connection with code 0.
 */
#include "tmo/configuration/EngineConfigurationClient.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/client/ClientUser.h"
#include "modrix/client/RemoteServerConnection.h"
#include "tmo/configuration/EngineConfigurationObjectManager.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/configuration/EngineConfiguration.h"

namespace tmo::engine_configuration {

using base::core::SmartPtr;
using base::core::String;

SmartPtr<EngineConfigurationClient> EngineConfigurationClient::connect(const String& host, int32_t port,
                                                                       modrix::core::Model* model,
                                                                       modrix::core::EventDrivenThread* thread)
{
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(host, port);
    // The service has to be requested before the connection object is built, because its
    // constructor already opens the object streams on this socket.
    socket->requestService(String("modrix/tamso_engine_configuration.engine_configuration"),
                           String("engine_configuration"));
    SmartPtr<modrix::protocol::ServerConnection> connection(new modrix::client::RemoteServerConnection(socket.get()));
    return SmartPtr<EngineConfigurationClient>(
        new EngineConfigurationClient(connection.get(), model, host, port, thread));
}

EngineConfigurationClient::EngineConfigurationClient(modrix::protocol::ServerConnection* connection,
                                                     modrix::core::Model* model, const String& host, int32_t port,
                                                     modrix::core::EventDrivenThread* thread)
    : Client(connection, String(), String(), model), mServerHost(host), mServerPort(port),
      mObjectManagerThread(thread)
{
}

EngineConfigurationClient::~EngineConfigurationClient() = default;

void EngineConfigurationClient::loginFailed(const base::core::Exception& exception)
{
    base::core::StringBuilder line;
    line << "Failed to log into engine configuration: " << exception.getMessage();
    base::core::System::err()->println(line);
    endProcessWith(1);
}

void EngineConfigurationClient::loggedIn()
{
    EngineConfiguration* configuration = getConfiguration();
    if (configuration == nullptr) {
        // A peer that serves another tree under this service: the engine
        // cannot run from it.
        loginFailed(base::core::IOException(String("the server's root object is not an engine configuration")));
        // Keeps the null configuration from being dereferenced below, whatever loginFailed does.
        return;
    }
    configuration->start();
}

// Also called by a project's client when its own connection breaks, so losing either connection
// ends the engine. Plugin hosts go first, then the configuration, and the exit comes last since
// nothing after it can be relied on to run.
void EngineConfigurationClient::connectionBroken(const base::core::Exception& exception)
{
    // The process ends here, before any destructor could shut the hosts down.
    core::shutDownPluginHostsOnObjectManagerThread();
    // Null when the connection breaks before an object manager exists or when the root has another
    // type; there is then nothing to shut down.
    if (EngineConfiguration* configuration = getConfiguration()) {
        configuration->shutdown();
    }
    Client::connectionBroken(exception);
    endProcessWith(0);
}

SmartPtr<modrix::core::ObjectManager> EngineConfigurationClient::createObjectManager(modrix::core::ModelObject* root,
                                                                                    modrix::client::ClientUser* user)
{
    SmartPtr<core::EngineConfigurationObjectManager> manager(new core::EngineConfigurationObjectManager());
    // The root is attached to its event thread before the user is added, the same order the
    // project client keeps.
    manager->attachToEventThread(root, mObjectManagerThread);
    manager->addUser(user);
    return manager;
}

// Looks the root up afresh on each call instead of caching it, so callers must check for null.
EngineConfiguration* EngineConfigurationClient::getConfiguration() const
{
    modrix::core::ObjectManager* manager = getObjectManager();
    return manager ? dynamic_cast<EngineConfiguration*>(manager->getRoot()) : nullptr;
}

void EngineConfigurationClient::endProcessWith(int code)
{
    core::endProcess(code);
}

} // namespace tmo::engine_configuration
