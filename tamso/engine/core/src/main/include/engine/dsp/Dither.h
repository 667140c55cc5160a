#pragma once
// engine::addTpdfDither — triangular-probability dither for samples about to be reduced to an integer format.

#include <cstdint>

namespace engine {

// Adds to each of `count` samples the sum of two independent uniform values from [-amplitude, amplitude]
// (the upper bound the float just above amplitude), a triangular distribution over [-2a, 2a]. Two fresh
// Mersenne Twister generators, each seeded from the platform's non-deterministic source, serve the call; no
// state survives it, so two calls never repeat the same noise. Nothing happens for count <= 0.
// Block processing thread (the output sinks); allocates nothing and takes no lock, but seeds 2 x 624 words
// per call: call it once per block, not per sample.
void addTpdfDither(float* samples, float amplitude, std::int32_t count) noexcept;

} // namespace engine
