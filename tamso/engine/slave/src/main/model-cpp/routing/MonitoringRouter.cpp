/*
 * Returns a new MonitoringRouterNode bound to this model on each call.
 */
#include "tmo/routing/MonitoringRouter.h"

#include "tmo/routing/MonitoringRouterNode.h"

namespace tmo::core {

EngineObjectNode* MonitoringRouter::instantiateNode()
{
    return new MonitoringRouterNode(this);
}

} // namespace tmo::core
