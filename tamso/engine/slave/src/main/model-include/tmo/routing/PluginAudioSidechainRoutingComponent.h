#pragma once

// PluginAudioSidechainRoutingComponent: the audio sidechain of a plug-in
// device. Besides telling its node, setting "has_source" asks the plug-in to
// switch its sidechain input bus on or off: on every call, when the holding
// device (a PluginSidechainBusHolder) has a host proxy and a sidechain bus.
// The request expects no reply. "Object Manager" thread.

#include "tmo/core/PluginAudioSidechainRoutingComponentBase.h"

namespace tmo::core {

class PluginAudioSidechainRoutingComponent : public PluginAudioSidechainRoutingComponentBase {
public:
    PluginAudioSidechainRoutingComponent() { setClassTraits(0); }

    void setHasSource(bool value) override;
};

} // namespace tmo::core
