#include "tmo/engine/TamsoEngine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/core/System.h"
#include "base/core/ThreadPool.h"
#include "engine/core/EngineNode.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManager.h"
#include "modrix/core/ObjectManagerAction.h"
#include "plugin/PluginHost.h"
#include "tmo/engine/EnginePluginHosts.h"
#include "tmo/document/BounceProgressCallback.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/document/RealtimeBounceRenderTask.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/document/TamsoDocumentNode.h"
#include "tmo/master/TransportNode.h"
#include "tmo/hardware/JackIoDevice.h"
#include "tmo/timestretch/TimeStretchAudioPlayer.h"

namespace tmo::core {

namespace {

// How long a bounce's wait waits for work when the document's thread has no
// tick period: the engine's own period.
constexpr int64_t DOCUMENT_TICK_MILLIS = 15;

// The transport node a device that follows an outside transport drives: the
// project root's (none before the root exists).
preferences::TransportNodeHooks* findTransportNode(engine::Engine* engine)
{
    auto* own = dynamic_cast<TamsoEngine*>(engine);
    TamsoDocumentNode* root = own != nullptr ? own->getRootNode() : nullptr;
    return root != nullptr ? root->getTransportNode() : nullptr;
}

// One event of the document's object manager around the plug-in hosts' work;
// without a manager the work does not run.
template <class F>
bool inDocumentEvent(TamsoDocument* document, F&& work)
{
    modrix::core::ObjectManager* manager =
        document != nullptr ? modrix::core::ObjectManager::findObjectManager(document) : nullptr;
    if (manager == nullptr) {
        return false;
    }
    struct Event {
        modrix::core::ObjectManager& manager;
        explicit Event(modrix::core::ObjectManager& m) : manager(m) { manager.beginEvent(); }
        ~Event() { manager.endEvent(); }
    } event(*manager);
    return work();
}

} // namespace

TamsoEngine::TamsoEngine(TamsoDocument* document, engine::IoDevice* device)
    : engine::Engine(device), document(document)
{
    preferences::JackIoDevice::transportNodeFinder.store(&findTransportNode);
    // Audio notes play through the engine's own players.
    TimeStretchAudioPlayer::installAsDefault();
    nodeManager = new NodeManager(this);
    // The login event began before the engine existed: the records queued
    // while the graph is built belong to it and are committed at its end.
    NodeManager* none = nullptr;
    currentNodeManager.compare_exchange_strong(none, nodeManager, std::memory_order_acq_rel);
    engineIsPresent.store(true, std::memory_order_release);
    engineGraphIsRunning.store(true, std::memory_order_release);
}

TamsoEngine::~TamsoEngine()
{
    // Plug-ins in process no longer reach this engine's worker pool.
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->shutdownLocalEngine({});
    }
    // Deletions still queued when the owner never shut the graph down are
    // done while the graph exists: the objects they keep and the nodes they
    // hold would otherwise be left behind with the node manager.
    if (_root != nullptr && nodeManager != nullptr) {
        nodeManager->completeDeletions();
    }
    // The root goes with the engine base; it must not find a node manager
    // that is gone.
    delete _root;
    _root = nullptr;
    engineGraphIsRunning.store(false, std::memory_order_release);
    NodeManager* mine = nodeManager;
    currentNodeManager.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
    delete nodeManager;
    nodeManager = nullptr;
}

uint32_t TamsoEngine::pluginBlockSizeFor(uint32_t block) noexcept
{
    return engine::core::internalBlockSizeFor(block);
}

int32_t TamsoEngine::modelUpdatePeriodFrames(double sampleRate) noexcept
{
    return int32_t(std::trunc(sampleRate * double(0.015f)));
}

TamsoDocumentNode* TamsoEngine::getRootNode() const noexcept
{
    return static_cast<TamsoDocumentNode*>(_root);
}

void TamsoEngine::prepareBatch()
{
    if (TamsoDocumentNode* root = getRootNode()) {
        root->provideUserInputSlots(*nodeManager);
    }
}

void TamsoEngine::init()
{
    engine::Engine::init();
    engine::IoDevice* device = _audioIoDevice.get();
    pluginBlockSize = pluginBlockSizeFor(uint32_t(std::max(device->getUsedBlockSize(), 0)));
    if (plugin::PluginHost* host = plugin::PluginHost::getCurrent()) {
        host->setupLocalEngine(int32_t(std::lround(device->getUsedSampleRate())), int32_t(pluginBlockSize),
                               device->isRealtime(), int32_t(device->getIoDeviceType()), device->getPrimaryDeviceId(),
                               device->getSecondaryDeviceId(),
                               [this]() -> base::core::ThreadPool& { return *audioPool; });
    }

    TamsoDocumentNode* root = document->createNode<TamsoDocumentNode>();
    if (_root != root) {
        delete _root;
        _root = root;
    }
    _root->updateProcessFunc();
    running = true;
    _root->activate();

    {
        std::lock_guard<base::core::Mutex> lock(device->deviceMutex);
        if (device->_engine != nullptr && device->_engine != this) {
            device->onEngineDetached(device->_engine);
        }
        device->_engine = this;
        device->onEngineAttached(this);
    }
    // A device mastering an outside transport reports the project's position.
    if (auto* hostDevice = dynamic_cast<preferences::AudioHostApiIoDevice*>(device)) {
        if (TransportNode* transport = root->getTransportNode()) {
            hostDevice->setTimebaseNode(transport);
        }
    }
    document->engineConnected();
}

