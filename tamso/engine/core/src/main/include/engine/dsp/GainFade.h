#pragma once
// engine::GainFade — a smoothstep gain fade between silence and full level for mono or stereo audio (the mute
// processor owns one). The owner keeps its own target and starts a fade by setting `increment`; the fade stops
// by itself at either end.

#include <cstdint>

namespace engine {

struct GainFade {
    float increment = 0.0f; // position change per frame: > 0 fades in, < 0 fades out, 0 = no fade running
    float position = 0.0f;  // 0 (silent) ... 1 (full level)

    // Per frame: position = clamp(position + increment, 0, 1), gain = position^2 (3 - 2 position), every sample
    // of the frame times the gain. `inputStride` is the distance in floats between input frames (0 repeats the
    // first frame of a compressed input); the output is packed. Only 1 and 2 channels are written. Returns true
    // when the fade reached its end in this call (`increment` is then 0). Audio thread; real-time.
    bool process(const float* input, std::uint32_t inputStride, float* output, std::uint32_t frames,
                 std::uint32_t channels) noexcept;
};

} // namespace engine
