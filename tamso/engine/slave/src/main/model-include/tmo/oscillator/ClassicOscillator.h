#pragma once

// The classic oscillator's engine: a waveform that morphs from a pulse
// through a sawtooth to a sawtooth at twice the rate, mixed with a square one
// octave lower, hard-synced to an internal master clock, with up to 16
// detuned unison voices.
//
// Band limiting by impulse placement: every corner of the waveform writes a
// 12-tap windowed sinc (positioned to 1/2^20 of a sample from a 256-row
// table) scaled by the jump into a ring; the output is the leaky running sum
// of the ring minus the running sum of the slopes, so impulses become
// band-limited steps and ramps. The output is delayed by 5 samples.
//
// Life cycle: constructed at the processing rate (model thread), then
// `start`, `layOutUnison`, `hardRestart` and `render` on the audio thread;
// none of them allocates, locks or waits.

#include <cstdint>

#include "engine/core/AlignedClass.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::common_atoms {

// Frames per render call at most, and the rings' length with the kernel's overhang.
inline constexpr int kClassicRingFrames = 64;
inline constexpr int kClassicRingLength = kClassicRingFrames + 12;
inline constexpr int kClassicMaxVoices = 16;

// The shared tables, built once before any oscillator exists and read-only afterwards.
struct ClassicOscillatorTables {
    // 257 rows of 12 kernel values then 12 per-row increments (the next row's difference x 2^-16).
    float blitSinc[257][24];
    float pitchRatio[512];        // 2^((i - 256) / 12)
    float pitchRatioInverse[512]; // the reciprocals
};
const ClassicOscillatorTables& classicOscillatorTables() noexcept;

// The frequency ratio of `semitones` and its inverse, interpolated between whole semitones.
float pitchRatio(float semitones) noexcept;
float pitchRatioInverse(float semitones) noexcept;

// The first channel of `buffer` at `frame` (its one frame while compressed);
// 0 for no buffer or samples of another size.
float firstChannelAt(const engine::AudioBuffer* buffer, std::uint32_t frame) noexcept;

// A uniform 15-bit generator of the oscillator's own: the C library's `rand`
// locks, and the start phases are drawn on the audio thread.
class RandomFifteenBits {
public:
    explicit RandomFifteenBits(std::uint32_t seed) noexcept : state(seed) {}
    // 0 .. 32767.
    std::int32_t next() noexcept
    {
        state = state * 1103515245u + 12345u;
        return std::int32_t((state >> 16) & 0x7fffu);
    }

private:
    std::uint32_t state;
};

class oscillator {
public:
    virtual ~oscillator() = default;
    virtual void start(float pitch) = 0;
};

// The ring and per-voice state of band-limited impulse placement.
class oscillator_BLIT : public oscillator, public engine::AlignedClass<64> {
public:
    void start(float) override {}

    float sampleRate = 0.0f;
    float sampleRateInverse = 0.0f;
    float leftState = 0.0f;
    float rightState = 0.0f;
    float leakFloor = 0.0f;
    float cyclesPerSample = 0.0f;
    float samplesPerCycle = 1.0f;
    std::int32_t voiceCount = 1;
    float detune = 0.0f;
    std::int32_t ringPosition = 0;
    float voiceGain = 1.0f;
    float detuneStep = 1.0f;
    float detuneOffset = 0.0f;
    float nextImpulse[kClassicMaxVoices] = {};
    float nextSync[kClassicMaxVoices] = {};
    float panLeft[kClassicMaxVoices] = {};
    float panRight[kClassicMaxVoices] = {};
    std::int32_t segment[kClassicMaxVoices] = {};
    alignas(32) float ringLeft[kClassicRingLength] = {};
    alignas(32) float ringRight[kClassicRingLength] = {};
    alignas(32) float ringSlope[kClassicRingLength] = {};
    float slopeSum = 0.0f;
    float slope[kClassicMaxVoices] = {};
    float level[kClassicMaxVoices] = {};
    float width1[kClassicMaxVoices] = {};
    float width2[kClassicMaxVoices] = {}; // already doubled
    float pitch = 0.0f;
    float leak = 0.0f;
};

// The modulation inputs the corners read: shape, width 1, width 2, sub mix,
// sync. A null input reads as 0.
struct ClassicOscillatorInputs {
    const engine::AudioBuffer* shape = nullptr;
    const engine::AudioBuffer* width1 = nullptr;
    const engine::AudioBuffer* width2 = nullptr;
    const engine::AudioBuffer* subMix = nullptr;
    const engine::AudioBuffer* sync = nullptr;
};

class osc_super final : public oscillator_BLIT {
public:
    // Model thread: at processing rate `rate`, one voice, started at pitch 50.
    osc_super(float rate, std::uint32_t seed) noexcept;

    // Audio thread. Clears rings, integrators and voices, lays out the unison
    // with fresh random phases, and takes the leak from `pitch`.
    void start(float pitch) override;
    // Audio thread. Gains, detunes, pans and random start phases of `voiceCount` voices.
    void layOutUnison() noexcept;
    // Audio thread. Every voice at phase 0 from the next rendered frame on;
    // rings and integrators cleared, the ring position kept.
    void hardRestart() noexcept;
    // Audio thread. `frames` (at most 64) interleaved stereo frames into
    // `out`; the inputs are read from block frame `inputFrame` on.
    void render(float pitch, int frames, float* out, std::uint32_t inputFrame) noexcept;

    ClassicOscillatorInputs inputs;

private:
    void renderChunk(float pitch, int frames, float* out, std::uint32_t inputFrame) noexcept;
    void computeLeak() noexcept;
    float randomStartPhase(float detuneOfVoice) noexcept;
    float detuneOf(int voice) const noexcept;

    RandomFifteenBits random;
};

} // namespace tmo::common_atoms
