/*
 * Chooses the node and processor types for a decimal parameter. An atom recognised as settable
 * gets the node with the settable input; others get the plain node, and both start from the atom's
 * current value.
 */
#include "tmo/control/DecimalValueAtom.h"

#include "engine/core/ProcessorCreator.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/DecimalValueProcessor.h"
#include "tmo/core/SettableDecimalValueAtom.h"
#include "tmo/control/SettableDecimalValueAtomNode.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::core {

EngineObjectNode* DecimalValueAtom::instantiateNode()
{
    const modrix::core::ClassDefinition* c = getClassDefinition();
    TamsoCoreModule* module = TamsoCoreModule::instance;
    // Without a class definition or module the plain node is used.
    if (c != nullptr && module != nullptr && c->isSubclassOf(module->settableDecimalValueAtomClass.get())) {
        return new SettableDecimalValueAtomNode(this, getValue());
    }
    return new DecimalValueAtomNode(this, getValue());
}

engine::ProcessorCreatorSingletonBase* DecimalValueAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<DecimalValueProcessor>::getInstance();
}

} // namespace tmo::core
