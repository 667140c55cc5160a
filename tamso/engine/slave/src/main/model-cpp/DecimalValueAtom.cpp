/*
 * Supplies both engine sides of the atom: a node that starts from the value held at creation, and
 * the creator for DecimalValueProcessor.
 */
#include "tmo/core/DecimalValueAtom.h"

#include "engine/core/ProcessorCreator.h"
#include "tmo/core/DecimalValueAtomNode.h"
#include "tmo/core/DecimalValueProcessor.h"

namespace tmo::core {

EngineObjectNode* DecimalValueAtom::instantiateNode()
{
    return new DecimalValueAtomNode(this, getValue());
}

engine::ProcessorCreatorSingletonBase* DecimalValueAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DecimalValueProcessor>::getInstance();
}

} // namespace tmo::core
