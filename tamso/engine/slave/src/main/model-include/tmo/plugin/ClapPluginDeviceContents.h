#pragma once

// ClapPluginDeviceContents: the contents of a device that hosts a CLAP
// plug-in, named to its host by its plug-in id; it also tells the user
// interface the plug-in's voice information ("define_voice_info").
//
// Threads: the "Object Manager" thread.

#include "tmo/core/ClapPluginDeviceContentsBase.h"

namespace tmo::core {

class ClapPluginDeviceContents : public ClapPluginDeviceContentsBase {
public:
    ClapPluginDeviceContents() { setClassTraits(0); }

    uint8_t getPluginApiType() const override { return 2; }
    base::core::String getPluginDeviceId() const override { return getClapDeviceId(); }
    void pluginVoiceInfoChanged(std::int32_t voiceCount, std::int32_t voiceCapacity,
                                bool supportsOverlappingNotes) override
    {
        defineVoiceInfo(voiceCount, voiceCapacity, supportsOverlappingNotes);
    }
};

} // namespace tmo::core
