#pragma once

// DiscreteParameterPortObserver: watches one discrete-parameter outport; its node (DiscreteParameterPortObserverNode) writes the
// readout into the helper's record once per chunk. Object-manager thread.

#include "tmo/core/DiscreteParameterPortObserverBase.h"

namespace tmo::core {

class DiscreteParameterPortObserver : public DiscreteParameterPortObserverBase {
public:
    DiscreteParameterPortObserver() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
