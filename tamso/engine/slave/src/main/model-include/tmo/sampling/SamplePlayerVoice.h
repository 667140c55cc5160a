#pragma once

// SamplePlayerVoice: one voice of a sample player, playing one zone's
// sample. The voice is itself the range loader through which the media
// manager keeps the next second of its sample in memory.
//
// Positions, steps, loop points and lengths are signed 32.32 fixed-point
// frames of the sample file. Fades are measured in sample frames travelled,
// so a voice standing still neither fades in nor out.
//
// Rendering goes through one of 48 kernels: three families (repitch,
// granular, pitch-synchronous) times the 16 combinations of four flags
// (oversampled x4, position-driven, accumulate, stereo), each a template
// instance so that the per-frame loop tests no flag.
//
// Threads: the audio thread of the processor that owns the voice; nothing is
// locked, nothing is allocated, except the loader's range requests to the
// media thread.

#include <cstdint>
#include <random>

#include "engine/dsp/SampleInterpolator.h"
#include "engine/media/MediaManager.h"

namespace tmo::core {
class SingleSampleResourceData;
}

namespace tmo::common_atoms {

enum SamplePlaybackMode : std::uint32_t {
    Repitch = 0,
    Granular = 1,
    PitchSynchronous = 2,
};

// The kernel key's bits.
enum SampleKernelFlag : std::uint32_t {
    kOversampled4x = 1,
    kPositionDriven = 2,
    kAccumulate = 4,
    kStereo = 8,
};

struct SamplePlayHead {
    std::int64_t position = 0;
    std::int64_t previousPosition = 0;
    std::uint8_t backwards = 0;
    float rate = 0.0f;
    float gain = 0.0f;
};

// One head's window of source frames, for one kernel call.
using SampleFetchCache = engine::InterpolationCache;

// A control signal as the kernels read it: the value of control frame j is
// samples[j x stride] (stride 0: one value for the block). No samples: 0.
struct SampleSignal {
    const float* samples = nullptr;
    std::uint32_t stride = 0;

    float at(std::uint32_t element) const noexcept { return samples != nullptr ? samples[element] : 0.0f; }
};

// The signal inputs of a kernel call. With kPositionDriven, speedOrPosition
// is the play position 0..1 over the sample region.
struct SampleKernelInputs {
    SampleSignal pitchOffset;
    SampleSignal keyPitch;
    SampleSignal speedOrPosition;
    SampleSignal grainSize;
    SampleSignal grainFactor;
    SampleSignal grainJitter;
};

// What a trigger gives a starting voice.
struct SampleZoneStart {
    int key = 0;
    float gain = 1.0f;
    std::uint32_t mode = Repitch;
    std::int32_t oneShot = 0;
    double speed = 1.0;
    double startOffset = 0.0;
    double loopStartOffset = 0.0;
    double loopLengthScale = 1.0;
    double fadeInTime = 0.0;
    double fadeOutTime = 0.0;
    bool positionDriven = false;
};

class SamplePlayerVoice : public engine::SampleDataRangeLoader {
public:
    using Kernel = void (*)(SamplePlayerVoice& voice, engine::MedaItem* const* sample, std::uint32_t firstFrame,
                            std::uint32_t endFrame, float* out, float* positionOut, const SampleKernelInputs& in);

    SamplePlayerVoice();
    ~SamplePlayerVoice() override;

    // The kernel of a family and key; null for a mode without kernels.
    static Kernel kernelFor(std::uint32_t mode, std::uint32_t key) noexcept;

    // Starts the zone `sample` at the engine rate. A missing or unopened file
    // leaves the voice silent for this trigger.
    void startZone(tmo::core::SingleSampleResourceData* sample, const SampleZoneStart& trigger, double engineRate);
    // Re-reads the sample's settings and the block's offsets; skipped for a
    // voice never started.
    void refreshRegion(bool positionDriven, double startOffset, double loopStartOffset, double loopLengthScale);
    // Renders control frames [firstFrame, endFrame) into `out` (stored, or
    // added with accumulate); true when the voice sounded.
    bool render(bool positionDriven, std::uint32_t firstFrame, std::uint32_t endFrame, float* out, float* positionOut,
                const SampleKernelInputs& in, bool accumulate);
    // Drops the sample, its block ranges and the resource.
    void release();

