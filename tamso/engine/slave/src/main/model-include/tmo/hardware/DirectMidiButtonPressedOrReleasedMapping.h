#pragma once

// DirectMidiButtonPressedOrReleasedMapping: a matching message presses ("is_press") or releases its button, without pressure.

#include "tmo/engine_configuration/DirectMidiButtonPressedOrReleasedMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiButtonPressedOrReleasedMapping : public DirectMidiButtonPressedOrReleasedMappingBase {
public:
    DirectMidiButtonPressedOrReleasedMapping() { setClassTraits(0); }

protected:
    void handle(int64_t time) override;
};

} // namespace tmo::engine_configuration
