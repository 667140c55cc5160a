/*
 * Makes a MonitoringAudioDestinationNode and lists its model sources before returning it; no
 * channel count is passed.
 */
#include "tmo/core/MonitoringAudioDestination.h"

#include "tmo/core/MonitoringAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringAudioDestination::instantiateNode()
{
    auto* node = new MonitoringAudioDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
