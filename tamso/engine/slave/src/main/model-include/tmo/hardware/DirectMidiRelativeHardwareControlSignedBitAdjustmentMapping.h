#pragma once

// DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping: steps in sign and magnitude, the sign bit set meaning negative.

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControlSignedBitAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping : public DirectMidiRelativeHardwareControlSignedBitAdjustmentMappingBase {
public:
    DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping() { setClassTraits(0); }

    double decodeAmount(uint64_t v, uint64_t m) const override;
};

} // namespace tmo::engine_configuration
