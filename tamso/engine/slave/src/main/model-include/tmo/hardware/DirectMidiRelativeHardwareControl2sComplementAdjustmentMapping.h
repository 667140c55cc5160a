#pragma once

// DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping: steps in two's complement: v - 2^n from the middle of the range up.

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControl2sComplementAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping : public DirectMidiRelativeHardwareControl2sComplementAdjustmentMappingBase {
public:
    DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping() { setClassTraits(0); }

    double decodeAmount(uint64_t v, uint64_t m) const override;
};

} // namespace tmo::engine_configuration
