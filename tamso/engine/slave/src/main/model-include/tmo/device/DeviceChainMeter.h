#pragma once

// DeviceChainMeter: the level meter and note LED at a device's output or a
// chain's input; its node is DeviceChainMeterNode.

#include "tmo/core/DeviceChainMeterBase.h"

namespace tmo::core {

class DeviceChainMeter : public DeviceChainMeterBase {
public:
    DeviceChainMeter() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
