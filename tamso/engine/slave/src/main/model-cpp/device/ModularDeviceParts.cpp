// The small parts of modular devices: the group module's node, the sum
// atom's processors and the output collector's node.

#include "engine/core/ProcessorCreator.h"
#include "tmo/device/DeviceOutputCollectorAtom.h"
#include "tmo/device/DeviceOutputCollectorNode.h"
#include "tmo/device/GenericModuleNode.h"
#include "tmo/device/GroupModule.h"
#include "tmo/device/SumAtom.h"
#include "tmo/device/SumProcessor.h"

namespace tmo::core {

EngineObjectNode* GroupModule::instantiateNode()
{
    return new GroupModuleNode(this);
}

engine::ProcessorCreatorSingletonBase* SumAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<SumProcessor>::getInstance();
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
