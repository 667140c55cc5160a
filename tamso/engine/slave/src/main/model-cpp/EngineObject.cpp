#include "tmo/core/EngineObject.h"

#include "tmo/core/NodeManager.h"

namespace tmo::core {

void EngineObject::sendMessageToNode(uint32_t messageId, engine::ArgumentsToNode* arguments)
{
    if (NodeManager* manager = activeNodeManager()) {
        if (mNode != nullptr) {
            manager->queueMessageToNode(mNode, messageId, arguments);
        } else if (arguments != nullptr) {
            manager->queueArgumentsToFree(arguments);
        }
        return;
    }
    releaseArgumentsToNode(arguments);
}

EngineObjectNode* EngineObject::instantiateNode()
{
    return nullptr;
}

void EngineObject::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) {}

void EngineObject::onNodeCreated(EngineObjectNode* node) {}

void releaseArgumentsToNode(engine::ArgumentsToNode* arguments)
{
    // No record can be built before the processing core's argument records
    // exist; freeing them joins here when they do.
    BASE_ASSERT_FATAL(arguments == nullptr, "argument records are not available yet");
}

} // namespace tmo::core
