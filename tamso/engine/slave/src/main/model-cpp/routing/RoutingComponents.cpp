/*
 * Creates the engine node for each of five routing components and passes a sidechain's source
 * state on to its plugin. Each factory hands its component to a newly allocated node, which the
 * caller receives as a raw pointer.
 */
#include "plugin/PluginHostProxy.h"
#include "tmo/routing/AudioInRoutingComponent.h"
#include "tmo/routing/AudioOutRoutingComponent.h"
#include "tmo/routing/AudioSidechainRoutingComponent.h"
#include "tmo/routing/MidiOutRoutingComponent.h"
#include "tmo/routing/NoteSidechainRoutingComponent.h"
#include "tmo/routing/PluginAudioSidechainRoutingComponent.h"
#include "tmo/routing/PluginSidechainBusHolder.h"
#include "tmo/routing/RoutingComponentNodes.h"

namespace tmo::core {

EngineObjectNode* AudioInRoutingComponent::instantiateNode()
{
    return new AudioInputSourceRoutingComponentNode(this);
}

EngineObjectNode* AudioSidechainRoutingComponent::instantiateNode()
{
    return new SidechainAudioSourceRoutingComponentNode(this);
}

EngineObjectNode* NoteSidechainRoutingComponent::instantiateNode()
{
    return new NoteSourceRoutingComponentNode(this);
}

EngineObjectNode* AudioOutRoutingComponent::instantiateNode()
{
    return new AudioOutDestinationRoutingComponentNode(this);
}

EngineObjectNode* MidiOutRoutingComponent::instantiateNode()
{
    return new NoteOutDestinationRoutingComponentNode(this);
}

// Stores the flag in the base class first, so the model value is kept even when no plugin can be
// told about it.
void PluginAudioSidechainRoutingComponent::setHasSource(bool value)
{
    PluginAudioSidechainRoutingComponentBase::setHasSource(value);
    auto* device = dynamic_cast<PluginSidechainBusHolder*>(getParent());
    if (device == nullptr) {
        return;
    }
    plugin::PluginHostProxy* proxy = device->getPluginHostProxy();
    const int32_t bus = device->getSidechainInputBusIndex();
    // An index of -1 means there is no sidechain input bus, and a missing proxy leaves nobody to
    // tell; both cases end quietly.
    if (proxy != nullptr && bus != -1) {
        proxy->setAudioInputBusActiveState(device->getPluginInstanceId(), bus, value);
    }
}

} // namespace tmo::core
