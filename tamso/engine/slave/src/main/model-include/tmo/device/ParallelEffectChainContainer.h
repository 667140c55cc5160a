#pragma once

// ParallelEffectChainContainer: a parallel rack of effect chains; its node is the parallel container's.

#include "tmo/core/ParallelEffectChainContainerBase.h"

namespace tmo::core {

class ParallelEffectChainContainer : public ParallelEffectChainContainerBase {
public:
    ParallelEffectChainContainer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
