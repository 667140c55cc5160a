// The small parts of modular devices: the group module's node, the sum
// atom's processors and the output collector's node.

#include "engine/core/ProcessorCreator.h"
#include "tmo/core/DeviceOutputCollectorAtom.h"
#include "tmo/core/DeviceOutputCollectorNode.h"
#include "tmo/core/GenericModuleNode.h"
#include "tmo/core/GroupModule.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/SumProcessor.h"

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
