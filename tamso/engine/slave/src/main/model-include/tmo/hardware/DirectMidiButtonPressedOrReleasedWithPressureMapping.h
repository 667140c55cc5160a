#pragma once

// DirectMidiButtonPressedOrReleasedWithPressureMapping: a matched value presses ("is_press") or releases its button with the pressure v / M.

#include "tmo/engine_configuration/DirectMidiButtonPressedOrReleasedWithPressureMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiButtonPressedOrReleasedWithPressureMapping : public DirectMidiButtonPressedOrReleasedWithPressureMappingBase {
public:
    DirectMidiButtonPressedOrReleasedWithPressureMapping() { setClassTraits(0); }

protected:
    void handle(uint64_t v, uint64_t m, int64_t time) override;
};

} // namespace tmo::engine_configuration
