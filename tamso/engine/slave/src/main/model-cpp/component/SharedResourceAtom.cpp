/*
 * Names SharedResourceAtomProcessor as the processor type for this atom, through the shared
 * creator instance for that type.
 */
#include "tmo/component/SharedResourceAtom.h"

#include "engine/core/ProcessorCreator.h"
#include "tmo/component/SharedResourceAtomProcessor.h"

namespace tmo::core {

engine::ProcessorCreatorSingletonBase* SharedResourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<SharedResourceAtomProcessor>::getInstance();
}

} // namespace tmo::core
