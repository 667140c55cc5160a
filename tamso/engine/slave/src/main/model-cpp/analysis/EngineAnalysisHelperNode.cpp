/*
 * Applies the helper's messages on the engine side: the on/off flag, which is passed on to the
 * parent node if a forwarding id is set, and the shared memory record to write to.
 */
#include "tmo/analysis/EngineAnalysisHelperNode.h"

#include "engine/core/Arguments.h"

namespace tmo::core {

void EngineAnalysisHelperNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == SHOULD_UPDATE_MESSAGE && arguments != nullptr) {
        shouldUpdate = arguments->getBool(0);
        if (forwardingId != NO_FORWARDING) {
            if (EngineObjectNode* parentNode = getParentNode()) {
                parentNode->processMessage(forwardingId, arguments);
            }
        }
        return;
    }
    EngineObjectNode::processMessage(messageId, arguments);
}

void EngineSharedMemoryHelperNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == RECORD_MESSAGE && arguments != nullptr) {
        const SharedMemoryRecord previous = record;
        record = {static_cast<uint8_t*>(arguments->getPointer(0)), uint32_t(arguments->getInt(1))};
        // If the same record is sent again, its flags must stay, because it is still in use.
        if (!(previous == record)) {
            clearSharedMemoryRecordFlags(previous);
        }
        return;
    }
    EngineAnalysisHelperNode::processMessage(messageId, arguments);
}

} // namespace tmo::core
