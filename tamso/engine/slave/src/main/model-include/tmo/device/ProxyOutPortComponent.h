#pragma once

// ProxyOutPortComponent: the inside end of a module's output (see
// ProxyInPortComponent.h).

#include "tmo/core/ProxyOutPortComponentBase.h"

namespace tmo::core {

class ProxyOutPortComponent : public ProxyOutPortComponentBase {
public:
    ProxyOutPortComponent() { setClassTraits(0); }

    // The proxy node of the port's type: audio (types 0, 1) or notes (12);
    // else an inert one.
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
