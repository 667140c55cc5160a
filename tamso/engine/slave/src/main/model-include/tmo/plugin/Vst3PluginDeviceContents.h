#pragma once

// Vst3PluginDeviceContents: the contents of a device that hosts a VST 3
// plug-in, named to its host by its class id text.
//
// Threads: the "Object Manager" thread.

#include "tmo/core/Vst3PluginDeviceContentsBase.h"

namespace tmo::core {

class Vst3PluginDeviceContents : public Vst3PluginDeviceContentsBase {
public:
    Vst3PluginDeviceContents() { setClassTraits(0); }

    uint8_t getPluginApiType() const override { return 1; }
    base::core::String getPluginDeviceId() const override { return getVstDeviceId(); }
};

} // namespace tmo::core
