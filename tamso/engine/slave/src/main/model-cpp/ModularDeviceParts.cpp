// The small parts of modular devices: the group module's node and the sum
// atom's processors.

#include "engine/core/ProcessorCreator.h"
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

} // namespace tmo::core
