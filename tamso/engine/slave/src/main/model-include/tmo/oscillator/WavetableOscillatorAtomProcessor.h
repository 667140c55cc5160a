#pragma once

// The wavetable oscillator atom's processor: a band-limited stereo
// oscillator over a PlaybackWavetableData, with table-position scanning,
// pitch and phase modulation, a frequency ratio, a linear offset in Hz,
// phase resets and 1 to 16 unison voices.
//
// Ports by index, their types from the atom's port description:
//   0 position, 1 pitch modulation, 2 phase modulation (audio, two channels),
//   3 ratio numerator, 4 ratio denominator (integer values), 5 pitch (audio,
//   semitones from middle C), 6 mirror offset (bool value), 7 frequency
//   offset in Hz (audio), 8 reset (audio, two channels, above 0.5 resets),
//   9 voice count (integer value), 10 detune, 11 width (audio); outport 0 is
//   stereo audio. A compressed input is read as its one frame, a mono input
//   as both channels; a value inport as its last event.
//
// Life cycle: built on the model thread (settings and playback data copied
// from the atom); run on the audio thread, where messages 0 (playback data),
// 2 (unison model), 3 (no table interpolation), 4 (phase mode) and 5 (phase
// spread) change it between blocks. Without playback data no process
// function is installed and outport 0 stays compressed silence.
//
// Per block one of three paths runs: the single voice, or for 2 to 16 voices
// the unison kernel, its voice increments computed once per block or (with
// per-frame pitch inputs) every 32 frames and at resets. Audio thread: no
// allocation, no lock; the playback data is only read, and a replaced one may
// be freed here when this was its last holder.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "tmo/oscillator/ClassicOscillator.h"
#include "tmo/oscillator/WavetableData.h"

namespace engine {
class Arguments;
class AudioBuffer;
struct Context;
}

namespace tmo::common_atoms {

// What the processor copies from its atom when it is built.
struct WavetableOscillatorSettings {
    bool moduleOversampling = false;
    std::int32_t unisonModel = 0; // "flat" 0, "pyramid" 1, "prime" 2
    bool disableIndexInterpolation = false;
    std::int32_t phaseMode = 1;
    bool enableUnisonPhaseSpread = false;
    base::core::SmartPtr<core::PlaybackWavetableData> playbackData;
};

class WavetableOscillatorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int kMaxVoices = 16;
    // Frames between two computations of the increments when pitch inputs
    // change within the block.
    static constexpr std::uint32_t kControlInterval = 32;

    // Model thread: ports from `layout`, settings and data from its atom (a
    // WavetableOscillatorAtom; none gives the defaults). Throws BadAllocation.
    WavetableOscillatorAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    // Model thread: ports from `layout`, the given settings.
    WavetableOscillatorAtomProcessor(const engine::PortLayout* layout, WavetableOscillatorSettings settings);
    ~WavetableOscillatorAtomProcessor() override;

    // Audio thread. See the class comment; other ids are ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // Active, with fresh random voice phases.
    void activate() override;
    // `process` with playback data and a stereo outport 0; else outport 0
    // made compressed silence and the empty record.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const engine::Context* context);

    // Rebuilds the per-voice tables for N voices and `model` (2 .. 16 voices).
    // A model outside 0 .. 2 stops the process ("Unreachable").
    template <int N>
    void updateUnisonLayout(std::int32_t model);
    // New random start phases (16 draws of a generator seeded from this
    // processor's own 15-bit one).
    void randomizeVoicePhases() noexcept;

    bool moduleOversampling = false;
    base::core::SmartPtr<core::PlaybackWavetableData> playbackData;
    std::int32_t unisonModel = 0;
    bool disableIndexInterpolation = true;
    std::int32_t phaseMode = 1;
    bool enableUnisonPhaseSpread = false;
    alignas(32) float voicePhases[kMaxVoices] = {};
    alignas(32) float previousReadPhases[kMaxVoices] = {};
    std::int32_t layoutUnisonModel = 0;
    std::int32_t layoutVoiceCount = -1;
    alignas(32) float voiceGains[kMaxVoices][2] = {};
    alignas(32) float voiceDetuneFactors[kMaxVoices] = {};
    alignas(32) float voicePanAngles[kMaxVoices] = {};

    // The inputs of one block, as the paths read them.
    struct Signal {
        const float* samples = nullptr; // null: 0 everywhere
        std::uint32_t stride = 0;       // floats per frame; 0 while compressed
        std::uint32_t right = 0;        // offset of the second channel (0 for mono)
        std::uint32_t lastFrame = 0;
        bool perFrame() const noexcept { return stride != 0; }
        float left(std::uint32_t frame) const noexcept;
        float rightAt(std::uint32_t frame) const noexcept;
    };
    struct Inputs {
        Signal position, pitchModulation, phaseModulation, pitch, frequencyOffset, reset, detune, width;
        bool mirrorOffset = false;
        std::int32_t voiceCount = 1;
        double trackingFactor = 1.0; // k
        double ratioOctaves = 0.0;   // r
    };

private:
    void construct(const engine::PortLayout* layout, WavetableOscillatorSettings settings);
    Inputs readInputs() const noexcept;
    void silenceOutput() noexcept;
    template <bool PerFrame>
    void processSingleVoice(const Inputs& in, std::uint32_t frames, std::uint32_t shift, float dt, float* out) noexcept;
    template <int N, bool ControlRate>
    void processUnison(const Inputs& in, std::uint32_t frames, std::uint32_t shift, double dt, float* out) noexcept;
    template <bool ControlRate>
    void dispatchUnison(const Inputs& in, std::uint32_t frames, std::uint32_t shift, double dt, float* out) noexcept;

    RandomFifteenBits seedSource;
};

} // namespace tmo::common_atoms
