/*
 * Passes the effective polyphony of a component on to the parent component and to the settings'
 * own node.
 */
#include "tmo/core/ComponentSettings.h"

#include "engine/core/Arguments.h"
#include "tmo/core/Component.h"
#include "tmo/core/ComponentSettingsNode.h"

namespace tmo::core {

// The base setter stores the value first, so a node made later still starts from it through
// instantiateNode. The parent is told even when these settings have no node; only the message
// needs one.
void ComponentSettings::setIsEffectivelyPolyphonic(bool value)
{
    ComponentSettingsBase::setIsEffectivelyPolyphonic(value);
    if (Component* component = getComponent()) {
        component->polyphonyChanged(value);
        component->sendChannelCountToNode();
    }
    if (getNode() != nullptr) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addBool(value);
        sendMessageToNode(EFFECTIVELY_POLYPHONIC_MESSAGE, arguments);
    }
}

void ComponentSettings::inportConnectionChanged(InportConnection* inportConnection) {}

EngineObjectNode* ComponentSettings::instantiateNode()
{
    return new ComponentSettingsNode(this, getIsEffectivelyPolyphonic());
}

Component* ComponentSettings::getComponent() const
{
    // Null when there is no parent or it is not a Component.
    return dynamic_cast<Component*>(getParent());
}

} // namespace tmo::core
