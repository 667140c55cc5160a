#pragma once

// Values carried in one of nine numeric domains (the schema's
// "numeric_domain"): 0 linear, 1 decibel, 2 pitch, 3 log10, 4 reciprocal,
// 5 cube_root, 6 pitch_relative, 7 log, 8 damp_coefficient_60. Every
// conversion goes through the linear value, on the engine's vector kernels,
// so it is built once per instruction-set level.

#include <cstdint>

namespace engine {
class AudioBuffer;
}

namespace tmo::core {

enum NumericDomain : uint32_t {
    linearDomain = 0,
    decibelDomain = 1,
    pitchDomain = 2,
    log10Domain = 3,
    reciprocalDomain = 4,
    cubeRootDomain = 5,
    pitchRelativeDomain = 6,
    logDomain = 7,
    dampCoefficient60Domain = 8,
};

// Converts `frames` frames of `source` from one domain to another into
// `destination` (the same buffer for an in-place conversion). `rate` (the
// sample rate) is used by the damping domain only. A domain above 8 converts
// nothing in its step. Float and double buffers of 1, 2, 4 or 8 channels,
// compressed or not; both buffers must share channels and sample size.
// Audio thread; real-time.
void convertValueDomain(uint32_t sourceDomain, uint32_t destinationDomain, engine::AudioBuffer& destination,
                        const engine::AudioBuffer& source, uint32_t frames, float rate) noexcept;

} // namespace tmo::core
