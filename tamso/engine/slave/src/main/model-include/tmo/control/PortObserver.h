#pragma once

// PortObserver: watches a port for the user interface. The engine adds its node (PortObserverNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/PortObserverBase.h"

namespace tmo::core {

class PortObserver : public PortObserverBase {
public:
    PortObserver() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
