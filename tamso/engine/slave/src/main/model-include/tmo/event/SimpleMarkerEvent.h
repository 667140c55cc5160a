#pragma once

// SimpleMarkerEvent: a marker whose node is a plain event node.
// Object-manager thread.

#include "tmo/core/SimpleMarkerEventBase.h"

namespace tmo::core {

class SimpleMarkerEvent : public SimpleMarkerEventBase {
public:
    SimpleMarkerEvent() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
