/*
 * Hands the latency reported by the node, the first integer of the message, to
 * setLatencyFromEngine; a report without arguments is dropped, and other messages go on to the
 * base class.
 */
#include "tmo/device/ProcessingDelayPlaceholderComponent.h"

#include "engine/core/Arguments.h"
#include "tmo/device/ProcessingDelayPlaceholderNodes.h"

namespace tmo::common_atoms {

void ProcessingDelayPlaceholderComponent::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == ProcessingDelayPlaceholderComponentNode::LATENCY_REPORT) {
        if (arguments != nullptr && arguments->count > 0) {
            setLatencyFromEngine(arguments->getInt(0));
        }
        return;
    }
    ProcessingDelayPlaceholderComponentBase::handleNodeMessage(messageId, arguments);
}

} // namespace tmo::common_atoms
