#pragma once

// EngineDocumentClient: the engine's connection to one project of the user
// interface; at most one at a time. Its root object is the project document;
// its object manager shares the "Object Manager" thread with the
// configuration connection's.
//
// Two ways in: in normal mode the engine configuration connects the active
// project over the device it has open; in render mode `main` connects the
// project given on the command line over a dummy device of its own. The
// connection tells the server the device's sample rate and block size
// before its login.
//
// Life cycle: connectToProject() / connectForRender() -> start() ->
// loggedIn (the device must still be open) / loginFailed -> ... ->
// connectionBroken or close() -> released.
//
// Threads: made on the calling thread; the hooks run where Client says.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/client/Client.h"
#include "modrix/client/RemoteServerConnection.h"
#include "modrix/core/DefaultObjectManager.h"

namespace engine {
class IoDevice;
}

namespace modrix::core {
class EventDrivenThread;
class Model;
} // namespace modrix::core

namespace tmo::engine_configuration {
class EngineConfiguration;
class EngineConfigurationClient;
} // namespace tmo::engine_configuration

namespace tmo::core {

class NodeManager;
class TamsoEngine;

// A project connection's protocol streams: opening them first writes the
// byte 1, which the server reads as "an engine document follows".
class EngineServerConnection : public modrix::client::RemoteServerConnection {
public:
    // Calling thread. Takes the socket after its handshake.
    explicit EngineServerConnection(base::core::Socket* socket);
    void openObjectStreams(base::core::InputStream* input, base::core::OutputStream* output) override;
};

// The object manager of a project connection. Its actions run on the
// "Object Manager" thread; `closed` is set once the connection is being torn
// down, after which its tick does nothing.
//
// While the project's engine exists (the running engine whose document is
// this manager's root), every outermost event publishes the engine's node
// manager as the current one and commits what the event queued at its end,
// and the 15 ms tick delivers the nodes' messages inside an event of its own
// (EngineDocumentObjectManager.cpp).
class EngineDocumentObjectManager : public modrix::core::DefaultObjectManager {
public:
    // Any thread.
    void close();
    bool isClosed();

    // "Object Manager" thread, at depth 0.
    void onEventBegin() override;
    void onEventEnd() override;
    // "Object Manager" thread, about every 15 ms.
    void tick() override;
    // "Object Manager" thread: the project's engine stops running its graph
    // and deletes it, then the document is released here, on its own thread.
    void doShutdown() override;

private:
    TamsoEngine* projectEngine();
    NodeManager* engineNodeManager();

    std::mutex mMutex;
    bool mClosed = false;
    std::atomic<bool> mGraphClosed{false}; // set once the project's graph is gone
    bool mEventOpen = false;
};

// Any thread. Plug-in hosts die with the thread that started them (the
// "Object Manager" thread), so they are shut down there: the caller waits
// (20 s at most, past a host proxy's own 15 s before it kills its host) for
// that thread to shut every host down, or does it itself on that thread or
// when the thread is gone.
void shutDownPluginHostsOnObjectManagerThread();

class EngineDocumentClient : public modrix::client::Client {
public:
    // Calling thread (the "Object Manager" thread). A connection to project
    // `projectId` over the configuration's current device. Throws
    // base::core::IOException when the connection or handshake fails or the
    // configuration has no device.
    static base::core::SmartPtr<EngineDocumentClient> connectToProject(
        engine_configuration::EngineConfigurationClient* configurationClient, const base::core::String& host,
        int32_t port, modrix::core::Model* model, int32_t projectId, modrix::core::EventDrivenThread* thread,
        engine_configuration::EngineConfiguration* configuration);
    // Main thread, render mode. A connection to project `projectId` over a
    // new dummy device (`sampleRate`, `blockSize`, 16 inputs, 16 outputs,
    // opened and started); the paths are the plug-in host programs to use.
    // Throws base::core::IOException when any step fails.
    static base::core::SmartPtr<EngineDocumentClient> connectForRender(
        const base::core::String& host, int32_t port, modrix::core::Model* model, int32_t projectId,
        int32_t sampleRate, int32_t blockSize, const base::core::String& nonNativePluginHost,
        const base::core::String& nativePluginHost, modrix::core::EventDrivenThread* thread);

    // Owner thread. Detaches the project's engine from the device and deletes
    // it (before the document goes with the tree); marks the object manager
    // closed; a render connection also stops and closes its own device.
    ~EngineDocumentClient() override;

    // Response thread. The client's report; in render mode, where nothing
    // else can follow, also ends the main thread's loop (the in-process
    // plug-in host's) with exit code 1; in normal mode the configuration
    // hears of it on the "Object Manager" thread (onProjectLoginRefused).
    void loginFailed(const base::core::Exception& exception) override;
    // "Object Manager" thread. A device closed meanwhile drops the connection
    // ("Not connecting to project because the audio device is no longer open").
    // Otherwise the project's engine is made over the device (when the root
    // is a project document) and the configuration told (onProjectConnected).
    void loggedIn() override;
    // "Object Manager" thread. Normal mode: the configuration connection's
    // end (the process ends). Render mode: clean-up, then the main thread's
    // loop ends, so the process shuts down and exits with 0.
    void connectionBroken(const base::core::Exception& exception) override;
    // Response thread. Opens the document's shared-memory chunks, then an
    // EngineDocumentObjectManager on the "Object Manager" thread.
    base::core::SmartPtr<modrix::core::ObjectManager> createObjectManager(modrix::core::ModelObject* root,
                                                                          modrix::client::ClientUser* user) override;

    engine::IoDevice* getDevice() const { return mDevice.get(); }
    int32_t getProjectId() const { return mProjectId; }
    const base::core::String& getNonNativePluginHost() const { return mNonNativePluginHost; }
    const base::core::String& getNativePluginHost() const { return mNativePluginHost; }
    engine_configuration::EngineConfiguration* getEngineConfiguration() const { return mConfiguration; }
    // "Object Manager" thread. The project's engine, made at login; null before.
    TamsoEngine* getEngine() const { return mEngine.get(); }

    // "Object Manager" thread. True once the login completed over an open device.
    bool isProjectConnected() const { return mProjectConnected; }

private:
    EngineDocumentClient(modrix::protocol::ServerConnection* connection, modrix::core::Model* model,
                         engine::IoDevice* device, int32_t projectId, modrix::core::EventDrivenThread* thread);

    // "Object Manager" thread, at login: the plug-in manager's executables,
    // audio set-up and poster come from this connection and its engine.
    // Unlinked before the engine goes.
    void linkPluginManager();
    void unlinkPluginManager();

    base::core::SmartPtr<engine::IoDevice> mDevice;
    engine_configuration::EngineConfigurationClient* mConfigurationClient = nullptr;
    modrix::core::EventDrivenThread* mObjectManagerThread = nullptr;
    engine_configuration::EngineConfiguration* mConfiguration = nullptr;
    base::core::String mNonNativePluginHost;
    base::core::String mNativePluginHost;
    int32_t mProjectId = 0;
    std::unique_ptr<TamsoEngine> mEngine;
    bool mProjectConnected = false;
};

} // namespace tmo::core
