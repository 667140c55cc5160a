#pragma once

// Faust's peers behind a plain interface: its code names a global class
// `dsp`, which the engine's `dsp` namespace would clash with.

#include <memory>

namespace faustpeer {

class FilterPeers {
public:
    FilterPeers();
    ~FilterPeers();
    // `frames` samples of x with per-sample coefficients into the three outputs.
    void compute(int frames, float* x, float* b0, float* b1, float* b2, float* a1, float* a2, float* biquad,
                 float* mean, float* maximum);

private:
    struct Program;
    std::unique_ptr<Program> program;
};

} // namespace faustpeer
