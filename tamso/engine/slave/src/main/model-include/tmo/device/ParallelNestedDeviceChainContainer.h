#pragma once

// ParallelNestedDeviceChainContainer: layers whose chains play side by side, independent ones on the engine's audio pool, summed in chain order.

#include "tmo/core/ParallelNestedDeviceChainContainerBase.h"

namespace tmo::core {

class ParallelNestedDeviceChainContainer : public ParallelNestedDeviceChainContainerBase {
public:
    ParallelNestedDeviceChainContainer() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
