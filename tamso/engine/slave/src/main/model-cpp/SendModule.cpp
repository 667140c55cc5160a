/*
 * Makes a new SendModuleNode for each call, handing it the model object.
 */
#include "tmo/core/SendModule.h"

#include "tmo/core/SendModuleNode.h"

namespace tmo::core {

EngineObjectNode* SendModule::instantiateNode()
{
    return new SendModuleNode(this);
}

} // namespace tmo::core
