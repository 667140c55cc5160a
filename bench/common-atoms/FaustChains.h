#pragma once
// The Faust chains behind a small interface: Faust's generated code names a global class `dsp`, which the
// engine's `dsp` namespace would clash with, so they live in their own translation unit.

#include <memory>

namespace faustchain {

class Program {
public:
    virtual ~Program() = default;
    // Runs `frames` frames of the two planar channels.
    virtual void compute(int frames, float** inputs, float** outputs) = 0;
};

// Two channels of `pairs` (1, 8 or 32) multiply -> add pairs, x * 0.5 + 0.125 each, at 48 kHz.
std::unique_ptr<Program> make(int pairs);

} // namespace faustchain
