/*
 * Makes a new MonitoringRouterNode for each call, handing it the model object.
 */
#include "tmo/core/MonitoringRouter.h"

#include "tmo/core/MonitoringRouterNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringRouter::instantiateNode()
{
    return new MonitoringRouterNode(this);
}

} // namespace tmo::core
