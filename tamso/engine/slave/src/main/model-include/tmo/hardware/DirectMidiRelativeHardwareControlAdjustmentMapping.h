#pragma once

// DirectMidiRelativeHardwareControlAdjustmentMapping: a matched value is a
// signed step count in the encoding of the concrete class; the amount, in
// rotations, is the step count divided by "num_steps_for_one_rotation". A
// step count of 0, or a rotation of 0 steps, sends nothing.

#include <cstdint>

#include "tmo/engine_configuration/DirectMidiRelativeHardwareControlAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiRelativeHardwareControlAdjustmentMapping
    : public DirectMidiRelativeHardwareControlAdjustmentMappingBase {
public:
    DirectMidiRelativeHardwareControlAdjustmentMapping() { setClassTraits(0); }

    // The signed step count of `v`, a value of the width whose largest value is `m` (m >= 1).
    virtual double decodeAmount(uint64_t v, uint64_t m) const = 0;

protected:
    void handle(uint64_t v, uint64_t m, int64_t time) override;
    // 2^(n-1) and 2^n of the width whose largest value is m = 2^n - 1.
    static double half(uint64_t m) noexcept { return double(m / 2) + 1.0; }
    static double whole(uint64_t m) noexcept { return double(m) + 1.0; }
};

} // namespace tmo::engine_configuration
