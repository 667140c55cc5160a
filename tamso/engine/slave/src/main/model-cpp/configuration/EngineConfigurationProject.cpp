// The engine configuration's side of the active project: connecting the
// project served under the active id, giving it up when the id changes, and
// acting on the id again once the old document has been deleted.

#include <memory>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/configuration/AfterOldDocumentDeletedRunnable.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/EngineConfigurationClient.h"

namespace tmo::engine_configuration {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

void printOut(const StringBuilder& line)
{
    base::core::System::out()->println(line);
}

void printErr(const StringBuilder& line)
{
    base::core::System::err()->println(line);
}

} // namespace

// Starts the connection and returns; the outcome arrives in onProjectConnected or
// onProjectLoginRefused. The audio device comes first, and openAudioDevice returns at once if it
// is already open.
void EngineConfiguration::connectToActiveProject()
{
    try {
        openAudioDevice();
    } catch (const IOException&) {
        // Logged and reported; the project is not connected.
        return;
    }
    const int32_t id = getActiveDocumentServiceId();
    printOut(StringBuilder("Connecting to active project ") << int(id) << "...");
    try {
        auto* configurationClient = dynamic_cast<EngineConfigurationClient*>(modrix::client::Client::findClient(this));
        if (!configurationClient) {
            throw IOException(String("No engine-configuration connection"));
        }
        SmartPtr<core::EngineDocumentClient> client = core::EngineDocumentClient::connectToProject(
            configurationClient, configurationClient->getServerHost(), configurationClient->getServerPort(),
            configurationClient->getModel(), id, configurationClient->getObjectManagerThread(), this);
        // Stored before start, so that a callback from the client finds it as the current one.
        mDocumentClient = client;
        client->start();
    } catch (const IOException& exception) {
        printErr(StringBuilder("Error creating client for active project ") << int(id) << ": "
                                                                            << exception.getMessage());
    }
}

// The active id may have changed during the login. If so, the project just connected is given up
// again; otherwise the call below does nothing.
void EngineConfiguration::onProjectConnected(core::EngineDocumentClient* client)
{
    printOut(StringBuilder("Connected to project ") << int(client->getProjectId()));
    disconnectFromInactiveProject();
}

void EngineConfiguration::onProjectLoginRefused(core::EngineDocumentClient* client)
{
    printErr(StringBuilder("Login refused for project ") << int(client->getProjectId()));
    // Compared first, so that a refusal from an older client does not clear a newer one.
    if (mDocumentClient.get() == client) {
        mDocumentClient = nullptr;
    }
    try {
        applyActiveDocumentServiceId();
    } catch (const IOException&) {
        // Logged and reported.
    }
}

// Gives up the connected project when its id is no longer the active one. Teardown runs in a fixed
// order: the engine leaves the audio device, the document is told of its deletion, the client
// closes, and the document reference goes last.
void EngineConfiguration::disconnectFromInactiveProject()
{
    if (!mDocumentClient || mDocumentClient->getProjectId() == getActiveDocumentServiceId()) {
        return;
    }
    const int32_t id = mDocumentClient->getProjectId();
    printOut(StringBuilder("Disconnecting from project ") << int(id) << "...");
    // Marks the teardown as under way before the client leaves its member. Otherwise a new id set
    // in between would find no client and connect while the old project still exists.
    mDisconnectingProjectId = id;
    SmartPtr<core::EngineDocumentClient> client = std::move(mDocumentClient);
    core::TamsoEngine* engine = client->getEngine();
    // Held until the client has been stopped and released: the document goes
    // last, after the engine that runs it.
    SmartPtr<core::TamsoDocument> document(engine ? engine->getDocument() : nullptr);
    // Registered before the teardown starts, so the deletion is announced however early the last
    // reference goes.
    if (document) {
        document->setAfterDeletion(std::make_unique<AfterOldDocumentDeletedRunnable>(this));
    }
    // Done before the document and engine are taken apart, so that audio processing no longer
    // reaches them.
    if (engine) {
        engine->detachAudioIoDevice();
    }
    if (document) {
        document->notifySubtreeWillBeDeleted();
    }
    core::setSharedMemoryClient(nullptr);
    client->close();
    printOut(StringBuilder("Stopped project client"));
    client = nullptr;
    // Remembered because the reference is dropped on the next line, which may delete the document
    // and fire the runnable.
    const bool hadDocument = static_cast<bool>(document);
    document = nullptr;
    if (!hadDocument) {
        // No document will be deleted to say so: the project is gone already.
        AfterOldDocumentDeletedRunnable(this).run();
    }
}

// Ends the teardown and acts on whatever id is active by now. The mark has to be cleared first,
// since setActiveDocumentServiceId holds back new connections while it is set.
void EngineConfiguration::onOldDocumentDeleted()
{
    printOut(StringBuilder("Disconnected from project ") << int(mDisconnectingProjectId));
    mDisconnectingProjectId = -1;
    try {
        applyActiveDocumentServiceId();
    } catch (const IOException&) {
        // Logged and reported.
    }
}

void AfterOldDocumentDeletedRunnable::run()
{
    printOut(StringBuilder("Project disconnecting from has been deleted"));
    EngineConfiguration* target = configuration.get();
    // Posted instead of called, as the deletion may happen deep inside
    // disconnectFromInactiveProject. The raw pointer is enough, because postToObjectManager keeps
    // the configuration alive along with the task.
    target->postToObjectManager([target] { target->onOldDocumentDeleted(); });
}

} // namespace tmo::engine_configuration
