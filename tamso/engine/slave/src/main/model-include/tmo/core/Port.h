#pragma once

// Port: a component's input or output port on the model side.

#include "engine/port/PortType.h"
#include "tmo/core/PortBase.h"

namespace tmo::core {

class Port : public PortBase {
public:
    Port() { setClassTraits(0); }

    // Object-manager thread. The engine port type that processor port
    // layouts use for this port: the generic value-port type until the
    // port classes answer their own.
    virtual engine::PortType getPortType() const { return 30; }
};

} // namespace tmo::core
