/*
 * Names SharedResourceAtomProcessor as the atom's processor by returning its creator; no node is
 * made here.
 */
#include "tmo/core/SharedResourceAtom.h"

#include "engine/core/ProcessorCreator.h"
#include "tmo/core/SharedResourceAtomProcessor.h"

namespace tmo::core {

engine::ProcessorCreatorSingletonBase* SharedResourceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<SharedResourceAtomProcessor>::getInstance();
}

} // namespace tmo::core
