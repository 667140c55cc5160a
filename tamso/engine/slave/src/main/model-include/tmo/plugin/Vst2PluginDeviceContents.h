#pragma once

// Vst2PluginDeviceContents: the contents of a device that hosts a VST 2
// plug-in, named to its host by the decimal text of its unique id.
//
// Threads: the "Object Manager" thread.

#include "tmo/core/Vst2PluginDeviceContentsBase.h"

namespace tmo::core {

class Vst2PluginDeviceContents : public Vst2PluginDeviceContentsBase {
public:
    Vst2PluginDeviceContents() { setClassTraits(0); }

    uint8_t getPluginApiType() const override { return 0; }
    base::core::String getPluginDeviceId() const override { return vst2PluginDeviceId(getVstDeviceId()); }
};

} // namespace tmo::core
