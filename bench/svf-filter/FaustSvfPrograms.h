#pragma once
// The Faust programs behind a small interface: Faust's generated code names a
// global class `dsp`, which the engine's `dsp` namespace would clash with.

#include <memory>
#include <string>

namespace faustpeer {

class Program {
public:
    virtual ~Program() = default;
    // `frames` frames of planar channels (the per-sample cutoff last).
    virtual void compute(int frames, float** inputs, float** outputs) = 0;
};

// "FaustSvf_<lp|bell>_<channels>_<constant|signal>" at 48 kHz, cutoff 1 kHz
// for the constant form.
std::unique_ptr<Program> make(const std::string& name);

} // namespace faustpeer
