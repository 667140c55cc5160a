#pragma once

// Faust programs of the same equations as the modulation atoms the bounces
// run (bench/modulation-atoms/peers, generated in single precision at build
// time) behind a plain interface: Faust's code names a global class `dsp`,
// which the engine's `dsp` namespace would clash with.

#include <cstddef>
#include <vector>

namespace faustpeer {

// Operator 0 of the bank at 440 Hz feeding itself back (entry 1, level 0.5)
// into the feedback compressor (0.25, 0.75, 5 ms, 50 ms): `frames` at 48 kHz.
std::vector<float> bankCompressor(std::size_t frames);

// The same operator followed in peak (0 / 100 ms, an.amp_follower_ar) in
// decibels through the soft-knee gain above -20 dB (0.75, knee 5): the gain.
std::vector<float> bankDetectorGain(std::size_t frames);

// The same operator alone and the detector's level of it in decibels.
struct OperatorAndLevel {
    std::vector<float> operatorOutput;
    std::vector<float> levelDb;
};
OperatorAndLevel bankOperatorAndLevel(std::size_t frames);

} // namespace faustpeer
