#include "tmo/configuration/EngineDocumentClient.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <semaphore>
#include <semaphore.h>
#include <string>
#include <utility>

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/Socket.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "engine/core/IoDevice.h"
#include "modrix/client/ClientUser.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManager.h"
#include "plugin/PluginHost.h"
#include "plugin/RemotePluginHostProxy.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/TamsoEngine.h"
#include "tmo/configuration/EngineConfiguration.h"
#include "tmo/configuration/EngineConfigurationClient.h"
#include "tmo/configuration/EngineSettings.h"
#include "tmo/hardware/DummyAudioHostApiIoDevice.h"

namespace tmo::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The render device: as many channels as a render may route.
constexpr int32_t RENDER_CHANNEL_COUNT = 16;

// A third longer than a host proxy waits before it kills a host that does
// not exit (20 s for its 15 s), so a hung host is killed, logged and reaped
// by its proxy before the caller gives up and the process (whose end kills
// the rest) goes on ending.
std::chrono::milliseconds hostsShutdownWait()
{
    return plugin::RemotePluginHostProxy::getShutdownTimeoutOfNewProxies() * 4 / 3;
}

} // namespace

void shutDownPluginHostsOnObjectManagerThread()
{
    modrix::core::EventDrivenThread* thread = objectManagerThread.load();
    if (thread == nullptr || thread->isLoopThread() || thread->isQuitting()) {
        PluginManager::getInstance().shutdownAllPluginHosts();
        return;
    }
    auto done = std::make_shared<std::binary_semaphore>(0);
    thread->post(new base::core::LambdaRunnable([done] {
        PluginManager::getInstance().shutdownAllPluginHosts();
        done->release();
    }));
    // A host that never exits must not keep the process: the rest end with it.
    if (!done->try_acquire_for(hostsShutdownWait())) {
        base::core::System::err()->println("Plugin hosts did not shut down within 20 s");
    }
}

// --- EngineServerConnection

EngineServerConnection::EngineServerConnection(base::core::Socket* socket) : RemoteServerConnection(socket)
{
    // The base opened its streams before this class existed; open them again
    // the way a project connection does.
    openObjectStreams(socket->getInputStream(), socket->getOutputStream());
}

void EngineServerConnection::openObjectStreams(base::core::InputStream* input, base::core::OutputStream* output)
{
    output->writeByte(1);
    RemoteServerConnection::openObjectStreams(input, output);
}

// --- EngineDocumentObjectManager

void EngineDocumentObjectManager::close()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
}

bool EngineDocumentObjectManager::isClosed()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mClosed;
}

// --- EngineDocumentClient

SmartPtr<EngineDocumentClient> EngineDocumentClient::connectToProject(
    engine_configuration::EngineConfigurationClient* configurationClient, const String& host, int32_t port,
    modrix::core::Model* model, int32_t projectId, modrix::core::EventDrivenThread* thread,
    engine_configuration::EngineConfiguration* configuration)
{
    SmartPtr<engine::IoDevice> device(configuration->getCurrentDevice());
    if (!device) {
        throw base::core::IOException(String("No audio device is open"));
    }
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(host, port);
    socket->requestServiceById(projectId);
    SmartPtr<modrix::protocol::ServerConnection> connection(new EngineServerConnection(socket.get()));
    // The server sizes its side from these; halves round away from zero.
    socket->getOutputStream()->writeInt32(int32_t(std::lround(device->getUsedSampleRate())));
    socket->getOutputStream()->writeInt32(device->getUsedBlockSize());
    SmartPtr<EngineDocumentClient> client(
        new EngineDocumentClient(connection.get(), model, device.get(), projectId, thread));
    client->mConfigurationClient = configurationClient;
    client->mConfiguration = configuration;
    return client;
}

SmartPtr<EngineDocumentClient> EngineDocumentClient::connectForRender(const String& host, int32_t port,
                                                                      modrix::core::Model* model, int32_t projectId,
                                                                      int32_t sampleRate, int32_t blockSize,
                                                                      const String& nonNativePluginHost,
                                                                      const String& nativePluginHost,
                                                                      modrix::core::EventDrivenThread* thread)
{
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(host, port);
    socket->requestServiceById(projectId);
    SmartPtr<modrix::protocol::ServerConnection> connection(new EngineServerConnection(socket.get()));
    SmartPtr<preferences::DummyAudioHostApiIoDevice> device(new preferences::DummyAudioHostApiIoDevice(
        sampleRate, blockSize, RENDER_CHANNEL_COUNT, RENDER_CHANNEL_COUNT));
    // A render runs as fast as the engine returns.
    device->setRealtime(false);
    device->setSpeed(1.0);
    device->open();
    device->start();
    socket->getOutputStream()->writeInt32(sampleRate);
    socket->getOutputStream()->writeInt32(blockSize);
    SmartPtr<EngineDocumentClient> client(
        new EngineDocumentClient(connection.get(), model, device.get(), projectId, thread));
    client->mNonNativePluginHost = nonNativePluginHost;
    client->mNativePluginHost = nativePluginHost;
    return client;
}

