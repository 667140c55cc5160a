#pragma once

// ScopeObserverComponent: a rolling min/max history of one signal; its node
// embeds the node of its shared-memory helper and fixes its window by the
// engine's sample rate when it is made.

#include "tmo/core/ScopeObserverComponentBase.h"

namespace tmo::core {

class ScopeObserverComponent : public ScopeObserverComponentBase {
public:
    ScopeObserverComponent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    bool nodeInportType(uint64_t index, uint32_t* type) const override;
};

} // namespace tmo::core