    // The fetch of one head: the windowed-sinc value of channel 0 at the
    // head's position for the step magnitude m (32.32).
    static float headValue(const SamplePlayHead& head, const engine::SampleBlocks* blocks, std::uint64_t m,
                           SampleFetchCache& cache) noexcept;
    // The repitch family's mono output frame: the current head, blended with
    // the other while a loop crossfade runs, times the amplitude, into both
    // channels.
    void writeMonoFrame(float* frame, const engine::SampleBlocks* blocks, std::uint64_t m,
                        SampleFetchCache* caches) const noexcept;
    void addMonoFrame(float* frame, const engine::SampleBlocks* blocks, std::uint64_t m,
                      SampleFetchCache* caches) const noexcept;
    float monoFrame(const engine::SampleBlocks* blocks, std::uint64_t m, SampleFetchCache* caches) const noexcept;

    bool shouldWrapHead(std::uint32_t head, bool negative) noexcept;
    void wrapHead(std::int64_t step) noexcept;
    void constrainReportedPosition(std::int64_t increment) noexcept;

    template <std::uint32_t kKey>
    static void renderRepitch(SamplePlayerVoice& voice, engine::MedaItem* const* sample, std::uint32_t firstFrame,
                              std::uint32_t endFrame, float* out, float* positionOut, const SampleKernelInputs& in);
    template <std::uint32_t kKey>
    static void renderGranular(SamplePlayerVoice& voice, engine::MedaItem* const* sample, std::uint32_t firstFrame,
                               std::uint32_t endFrame, float* out, float* positionOut, const SampleKernelInputs& in);
    template <std::uint32_t kKey>
    static void renderPitchSynchronous(SamplePlayerVoice& voice, engine::MedaItem* const* sample,
                                       std::uint32_t firstFrame, std::uint32_t endFrame, float* out,
                                       float* positionOut, const SampleKernelInputs& in);

    std::int64_t baseIncrement = 0;
    tmo::core::SingleSampleResourceData* resource = nullptr;
    SamplePlayHead heads[4];
    std::uint32_t currentHead = 0;
    std::int64_t start = 0;
    std::int64_t reverseStart = 0;
    std::int64_t stopPoint = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    std::int64_t crossfadeLength = 0;
    std::int32_t loopMode = 0;
    std::uint8_t reverse = 0;
    std::uint8_t loopEntered = 0;
    float sampleRate = 0.0f;
    double sampleRate64 = 0.0;
    std::uint32_t mode = Repitch;
    std::int32_t oneShot = 0;
    std::int64_t reportedPosition = 0;
    std::int64_t readIncrement = 0;
    double speed = 0.0;
    float lastPitch = 0.0f;
    double cachedPitchRatio = 1.0;
    std::int32_t sampleRateFrames = 0;
    std::int64_t frameCount = 0;
    std::uint32_t channels = 0;
    std::int32_t noteKey = 0;
    float processingRate = 0.0f;
    float rateRatio = 0.0f;
    double rateRatio64 = 0.0;
    float pitchSemitones = 0.0f;
    float keytrack = 0.0f;
    float amplitude = 1.0f;
    float fadeOutRate = 0.0f;
    float crossfadeRemaining = 0.0f;
    float grainPhaseIncrement = 0.0f;
    float fadeInTarget = 0.0f;
    float fadeInRate = 0.0f;
    float crossfadeRate = 0.0f;
    std::uint8_t fadingIn = 0;
    std::uint8_t releasing = 0;
    std::uint8_t passDirection = 0;
    std::uint8_t oversampled = 0;
    float fadeOutTime = 0.0f;
    // The pitch-synchronous grid spacing of the last pair; kept when the
    // grain factor is 0, where the spacing would be 0/0.
    float gridSpacing = 0.0f;
    std::mt19937 generator;

    // Fade and release step for `travelled` source frames.
    void envelope(double travelled) noexcept;
    void refreshPitch(float e, bool doublePrecision) noexcept;

private:
    void computeRegion(bool positionDriven, double startOffset, double loopStartOffset, double loopLengthScale,
                       bool withLoop);
    void dropResource() noexcept;
    void detachSample();
};

} // namespace tmo::common_atoms
