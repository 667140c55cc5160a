#pragma once

// Port: a component's input or output port on the model side.

#include "engine/port/PortType.h"
#include "tmo/core/PortBase.h"

namespace tmo::core {

class Port : public PortBase {
public:
    Port() { setClassTraits(0); }

    // Object-manager thread. The engine port type that processor port
    // layouts use for this port: fixed per port class (the nearest class
    // that names one), from the channel count for signal ports, from the
    // event size and value flag for zinth event ports; 30 (no engine port)
    // for every other port.
    virtual engine::PortType getEnginePortType() const;
};

} // namespace tmo::core
