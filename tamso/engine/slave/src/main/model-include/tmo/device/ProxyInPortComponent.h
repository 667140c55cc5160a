#pragma once

// ProxyInPortComponent and ProxyOutPortComponent (ProxyOutPortComponent.h):
// the points where audio, notes and integer values cross the boundary of a
// generic module. The engine port type of the proxy's "port" decides the
// node class; a type without one gives an inert node (nothing crosses).
//
// Object-manager thread throughout.

#include "tmo/core/ProxyInPortComponentBase.h"

namespace tmo::core {

class ProxyInPortComponent : public ProxyInPortComponentBase {
public:
    ProxyInPortComponent() { setClassTraits(0); }

    // The proxy node of the port's type: audio (types 0, 1), notes (12, 14)
    // or integer values (13, 25); else an inert one.
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
