// Auxiliary devices and their grids: the nodes made from the model.

#include "tmo/device/AuxiliaryDevice.h"
#include "tmo/device/AuxiliaryDeviceGrid.h"
#include "tmo/device/AuxiliaryDeviceGridNode.h"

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
