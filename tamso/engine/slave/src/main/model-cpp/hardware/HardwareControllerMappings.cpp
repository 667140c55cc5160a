/*
 * Makes the node that finds a controller's controls and applies events to them.
 */
#include "tmo/hardware/HardwareControllerMappings.h"

#include "tmo/hardware/HardwareControllerMappingsNode.h"

namespace tmo::core {

EngineObjectNode* HardwareControllerMappings::instantiateNode()
{
    return new HardwareControllerMappingsNode(this);
}

} // namespace tmo::core
