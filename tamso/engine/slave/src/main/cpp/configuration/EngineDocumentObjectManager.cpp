// The project object manager's part in the engine: events publish and commit
// the engine's node manager; the tick drains the nodes' messages.

#include "engine/core/Engine.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

TamsoEngine* EngineDocumentObjectManager::projectEngine()
{
    auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
    if (engine == nullptr || getRoot() == nullptr ||
        static_cast<modrix::core::ModelObject*>(engine->getDocument()) != getRoot()) {
        return nullptr;
    }
    return engine;
}

NodeManager* EngineDocumentObjectManager::engineNodeManager()
{
    // Read without the mutex: the tick holds it while its event runs.
    if (mGraphClosed.load(std::memory_order_acquire)) {
        return nullptr;
    }
    TamsoEngine* engine = projectEngine();
    return engine != nullptr ? engine->getNodeManager() : nullptr;
}

void EngineDocumentObjectManager::doShutdown()
{
    close();
    mGraphClosed.store(true, std::memory_order_release);
    // The graph goes first, while the objects its nodes belong to exist;
    // then the document, with no node manager current, so that nothing is
    // deferred to a graph that is gone.
    if (TamsoEngine* engine = projectEngine()) {
        engine->shutDownGraph();
    }
    currentNodeManager.store(nullptr, std::memory_order_release);
    mEventOpen = false;
    detachFromTree();
    DefaultObjectManager::doShutdown();
}

void EngineDocumentObjectManager::onEventBegin()
{
    DefaultObjectManager::onEventBegin();
    NodeManager* manager = engineNodeManager();
    if (manager != nullptr && !mEventOpen) {
        currentNodeManager.exchange(manager, std::memory_order_acq_rel);
        mEventOpen = true;
    }
}

void EngineDocumentObjectManager::onEventEnd()
{
    // The login event began before the engine existed; the engine published
    // its node manager itself, and the event's end commits it all the same.
    NodeManager* manager = engineNodeManager();
    if (manager != nullptr && (mEventOpen || currentNodeManager.load(std::memory_order_acquire) == manager)) {
        manager->commitPendingMessages();
        currentNodeManager.store(nullptr, std::memory_order_release);
    }
    mEventOpen = false;
    DefaultObjectManager::onEventEnd();
}

void EngineDocumentObjectManager::tick()
{
    DefaultObjectManager::tick();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClosed || projectEngine() == nullptr) {
        return;
    }
    beginEvent();
    if (TamsoEngine* engine = projectEngine()) {
        engine->getNodeManager()->processNodeToComponentQueue();
    }
    endEvent();
}

} // namespace tmo::core
