/*
 * Makes the lane's node and, when the lane gets another parameter, messages that node with the new
 * target.
 */
#include "tmo/track/PermanentAutomationLane.h"

#include "tmo/control/ValueAtom.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/sequencer/AutomationLaneNode.h"

namespace tmo::core {

EngineObjectNode* PermanentAutomationLane::instantiateNode()
{
    return new AutomationLaneNode(this);
}

void PermanentAutomationLane::setValueAtom(ValueAtom* target)
{
    // The base setter runs first because the message reads the target back through getValueAtom. A
    // handover is built only for a deliverable message.
    AutomationLane::setValueAtom(target);
    reactions::Message message(*this, AutomationLaneNode::TARGET_MESSAGE);
    message.addNode(getValueAtom(), false);
    if (message.deliverable()) {
        if (base::core::Object* handover = AutomationLaneNode::makeChainHandover(AutomationLaneNode::liveNodeOf(getValueAtom()))) {
            message.addObject(handover);
        }
    }
    message.send();
}

} // namespace tmo::core
