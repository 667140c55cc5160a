#include "tmo/device/SendModule.h"

#include "tmo/device/SendModuleNode.h"

namespace tmo::core {

EngineObjectNode* SendModule::instantiateNode()
{
    return new SendModuleNode(this);
}

} // namespace tmo::core
