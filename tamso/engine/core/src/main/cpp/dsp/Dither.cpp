/*
 * Adds two independent uniform draws within plus or minus amplitude to each sample, giving
 * triangular noise of up to twice that, from generators seeded anew on each call.
 */
#include "engine/dsp/Dither.h"

#include <cmath>
#include <limits>
#include <random>

namespace engine {

void addTpdfDither(float* samples, float amplitude, std::int32_t count) noexcept {
    if (count <= 0)
        return;
    std::random_device source;
    std::mt19937 first(source());
    std::mt19937 second(source());
    // The distribution excludes its upper bound, so the next float up lets amplitude itself occur.
    const double upper = std::nextafter(amplitude, std::numeric_limits<float>::max());
    std::uniform_real_distribution<double> uniform(-double(amplitude), upper);
    for (std::int32_t i = 0; i < count; ++i) {
        const double d1 = uniform(first);
        const double d2 = uniform(second);
        samples[i] = float(double(samples[i]) + (d1 + d2));
    }
}

} // namespace engine
