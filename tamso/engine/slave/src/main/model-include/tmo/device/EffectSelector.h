#pragma once

// EffectSelector: a chain selector for audio effects: the input goes through the selected chain, and a change of selection crossfades.

#include "tmo/core/EffectSelectorBase.h"

namespace tmo::core {

class EffectSelector : public EffectSelectorBase {
public:
    EffectSelector() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
