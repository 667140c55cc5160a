#pragma once
// The Faust oscillators behind a small interface: Faust's generated code
// names a global class `dsp`, which the engine's `dsp` namespace would clash
// with, so they live in their own translation unit.

#include <memory>

namespace faustosc {

class Program {
public:
    virtual ~Program() = default;
    // Runs `frames` frames into one output channel.
    virtual void compute(int frames, float** outputs) = 0;
};

// "saw1": os.sawtooth; "saw16": 16 of them summed; "osc1": os.osc; at 48 kHz.
std::unique_ptr<Program> make(const char* name);

} // namespace faustosc