EngineDocumentClient::EngineDocumentClient(modrix::protocol::ServerConnection* connection, modrix::core::Model* model,
                                           engine::IoDevice* device, int32_t projectId,
                                           modrix::core::EventDrivenThread* thread)
    : Client(connection, String(), String(), model, modrix::client::ResponseFlowControl::offered), mDevice(device),
      mObjectManagerThread(thread), mProjectId(projectId)
{
}

EngineDocumentClient::~EngineDocumentClient()
{
    if (mEngine) {
        unlinkPluginManager();
        mEngine->detachAudioIoDevice();
        mEngine.reset();
        engineIsPresent.store(false, std::memory_order_release);
    }
    if (auto* manager = dynamic_cast<EngineDocumentObjectManager*>(getObjectManager())) {
        manager->close();
    }
    // The render device is this connection's own: its clock thread must end
    // before the process does.
    if (mConfiguration == nullptr && mDevice) {
        mDevice->stop();
        mDevice->close();
    }
}

void EngineDocumentClient::loginFailed(const base::core::Exception& exception)
{
    Client::loginFailed(exception);
    if (mConfiguration != nullptr) {
        // The reference travels whole, so the configuration's thread, which
        // owns the client, is normally the one that lets it go.
        SmartPtr<EngineDocumentClient> self(this);
        engine_configuration::EngineConfiguration* configuration = mConfiguration;
        configuration->postToObjectManager(
            [configuration, self = std::move(self)] { configuration->onProjectLoginRefused(self.get()); });
        return;
    }
    setProcessExitCode(1);
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->quit();
    }
}

void EngineDocumentClient::loggedIn()
{
    if (!mDevice || !mDevice->isOpen.load()) {
        base::core::System::err()->println("Not connecting to project because the audio device is no longer open");
        disconnect();
        return;
    }
    if (auto* document = dynamic_cast<TamsoDocument*>(getObjectManager()->getRoot())) {
        mEngine = std::make_unique<TamsoEngine>(document, mDevice.get());
        linkPluginManager();
        mEngine->init();
    }
    mProjectConnected = true;
    if (mConfiguration != nullptr) {
        mConfiguration->onProjectConnected(this);
    }
}

void EngineDocumentClient::linkPluginManager()
{
    PluginManager& manager = PluginManager::getInstance();
    if (mConfiguration != nullptr) {
        manager.setPluginHostExecutables(mConfiguration->getPluginHostExecutableNonNative(),
                                         mConfiguration->getPluginHostExecutableNative());
    } else {
        manager.setPluginHostExecutables(mNonNativePluginHost, mNativePluginHost);
    }
    TamsoEngine* engine = mEngine.get();
    manager.setAudioSetupSource([engine](PluginManager::HostAudioSetup& setup) {
        engine::IoDevice* device = engine->getAudioIoDevice();
        if (device == nullptr) {
            return false;
        }
        setup.sampleRate = int32_t(std::lround(device->getUsedSampleRate()));
        setup.deviceBlockSize = device->getUsedBlockSize();
        setup.deviceKind = int32_t(device->getIoDeviceType());
        setup.deviceIdentifier = device->getPrimaryDeviceId();
        setup.deviceName = device->getSecondaryDeviceId();
        const bool trace = engine_configuration::shouldTraceInPluginHost.load();
        const bool debug = engine_configuration::shouldDebugPluginHost.load();
        setup.options = String(trace && debug ? "debug-trace" : trace ? "trace" : debug ? "debug" : "");
        return true;
    });
    // A host's death reaches the devices in an event of the project's own
    // object manager.
    modrix::core::ObjectManager* objects = getObjectManager();
    manager.setPoster([objects](std::function<void()> work) {
        objects->postLambda(std::move(work));
        return true;
    });
}

void EngineDocumentClient::unlinkPluginManager()
{
    PluginManager& manager = PluginManager::getInstance();
    manager.setAudioSetupSource(nullptr);
    manager.setPoster(nullptr);
}

void EngineDocumentClient::connectionBroken(const base::core::Exception& exception)
{
    if (mConfigurationClient != nullptr) {
        // The configuration's handler ends the process without this client's
        // clean-up, which removes the system-wide name of the semaphore it
        // announced (the base library's "/" + UUID text); without this the
        // name would outlive the engine. The server keeps its open handle.
        const std::string name = getResponseQueueCapacitySemaphoreName().toStdString();
        if (!name.empty()) {
            ::sem_unlink(("/" + name).c_str());
        }
        mConfigurationClient->connectionBroken(exception);
        return;
    }
    Client::connectionBroken(exception);
    shutDownPluginHostsOnObjectManagerThread();
    // Nothing else can end a render: without this the process would serve a
    // project that is gone for ever.
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->quit();
    }
}

SmartPtr<modrix::core::ObjectManager> EngineDocumentClient::createObjectManager(modrix::core::ModelObject* root,
                                                                               modrix::client::ClientUser* user)
{
    if (auto* document = dynamic_cast<TamsoDocument*>(root)) {
        if (EngineSharedMemoryManager* memory = document->getEngineSharedMemoryManager()) {
            memory->openAllChunks();
        }
    }
    SmartPtr<EngineDocumentObjectManager> manager(new EngineDocumentObjectManager());
    manager->attachToEventThread(root, mObjectManagerThread);
    manager->addUser(user);
    return manager;
}

} // namespace tmo::core
