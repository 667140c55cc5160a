#pragma once

// The processors of the FFT and IFFT atoms.
//
// FftAtomProcessor cuts its mono input into frames of N = 2^k samples that
// start N - overlap samples apart, windows each frame (scaled by 1/N),
// transforms it (ordered layout: DC and Nyquist first, then bin k as re, im)
// into the next buffer of its spectrum ring and emits an event at the frame
// after the frame's last sample, naming that buffer. The ring holds enough
// buffers for every frame a block can carry at any overlap up to 0.9, so no
// two events of a block share one; a spectrum stays valid until the ring has
// come round.
//
// IfftAtomProcessor transforms each spectrum back, windows it and adds it
// into its overlap-add ring at the event's frame; each block outputs (and
// clears) its frames of the ring, on every channel of its port. An FFT -> IFFT chain delays by N samples.
//
// Orders outside 5 to 16 (the transform's and the window tables' sizes)
// build no transform: one line on standard error, no events, and silence.
//
// Built on the model thread (throw std::bad_alloc); processMessage and
// process run on the audio thread and allocate nothing but the doubling of a
// full event buffer.

#include <cstdint>
#include <memory>

#include "dsp/AlignedMemory.h"
#include "dsp/RealFft.h"
#include "dsp/RealFftState.h"
#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {
class Arguments;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::common_atoms {

// Orders the atoms can transform.
inline constexpr std::int32_t kMinFftOrder = 5;
inline constexpr std::int32_t kMaxFftOrder = 16;
// The largest overlap a frame may share with the next.
inline constexpr double kMaxFftOverlap = 0.9;

class FftAtomProcessor final : public engine::FixedPortsProcessor<FftAtomProcessor, 1, 1> {
public:
    static constexpr std::uint32_t WINDOW_MESSAGE = 0;  // int32 window type, bool square root
    static constexpr std::uint32_t OVERLAP_MESSAGE = 1; // double, clamped to 0 .. 0.9

    FftAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    // Samples of a frame kept for the next at `overlap` (clamped), below N.
    static std::int32_t overlapSamplesFor(double overlap, std::int32_t n) noexcept;
    // Ring buffers for blocks of `blockFrames` at frame distance `hop`.
    static std::int32_t slotCountFor(std::int32_t blockFrames, std::int32_t hop) noexcept;

    bool hasTransform() const noexcept { return fft != nullptr; }
    std::int32_t getSlotCount() const noexcept { return slotCount; }
    std::int32_t getOverlapSamples() const noexcept { return overlapSamples; }
    const float* getSlot(std::int32_t index) const noexcept { return spectra.data() + std::size_t(index) * n; }

    engine::AudioInport inport;
    engine::EventOutport outport;

private:
    std::int32_t order = 0;
    std::int32_t n = 0;
    double overlap = 0.0;
    std::int32_t overlapSamples = 0;
    float scale = 0.0f;
    const float* window = nullptr;
    std::unique_ptr<dsp::RealFftState> fft;
    std::int32_t slotCount = 0;
    dsp::AlignedBuffer<float> spectra; // slotCount buffers of N values
    std::int32_t nextSlot = 0;
    dsp::AlignedBuffer<float> frame;
    std::int32_t fill = 0;
};

class IfftAtomProcessor final : public engine::FixedPortsProcessor<IfftAtomProcessor, 1, 1> {
public:
    static constexpr std::uint32_t WINDOW_MESSAGE = 0;

    IfftAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void process(const engine::Context* context);

    bool hasTransform() const noexcept { return fft != nullptr; }

    engine::EventInport inport;
    engine::AudioOutport outport;

private:
    std::int32_t order = 0;
    std::int32_t n = 0;
    const float* window = nullptr;
    std::unique_ptr<dsp::RealFft> fft;
    dsp::AlignedBuffer<float> time;
    dsp::AlignedBuffer<float> ring;
    std::int32_t ringPosition = 0;
};

} // namespace tmo::common_atoms
