#pragma once
// engine::Oversampling — the processing rate of a processor relative to the engine rate.
//
// The engine side knows nine shared values whose types are the ordinals of the model's oversampling enum
// (0 = 1x, 1..4 = 2x..16x, 5..8 = the 44.1/48 kHz base family x1..x8). Ports, layouts and contexts hold
// pointers to these shared values; the node layer maps its enum onto them with getOversampling. The engine
// core does not see the model schema (the Vamp host links the core without it).

#include <cstdint>

namespace engine {

struct Oversampling {
    std::uint32_t type;
};

inline constexpr std::uint32_t kOversamplingTypeCount = 9;

// The shared value of `type` (0..8); null for any other type. Any thread; the values live for the process.
const Oversampling* getOversampling(std::uint32_t type) noexcept;
// The shared 1x value (type 0), the rate of the engine's own context.
const Oversampling* getOversamplingOneX() noexcept;

// The processing rate of `oversampling` at engine rate `rate`: types 0..4 multiply by 1, 2, 4, 8, 16; types
// 5..8 give the 44,100 or 48,000 family rate x1, x2, x4, x8 (throws std::runtime_error "wrong sample rate"
// when `rate` is a multiple of neither); any other type doubles. Any thread.
std::uint32_t getOversampledSampleRate(std::uint32_t rate, const Oversampling* oversampling);

} // namespace engine
