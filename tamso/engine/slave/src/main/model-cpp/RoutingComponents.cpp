/*
 * Makes the nodes of the audio and note routing components, whose node classes share one header
 * and are each given the model object. The plugin sidechain component instead reports to the
 * plugin host whether its input bus has a source.
 */
#include "plugin/PluginHostProxy.h"
#include "tmo/core/AudioInRoutingComponent.h"
#include "tmo/core/AudioOutRoutingComponent.h"
#include "tmo/core/AudioSidechainRoutingComponent.h"
#include "tmo/core/MidiOutRoutingComponent.h"
#include "tmo/core/NoteSidechainRoutingComponent.h"
#include "tmo/core/PluginAudioSidechainRoutingComponent.h"
#include "tmo/core/PluginSidechainBusHolder.h"
#include "tmo/core/RoutingComponentNodes.h"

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

void PluginAudioSidechainRoutingComponent::setHasSource(bool value)
{
    // The model keeps the value even when the host cannot be told.
    PluginAudioSidechainRoutingComponentBase::setHasSource(value);
    // Only a parent that holds a sidechain bus leads to a plugin; under any other parent the
    // change ends here.
    auto* device = dynamic_cast<PluginSidechainBusHolder*>(getParent());
    if (device == nullptr) {
        return;
    }
    plugin::PluginHostProxy* proxy = device->getPluginHostProxy();
    const int32_t bus = device->getSidechainInputBusIndex();
    // A bus index of -1 stands for no sidechain bus, so it must not reach the host.
    if (proxy != nullptr && bus != -1) {
        proxy->setAudioInputBusActiveState(device->getPluginInstanceId(), bus, value);
    }
}

} // namespace tmo::core
