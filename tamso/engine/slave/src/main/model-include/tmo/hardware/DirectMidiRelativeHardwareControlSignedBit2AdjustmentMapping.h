#pragma once

// DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping: steps in sign and magnitude, the sign bit set meaning positive.

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping : public DirectMidiRelativeHardwareControlSignedBit2AdjustmentMappingBase {
public:
    DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping() { setClassTraits(0); }

    double decodeAmount(uint64_t v, uint64_t m) const override;
};

} // namespace tmo::engine_configuration
