/*
 * Each call makes a new SendModuleNode for this model object.
 */
#include "tmo/track/SendModule.h"

#include "tmo/track/SendModuleNode.h"

namespace tmo::core {

EngineObjectNode* SendModule::instantiateNode()
{
    return new SendModuleNode(this);
}

} // namespace tmo::core
