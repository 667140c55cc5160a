/*
 * Builds the engine node for this destination and has it list the model's sources before returning
 * it.
 */
#include "tmo/routing/MonitoringAudioDestination.h"

#include "tmo/routing/MonitoringAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringAudioDestination::instantiateNode()
{
    auto* node = new MonitoringAudioDestinationNode(this);
    node->listModelSources();
    return node;
}

} // namespace tmo::core
