// Auxiliary devices and their grids: the nodes made from the model.

#include "tmo/core/AuxiliaryDevice.h"
#include "tmo/core/AuxiliaryDeviceGrid.h"
#include "tmo/core/AuxiliaryDeviceGridNode.h"

namespace tmo::core {

EngineObjectNode* AuxiliaryDevice::instantiateNode()
{
    ComponentNode* contents = nullptr;
    if (Component* object = getDeviceContents()) {
        contents = object->createNode<ComponentNode>();
    }
    return new AuxiliaryDeviceNode(this, contents);
}

EngineObjectNode* AuxiliaryDeviceGrid::instantiateNode()
{
    return new AuxiliaryDeviceGridNode(this);
}

} // namespace tmo::core
