#pragma once

// EventPortObserver: watches one event outport; its node (EventPortObserverNode) writes the
// readout into the helper's record once per chunk. Object-manager thread.

#include "tmo/core/EventPortObserverBase.h"

namespace tmo::core {

class EventPortObserver : public EventPortObserverBase {
public:
    EventPortObserver() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
