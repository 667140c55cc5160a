#pragma once

// DeviceModulationMapping: one modulation routing of a device, from a
// modulation source atom to a destination parameter. Its node
// (DeviceModulationMappingNode) does the arithmetic; the generated setters
// tell it every change but the amount's, which is told here: a value that is
// not a finite number is neither stored nor posted, so it never reaches a
// parameter's buffer.

#include "tmo/core/DeviceModulationMappingBase.h"

namespace tmo::core {

class DeviceModulationMapping : public DeviceModulationMappingBase {
public:
    DeviceModulationMapping() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // A finite value: stored when it differs, then posted as node message 0
    // (also when unchanged). Anything else: ignored.
    void setAmount(double value) override;
    // Stores the value and posts it (message 3) with the lines the node's
    // delays need for it (DelayLineHandover.h).
    void setRelativeDelay(int32_t value) override;
};

} // namespace tmo::core
