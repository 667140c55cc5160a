#pragma once

// MOLVANA: the engine's own time-domain stretcher (warp modes stretch and
// stretch_subbands). It plays the sample as overlapping grains: each grain
// starts where the tempo-synced source position stands, moved back by up to
// 30 ms so that its waveform continues the running grain, and crossfades with
// it over a raised-cosine fade. Grains at onsets are lengthened and timed so
// that the transient arrives when their fade-in ends. In the subband mode the
// source is split into four bands and each band is aligned on its own.
//
// Built and set up by the engine's restart task, then called once per block
// by its process task (background threads, one at a time). Everything the
// audio path needs is allocated by the constructor; process allocates nothing.

#include <cstdint>

#include "dsp/RealFft.h"
#include "engine/dsp/FftFilterBank.h"
#include "engine/dsp/QuadratureOscillator.h"
#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

// The source ring and, for the subband mode, four band rings per channel
// computed in blocks of 7168 frames by FFT convolution; band frame n is
// time-aligned with source frame n and the four bands add up to the source.
class SubbandTimeStretchReader : public BufferingTimeStretchReader<65536> {
public:
    static constexpr uint32_t RING = 65536;
    static constexpr uint32_t BANDS = 4;
    static constexpr uint32_t HOP = 7168;

    // Designs the band kernels for `sampleRate`. Throws std::bad_alloc.
    explicit SubbandTimeStretchReader(int32_t sampleRate);

    // Computes the next HOP frames of every band ring; a channel whose source
    // cannot be read gets a silent block.
    void fillBands(TimeStretchReader* reader);
    // Copies `count` frames of `channel` from `first` on (frames before 0 as
    // 0), from band `band` or from the source; a source underrun gives zeros.
    void copyRange(TimeStretchReader* reader, bool bandMode, uint32_t band, int64_t first, int32_t count,
                   uint32_t channel, float* destination);

    const float* bandRing(uint32_t channel, uint32_t band) const noexcept { return bands[channel][band]; }
    int64_t getBandFramesProduced() const noexcept { return bandFramesProduced; }

private:
    engine::FftFilterBank bank;
    int64_t bandFramesProduced = 0;
    float bands[2][BANDS][RING] = {};
};

class MOLVANA;

// One of the worker's two alternating grains.
struct MolvanaGrain {
    int32_t fade = 0;      // 0 .. F
    int32_t remaining = 0; // output frames before the fade-out; negative during it
    int32_t bandCount = 1; // 1 or 4
    int32_t channelCount = 0;
    bool active = false; // false: the grain only counts down (gated to onsets)
    int32_t bandOffset[4] = {};
    int64_t position = 0; // 32.32 source frames
    int64_t step = 0;     // 32.32 per output frame
    bool inUse = false;
    int64_t stopPosition = NO_STOP;
    bool twoPoint = false; // read rate above 1.2: two sub-samples through the half-band filter
    engine::AllpassPairFilter antiAlias;

    static constexpr int64_t NO_STOP = (int64_t(1) << 62) - 1;

    // Renders `frames` frames into (or, with `add`, onto) the two buffers.
    void render(TimeStretchReader* reader, MOLVANA& worker, float* left, float* right, int32_t frames, bool add);
};

class MOLVANA final : public TimeStretchWorker {
public:
    // Throws std::bad_alloc.
    MOLVANA(int32_t channelCount, int32_t sampleRate, int32_t engineRate, bool subbands, int32_t preserveTransients,
            bool onsetSegmentsOnly, int32_t grainSize);

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    int32_t getFadeFrames() const noexcept { return fadeFrames; }
    int32_t getDecimationShift() const noexcept { return decimationShift; }
    int32_t getSearchRange(uint32_t band) const noexcept { return searchRange[band]; }
    const MolvanaGrain& getGrain(uint32_t slot) const noexcept { return grains[slot]; }
    int32_t getCurrentGrain() const noexcept { return currentGrain; }
    int32_t getFramesToNextGrain() const noexcept { return framesToNextGrain; }
    int64_t getSourcePosition() const noexcept { return sourcePosition; }

    // The offset the alignment search gives band `band` of a grain starting
    // at source frame `start` after the running grain `old` (exposed for the
    // search's own checks).
    int32_t alignBand(TimeStretchReader* reader, const MolvanaGrain& old, uint32_t band, int64_t start);

    // The index of the best of `candidates` offsets of a `window`-point
    // comparison of `fresh` against `old`: the first with the lowest error,
    // stopping at the first error below `threshold`.
    static int32_t bestCandidate(const float* fresh, const float* old, int32_t candidates, int32_t window,
                                 float threshold) noexcept;

private:
    friend struct MolvanaGrain;

    void startGrain(TimeStretchReader* reader, int64_t pitchStep, double pitch);
    void scheduleOnset(TimeStretchReader* reader, uint32_t frames, int64_t speed, double pitch);

    MolvanaGrain grains[2];
    int64_t sourcePosition = 0;
    int64_t lastOnsetStart = 0;
    int32_t framesToNextGrain = 0;
    bool onsetPending = true;
    int32_t onsetDrift = 0;
    bool firstGrain = false;
    int32_t decimationShift = 2;
    int32_t fadeFrames = 0;
    int32_t searchRange[4] = {};
    int32_t currentGrain = 0;
    int32_t pendingGrainStart = -1;
    alignas(32) float newAnalysis[1024] = {};
    alignas(32) float oldAnalysis[1024] = {};
    int64_t nextOnset = TimeStretchReader::NO_BOUNDARY;
    const bool subbands;
    const int32_t preserveTransients;
    const bool onsetSegmentsOnly;
    const int32_t grainSize;
    const float* fadeCurve = nullptr;
    SubbandTimeStretchReader source;
};

} // namespace tmo::core
