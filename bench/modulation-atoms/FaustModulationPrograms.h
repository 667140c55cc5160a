#pragma once

// The Faust programs the benchmark runs, behind a plain interface (Faust's
// code names a global class `dsp`, which the engine's namespace would clash
// with): each renders `frames` from `input` (or nothing) into `output`, its
// first channel (the bank's other three go to scratch space).

#include <memory>

namespace faustbench {

class Program {
public:
    virtual ~Program() = default;
    virtual void run(const float* input, float* output, int frames) = 0;
};

// "follower", "ahdsre", "sawpos", "compressor", "bank_compressor",
// "bank_detector_gain", "gain_curve", "bank_operators", "sine_resonator".
std::unique_ptr<Program> make(const char* name);

} // namespace faustbench
