#include "tmo/core/TriggerAtom.h"

namespace tmo::core {

// Fires on every write: without a node (or outside an event) nothing is
// queued, since the message carries no arguments to free.
void TriggerAtom::setTriggerToggle(bool value)
{
    TriggerAtomBase::setTriggerToggle(value);
    sendMessageToNode(TRIGGER_MESSAGE, nullptr);
}

} // namespace tmo::core
