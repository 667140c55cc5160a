#include "tmo/core/EngineObject.h"

#include "engine/core/Arguments.h"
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
    delete arguments;
}

} // namespace tmo::core
