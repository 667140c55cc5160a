#include "tmo/component/Component.h"

#include "engine/core/Arguments.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/ComponentSettingsNode.h"
#include "tmo/component/ComponentRoot.h"

namespace tmo::core {

bool Component::nodeInportType(uint64_t, uint32_t*) const
{
    return false;
}

bool Component::singleInport(uint64_t index, uint32_t portType, uint32_t* type)
{
    if (index != 0) {
        return false;
    }
    *type = portType;
    return true;
}

void Component::setSettings(ComponentSettings* target)
{
    ComponentBase::setSettings(target);
    // A component without a node takes its settings' node when its own is
    // made; one made now would keep the sources as they are now, before
    // their nodes exist, and read every source as unconnected.
    if (getNode() == nullptr) {
        return;
    }
    // The settings' node as whatever node its class makes; the component
    // node takes it as a settings node.
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addSenderPointer(target != nullptr ? target->createNode<EngineObjectNode>() : nullptr);
    sendMessageToNode(SETTINGS_NODE_MESSAGE, arguments);
}

void Component::onNodeCreated(EngineObjectNode* node)
{
    ComponentBase::onNodeCreated(node);
    ComponentSettings* settings = getSettings();
    auto* componentNode = dynamic_cast<ComponentNode*>(node);
    if (settings == nullptr || componentNode == nullptr) {
        return;
    }
    if (auto* made = dynamic_cast<ComponentSettingsNode*>(settings->getNode())) {
        componentNode->adoptSettingsNode(made);
    }
}

void Component::polyphonyChanged(bool effectivelyPolyphonic) {}

void Component::sendChannelCountToNode()
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(computeChannelCount());
    sendMessageToNode(CHANNEL_COUNT_MESSAGE, arguments);
}

int32_t Component::computeChannelCount() const
{
    if (!isEffectivelyPolyphonic()) {
        return 1;
    }
    ComponentRoot* module = findRootGenericModule();
    return module != nullptr ? module->getVoiceCount() : 1;
}

bool Component::isEffectivelyPolyphonic() const
{
    ComponentSettings* settings = getSettings();
    return settings != nullptr && settings->getIsEffectivelyPolyphonic();
}

} // namespace tmo::core
