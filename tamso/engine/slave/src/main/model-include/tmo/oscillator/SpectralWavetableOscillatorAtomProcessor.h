#pragma once

// The spectral wavetable oscillator atom's processor: a stereo bank of 16 to
// 512 sine partials per channel whose amplitudes (and phases) come from the
// spectra of a wavetable's frames (SpectralWavetableData), blended by a
// per-channel position, split into two banks with their own frequency
// ratios and stereo spread, stretched, phase-modulated and reset by a gate.
//
// Ports by index (the atom's port description): 0 position, 1 pitch (ten
// times the value is octaves above middle C), 2 phase modulation in cycles
// (audio, two channels, per frame); 3 ratio numerator, 4 ratio denominator
// (integer values); 5 transpose in semitones (audio, first sample); 6 mirror
// offset (bool value); 7 frequency offset in Hz (first sample); 8 gate
// (audio, two channels, per frame, high above 0.5); 9 stretch, 10 bank-1
// ratio, 11 bank-0 ratio (first sample); 12 bank-1 and 13 bank-0 ratio-table
// index (integer values); 14 spread (first sample). Outport 0 is stereo.
// Every per-frame input is read at its own frame stride, so a compressed one
// stands for the whole block; an event input without events reads as ratio
// 1/1, no mirror, table index 7.
//
// Time base: a bank sample serves a window of 4 ("Normal"), 2 ("Medium") or
// 1 ("Ultra") output frames. With module oversampling set, and the outport
// holding four frames per context frame, the block is 4F frames at four
// times the context's rate; otherwise F frames at the context's rate. A
// window's phase step is one output-frame period per frame, so pitch holds
// in either case; the first frame of a window carries (window/4) x the bank
// sum, the others 0.
//
// Life cycle: built on the model thread (settings and spectral data from
// the atom, phases cleared, one "NUM ports: " line on standard output); run
// on the audio thread, where node messages 0 (data), 1 (high-quality sine),
// 2 (count), 3 (phase interpolation), 4 (pm index mode), 5 (bank mode) and
// 6 (quality) change it between blocks. Messages 0 and 2 to 6 clear the
// phases; 1 to 4 and 6 choose the kernel again. The chooser installs one of
// 144 instances of renderBank, keyed by count, phase interpolation, pm mode,
// quality and sine, so nothing per sample decides on settings.
//
// Audio thread: no allocation, no lock. The data is only read; a replaced
// one is freed here when this was its last holder.

#include <array>
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "tmo/oscillator/WavetableData.h"

namespace engine {
class Arguments;
struct Context;
}

namespace tmo::common_atoms {

// What the processor copies from its atom when it is built.
struct SpectralOscillatorSettings {
    bool moduleOversampling = false;
    bool highQualitySine = true;
    bool phaseInterpolation = true;
    std::int32_t pmIndexMode = 0;    // Constant 0, PartialScaling 1
    std::int32_t numOscillators = 3; // 16 << ordinal partials
    std::int32_t bankMode = 0;       // Group1 .. Group8, GroupPrime, GroupRand1 .. 4
    std::int32_t qualityMode = 0;    // Normal 0, Medium 1, Ultra 2
    base::core::SmartPtr<core::SpectralWavetableData> spectralData;
};

// The bank weight table of `bankMode` (512 values, 0.0 bank 0, 1.0 bank 1;
// 32-byte aligned): ordinals 1 .. 12 their own, any other Group1's.
const float* spectralBankWeights(std::int32_t bankMode) noexcept;
// The ratio table, 1/8 .. 8; index 7 is 1.
inline constexpr float kSpectralRatios[15] = {1.0f / 8, 1.0f / 7, 1.0f / 6, 1.0f / 5, 1.0f / 4,
                                              1.0f / 3, 1.0f / 2, 1.0f, 2.0f, 3.0f,
                                              4.0f, 5.0f, 6.0f, 7.0f, 8.0f};

class SpectralWavetableOscillatorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int kMaxPartials = 512;
    using Kernel = void (SpectralWavetableOscillatorAtomProcessor::*)(const engine::Context*);

    // Model thread: ports from `layout`, settings and data from its atom (a
    // SpectralWavetableOscillatorAtom; none gives the defaults). Throws
    // BadAllocation.
    SpectralWavetableOscillatorAtomProcessor(const engine::PortLayout* layout,
                                             const engine::ProcessorCreationArgument* argument);
    // Model thread: ports from `layout`, the given settings.
    SpectralWavetableOscillatorAtomProcessor(const engine::PortLayout* layout, SpectralOscillatorSettings settings);
    ~SpectralWavetableOscillatorAtomProcessor() override;

    // Audio thread; never allocates. See the class comment; other ids are
    // ignored.
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    // The renderBank instance of the five keys: count ordinal 0 .. 5 (any
    // other 3), phase interpolation, pm mode 0 (any other PartialScaling),
    // quality 1, 2 (any other Normal), sine.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Zeroes the partials in use (16 << the count, 128 for a count outside
    // 0 .. 5) of both rows. Audio thread.
    void clearPhases() noexcept;

    // The kernel: `Count` the partial-count ordinal, `Quality` 0 Normal, 1
    // Medium, 2 Ultra, `Sine` the sine policy (SpectralBankKernel.h).
    // Audio thread; never allocates.
    template <int Count, bool PhaseInterpolation, bool PartialScaling, int Quality, class Sine>
    void renderBank(const engine::Context* context);
    // The parabola family's instances: renderBank with the fast sine.
    template <int Count, bool PhaseInterpolation, bool PartialScaling, int Quality>
    void processFastSine(const engine::Context* context);

    // The chooser's table: [polynomial 0 / parabola 1][count][phase
    // interpolation][pm mode][quality].
    using KernelTable = std::array<std::array<std::array<std::array<std::array<Kernel, 3>, 2>, 2>, 6>, 2>;
    static const KernelTable kKernels;

    alignas(32) float _phases[2][kMaxPartials] = {};
    bool _moduleOversampling = false;
    base::core::SmartPtr<core::SpectralWavetableData> _spectralData;
    bool _gateWasHigh[2] = {false, false};
    bool _highQualitySine = true;
    bool _phaseInterpolation = true;
    std::int32_t _pmIndexMode = 0;
    std::int32_t _numOscillators = 3;
    std::int32_t _bankMode = 0;
    std::int32_t _qualityMode = 0;
    const float* _bankWeights = nullptr;

private:
    void construct(const engine::PortLayout* layout, SpectralOscillatorSettings settings);
};

} // namespace tmo::common_atoms
