/*
 * Changes the delay settings of a source selector and tells its engine node. Each setter stores
 * the value in the base class, puts it first in a message and lets postDelays add the delay parts.
 * The store must come first, since postDelays reads both settings back from the selector.
 */
#include "tmo/routing/SourceSelector.h"

#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/routing/SourceSelectorNode.h"

namespace tmo::core {

namespace {

// The selector's delay message with the parts for the delay its values give.
void postDelays(SourceSelector& selector, reactions::Message& message)
{
    const int32_t delay = selector.getCompensationDelay();
    const bool compensate = selector.getShouldCompensateDelay();
    // The parts are sized from both settings: a delay of 480 with compensation off gives parts for
    // 0 frames.
    sendWithDelaysTo<SourceSelectorNode>(selector, message,
                                         [delay, compensate](SourceSelectorNode& node, DelayHandover& handover) {
                                             node.addDelayParts(handover, delay, compensate);
                                         });
}

} // namespace

EngineObjectNode* SourceSelector::instantiateNode()
{
    return new SourceSelectorNode(this);
}

void SourceSelector::setCompensationDelay(int32_t value)
{
    SourceSelectorBase::setCompensationDelay(value);
    reactions::Message message(*this, SourceSelectorNode::COMPENSATION_DELAY_MESSAGE);
    message.addInt32(value);
    postDelays(*this, message);
}

void SourceSelector::setShouldCompensateDelay(bool value)
{
    SourceSelectorBase::setShouldCompensateDelay(value);
    reactions::Message message(*this, SourceSelectorNode::SHOULD_COMPENSATE_MESSAGE);
    message.addBool(value);
    postDelays(*this, message);
}

} // namespace tmo::core
