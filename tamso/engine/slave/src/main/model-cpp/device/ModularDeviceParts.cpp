// The small parts of modular devices: the group module's node and the
// output collector's node.

#include "tmo/device/DeviceOutputCollectorAtom.h"
#include "tmo/device/DeviceOutputCollectorNode.h"
#include "tmo/device/GenericModuleNode.h"
#include "tmo/device/GroupModule.h"

namespace tmo::core {

EngineObjectNode* GroupModule::instantiateNode()
{
    return new GroupModuleNode(this);
}

EngineObjectNode* DeviceOutputCollectorAtom::instantiateNode()
{
    auto* node = new DeviceOutputCollectorNode(this);
    if (Atom* sum = getSumAtom()) {
        node->holdSum(sum->createNode<EngineObjectNode>());
    }
    return node;
}

} // namespace tmo::core
