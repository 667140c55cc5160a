/*
 * Lets a connected event input set the parameter's value: connecting wakes the node, and a read
 * takes the last event and passes it to both the engine value and the document.
 */
#include "tmo/control/SettableDecimalValueAtomNode.h"

#include "engine/event/EventBuffer.h"
#include "tmo/control/DiscreteValueAtomNode.h"

namespace tmo::core {

void SettableDecimalValueAtomNode::connectInport(engine::uint, const engine::Outport* outport)
{
    if (outport == nullptr) {
        settable.disconnect();
        settableInputConnected = false;
        return;
    }
    settable.connect(outport);
    settableInputConnected = true;
    wake();
}

void SettableDecimalValueAtomNode::readSettableInput()
{
    if (!settable.isConnected()) {
        return;
    }
    const engine::EventBufferBase* events = settable.getEvents();
    double read = 0;
    if (events == nullptr || !lastEventValue(*events, read)) {
        return;
    }
    const float value = float(read);
    // An unchanged input stops here, so the document is not sent the same value repeatedly.
    if (value == userValue) {
        return;
    }
    setUserValue(value, fromPresetOrController, 0);
    sendDocumentValue(0, value, nullptr);
    userValue = value;
}

} // namespace tmo::core
