#include "tmo/core/MonitoringAudioDestination.h"

#include "tmo/core/MonitoringAudioDestinationNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringAudioDestination::instantiateNode()
{
    return new MonitoringAudioDestinationNode(this);
}

} // namespace tmo::core
