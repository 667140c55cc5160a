#include "tmo/control/TriggerAtom.h"

#include "engine/core/ProcessorCreator.h"
#include "tmo/component/AtomNode.h"
#include "tmo/control/TriggerProcessor.h"

namespace tmo::core {

EngineObjectNode* TriggerAtom::instantiateNode()
{
    return new AtomNode(this);
}

engine::ProcessorCreatorSingletonBase* TriggerAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<TriggerProcessor>::getInstance();
}

// Fires on every write: without a node (or outside an event) nothing is
// queued, since the message carries no arguments to free.
void TriggerAtom::setTriggerToggle(bool value)
{
    TriggerAtomBase::setTriggerToggle(value);
    sendMessageToNode(TRIGGER_MESSAGE, nullptr);
}

} // namespace tmo::core
