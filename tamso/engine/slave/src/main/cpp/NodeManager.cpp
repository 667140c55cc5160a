/*
 * Publishes the current node manager, but activeNodeManager hands it out only while the engine is
 * flagged present and returns null otherwise.
 */
#include "tmo/core/NodeManager.h"

namespace tmo::core {

std::atomic<NodeManager*> currentNodeManager{nullptr};
std::atomic<bool> engineIsPresent{false};

NodeManager::~NodeManager() = default;

NodeManager* activeNodeManager()
{
    if (!engineIsPresent.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return currentNodeManager.load(std::memory_order_acquire);
}

} // namespace tmo::core
