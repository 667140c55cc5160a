/*
 * Fades one or two channels in or out along the curve 3p² - 2p³, where the position p moves by
 * increment before each frame and persists between blocks.
 */
#include "engine/dsp/GainFade.h"

#include <algorithm>

namespace engine {

namespace {

template <std::uint32_t C>
void fade(GainFade& state, const float* input, std::uint32_t stride, float* output, std::uint32_t frames) noexcept {
    float position = state.position;
    const float increment = state.increment;
    for (std::uint32_t f = 0; f < frames; ++f) {
        position = std::clamp(position + increment, 0.0f, 1.0f);
        // The curve starts and ends flat: p = 0.25 gives 0.15625 and p = 0.5 gives 0.5.
        const float gain = position * position * (3.0f - 2.0f * position);
        const float* frame = input + std::size_t(f) * stride;
        for (std::uint32_t c = 0; c < C; ++c)
            output[std::size_t(f) * C + c] = gain * frame[c];
    }
    state.position = position;
}

} // namespace

bool GainFade::process(const float* input, std::uint32_t inputStride, float* output, std::uint32_t frames,
                       std::uint32_t channels) noexcept {
    if (channels == 1)
        fade<1>(*this, input, inputStride, output, frames);
    else if (channels == 2)
        fade<2>(*this, input, inputStride, output, frames);
    // Clamping makes the end positions exact, so equality is enough. Zeroing the increment makes
    // the end be reported only once.
    if ((position == 0.0f && increment < 0.0f) || (position == 1.0f && increment > 0.0f)) {
        increment = 0.0f;
        return true;
    }
    return false;
}

} // namespace engine
