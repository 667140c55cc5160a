#pragma once
// The Faust programs behind a small interface: Faust's generated code names a global class `dsp`, which the
// engine's `dsp` namespace would clash with, so they live in their own translation unit.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace faustpeer {

class Program {
public:
    virtual ~Program() = default;
    // Runs `frames` frames of the two planar channels.
    virtual void compute(int frames, float** inputs, float** outputs) = 0;
};

// "biquad" (fi.tf2, sliders b0 b1 b2 a1 a2), "ladder" (ve.moogLadder: cutoff, q), "allpass" (fi.allpass_comb:
// delay, gain); each stereo at 48 kHz with the sliders set by label.
std::unique_ptr<Program> make(const std::string& name, const std::vector<std::pair<std::string, float>>& sliders);

} // namespace faustpeer
