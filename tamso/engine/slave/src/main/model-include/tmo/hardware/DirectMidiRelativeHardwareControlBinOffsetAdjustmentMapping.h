/*
 * Supplies just the step decoding; turning steps into rotations is left to the inherited handling.
 */
#pragma once

// DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping: steps in binary offset: v - 2^(n-1).

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping : public DirectMidiRelativeHardwareControlBinOffsetAdjustmentMappingBase {
public:
    DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping() { setClassTraits(0); }

    // With m = 127 the centre is 64: 65 gives 1, 0 gives -64, and 64 itself sends nothing.
    double decodeAmount(uint64_t v, uint64_t m) const override;
};

} // namespace tmo::engine_configuration
