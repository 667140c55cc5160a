#pragma once

// AuxiliaryDevice: a modulator or module inside a device's grid. Its node
// (AuxiliaryDeviceNode) owns the node of the device's contents.

#include "tmo/core/AuxiliaryDeviceBase.h"

namespace tmo::core {

class AuxiliaryDevice : public AuxiliaryDeviceBase {
public:
    AuxiliaryDevice() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
