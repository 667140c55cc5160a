/*
 * Hands out shared, constant descriptors for the oversampling types and works out the rate a type
 * processes at. Each valid type maps to one array entry, so its descriptor keeps the same address.
 */
#include "engine/core/Oversampling.h"

#include <stdexcept>

namespace engine {

namespace {
constexpr Oversampling kShared[kOversamplingTypeCount] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}};
}

const Oversampling* getOversampling(std::uint32_t type) noexcept {
    return type < kOversamplingTypeCount ? &kShared[type] : nullptr;
}

const Oversampling* getOversamplingOneX() noexcept { return &kShared[0]; }

std::uint32_t getOversampledSampleRate(std::uint32_t rate, const Oversampling* oversampling) {
    switch (oversampling->type) {
    case 0: return rate;
    case 1: return rate * 2;
    case 2: return rate * 4;
    case 3: return rate * 8;
    case 4: return rate * 16;
    // These types choose an absolute rate within the input's family: type 6 gives 88200 for 44100,
    // and 96000 for both 48000 and 96000.
    case 5: case 6: case 7: case 8: {
        std::uint32_t factor = 1u << (oversampling->type - 5);
        if (rate % 44100 == 0)
            return 44100 * factor;
        if (rate % 48000 == 0)
            return 48000 * factor;
        throw std::runtime_error("wrong sample rate");
    }
    default: return rate * 2;
    }
}

} // namespace engine
