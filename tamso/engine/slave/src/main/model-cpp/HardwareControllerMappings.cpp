/*
 * Makes a new HardwareControllerMappingsNode for each call, handing it the model object.
 */
#include "tmo/core/HardwareControllerMappings.h"

#include "tmo/core/HardwareControllerMappingsNode.h"

namespace tmo::core {

EngineObjectNode* HardwareControllerMappings::instantiateNode()
{
    return new HardwareControllerMappingsNode(this);
}

} // namespace tmo::core