void TamsoEngine::shutDownGraph()
{
    detachAudioIoDevice();
    // Deletions still queued are done while the graph their nodes hang in
    // exists: the node manager frees unapplied records without them.
    if (nodeManager != nullptr) {
        nodeManager->completeDeletions();
    }
    delete _root;
    _root = nullptr;
    // The objects released from here on delete the nodes no graph holds.
    engineGraphIsRunning.store(false, std::memory_order_release);
}

engine::RealtimeRenderTask* TamsoEngine::createRealtimeBounceTask(
    std::vector<base::core::SmartPtr<base::core::RefCountable>>&& files, std::vector<engine::Outport*>&& outports,
    std::vector<int32_t>&& latencies, RenderFinishedCallback* callback, int32_t bitDepth, int32_t dither,
    int32_t targetRate)
{
    auto* bounce = dynamic_cast<BounceProgressCallback*>(callback);
    if (bounce == nullptr) {
        return nullptr;
    }
    return new RealtimeBounceRenderTask(std::move(files), std::move(outports), std::move(latencies), bounce, bitDepth,
                                        dither != 0, targetRate, _context->sampleRate);
}

void TamsoEngine::tickDocument()
{
    if (nodeManager != nullptr) {
        nodeManager->processNodeToComponentQueue();
    }
}

bool TamsoEngine::runDocumentEvents()
{
    auto* manager = dynamic_cast<modrix::core::DefaultObjectManager*>(
        document != nullptr ? modrix::core::ObjectManager::findObjectManager(document) : nullptr);
    modrix::core::EventDrivenThread* thread = manager != nullptr ? manager->getEventThread() : nullptr;
    if (thread == nullptr || !thread->isLoopThread() || nodeManager == nullptr) {
        return false;
    }
    const double period = thread->getTickPeriod();
    const int64_t millis = period > 0.0 ? std::max<int64_t>(1, int64_t(period * 1000.0)) : DOCUMENT_TICK_MILLIS;
    const bool more = thread->runAcceptedEvents(
        [manager](base::core::Runnable& runnable) {
            auto* action = dynamic_cast<modrix::core::ObjectManagerAction*>(&runnable);
            return action != nullptr && action->getManager() == manager && !action->endsItsManager();
        },
        millis);
    // The manager's own tick carries the nodes' messages inside an event, so
    // what they report (warp markers, meters) leaves for the server now.
    manager->tick();
    nodeManager->commitPendingMessages();
    return more;
}

int64_t TamsoEngine::getTransportPosition()
{
    TamsoDocumentNode* root = getRootNode();
    if (root == nullptr || root->getTransportNode() == nullptr) {
        return 0;
    }
    return root->getTransportNode()->getPlayPosition();
}

void TamsoEngine::reportOverload()
{
    if (TamsoDocumentNode* root = getRootNode()) {
        root->signalOverload();
    }
}

void TamsoEngine::onChunkStart()
{
    _context->chunkStartTime = base::core::System::currentTimeNanos(true);
    if (chunkCountdown <= 0) {
        _context->uiUpdateDue = !offline;
        chunkCountdown += modelUpdatePeriodFrames(_context->sampleRate);
    } else {
        _context->uiUpdateDue = false;
    }
    ++_context->chunkCount;
    // The chunk's length: the block loop sets the context's only after this
    // hook, and every chunk of the engine has the internal block size.
    chunkCountdown -= int32_t(_internalBlockSize);
}

bool TamsoEngine::checkPluginHosts(int64_t nowMilliseconds)
{
    EnginePluginHosts* hosts = processPluginHosts();
    return hosts != nullptr &&
           inDocumentEvent(document, [&] { return hosts->checkPluginsAreResponding(nowMilliseconds); });
}

void TamsoEngine::clearPluginNotRespondingStates()
{
    if (EnginePluginHosts* hosts = processPluginHosts()) {
        inDocumentEvent(document, [&] {
            hosts->clearPluginNotRespondingStates();
            return true;
        });
    }
}

void TamsoEngine::setRealtimeRendering(bool realtime)
{
    if (EnginePluginHosts* hosts = processPluginHosts()) {
        hosts->setRealtimeRendering(realtime);
    }
}

} // namespace tmo::core
