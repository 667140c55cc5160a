/*
 * Creates the processing node for a send and passes alignment delay changes on, first to the base
 * model, then as a message to the node.
 */
#include "tmo/device/SendModule.h"

#include "tmo/device/SendModuleNode.h"
#include "tmo/engine/DelayLineHandover.h"

namespace tmo::core {

EngineObjectNode* SendModule::instantiateNode()
{
    return new SendModuleNode(this);
}

void SendModule::setOutputAlignmentCompensationDelay(int32_t value)
{
    SendModuleBase::setOutputAlignmentCompensationDelay(value);
    // Stays null when no matching node exists; the message helper then gets no delay stage.
    auto* node = dynamic_cast<SendModuleNode*>(getNode());
    postDelayMessage(*this, SendModuleNode::ALIGNMENT_DELAY_MESSAGE, value,
                     node != nullptr ? node->getOutputDelay() : nullptr);
}

} // namespace tmo::core
