#pragma once

// DirectMidiAbsoluteHardwareControlAdjustmentMapping: a matched value sets its absolute control to v / M, with the control's immediate flag.

#include "tmo/engine_configuration/DirectMidiAbsoluteHardwareControlAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiAbsoluteHardwareControlAdjustmentMapping : public DirectMidiAbsoluteHardwareControlAdjustmentMappingBase {
public:
    DirectMidiAbsoluteHardwareControlAdjustmentMapping() { setClassTraits(0); }

protected:
    void handle(uint64_t v, uint64_t m, int64_t time) override;
};

} // namespace tmo::engine_configuration
