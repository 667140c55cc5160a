#pragma once

// PluginRootGenericModule: where a plug-in device's modulators live.

#include <cstdint>
#include <vector>

#include "tmo/core/PluginRootGenericModuleBase.h"

namespace tmo::core {

// Modulators inside a plug-in device run up to 32 voices.
class PluginRootGenericModule : public PluginRootGenericModuleBase {
public:
    static constexpr int32_t VOICES = 32;

    PluginRootGenericModule() { setClassTraits(0); }

    int32_t getVoiceCount() const override { return VOICES; }
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
