#pragma once

// MK2TimeStretchWorker (warp mode stretch_subbands_24): splits the source
// into 24 bands and, in each, separates a slowly varying envelope (two
// moving averages of the band's magnitude with its slope) from a flattened
// carrier. The envelope is read on the stretched time line; the carrier at
// the pitch step, and whenever it drifts too far from the time line it jumps
// back to a well-matching point with a raised-cosine crossfade, starting
// only at a rising zero crossing of the band. With onset handling on, every
// band restarts its carrier at each onset. The output is the sum over the
// bands of carrier times envelope.
//
// Two instantiations: C = 2 for stereo samples, C = 1 for every other one.
// All rings (about 43 MiB for stereo) are allocated when the worker is
// built; process allocates nothing. Background task thread, one at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/Delay.h"
#include "engine/dsp/FftFilterBank.h"
#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

// The band analysis: band rings by FFT convolution, then per band the
// envelope and the flattened carrier, a hop of 4096 frames at a time.
template <int BANDS, int C>
class SubbandEnvelopeFollowingTimeStretchReader : public BufferingTimeStretchReader<65536> {
public:
    static constexpr uint32_t RING = 65536;
    static constexpr uint32_t MASK = RING - 1;
    static constexpr int32_t HOP = 4096;
    static constexpr int32_t LONGEST_WINDOW = 16384;

    // `windows` and `slopeScales` per band. Throws std::bad_alloc.
    SubbandEnvelopeFollowingTimeStretchReader(float sampleRate, const int32_t* windows, const float* slopeScales);

    // Analyses the next HOP frames; an underrun makes the hop's block silent.
    void analyzeHop(TimeStretchReader* reader);

    int64_t produced() const noexcept { return analysed; }
    float envelope(int64_t frame, int32_t band, int32_t channel) const noexcept
    {
        return envelopes[(std::size_t(uint64_t(frame) & MASK) * BANDS + std::size_t(band)) * C + std::size_t(channel)];
    }
    float carrier(int64_t frame, int32_t band, int32_t channel) const noexcept
    {
        return carriers[(std::size_t(uint64_t(frame) & MASK) * BANDS + std::size_t(band)) * C + std::size_t(channel)];
    }
    // The signal whose rising zero crossings may start a jump.
    float crossing(int64_t frame, int32_t band) const noexcept
    {
        if constexpr (C == 2) {
            return crossings[std::size_t(uint64_t(frame) & MASK) * BANDS + std::size_t(band)];
        } else {
            return carrier(frame, band, 0);
        }
    }

private:
    engine::FftFilterBank bank;
    int64_t analysed = 0;
    int32_t window[BANDS];
    float inverseWindow[BANDS];
    float slopeScale[BANDS];
    std::vector<float> bandRings;  // [C][BANDS][RING]
    std::vector<float> envelopes;  // [RING][BANDS][C]
    std::vector<float> carriers;   // [RING][BANDS][C]
    std::vector<float> crossings;  // [RING][BANDS], stereo only
    float previous[C][BANDS] = {};
    float sum1[C][BANDS] = {};
    float sum2[C][BANDS] = {};
    std::unique_ptr<engine::SampleDelay> average1[C][BANDS];
    std::unique_ptr<engine::SampleDelay> average2[C][BANDS];
};

template <int BANDS, int C>
class MK2TimeStretchWorker final : public TimeStretchWorker {
public:
    // `onsetMode` 0 turns onset handling off, 2 also allows shorter windows;
    // `option` scales the drift limits. Reads the window factor and the
    // crossfade minimum of the tuning now. Throws std::bad_alloc.
    MK2TimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, int32_t onsetMode, int32_t option);

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    int32_t getWindow(int32_t band) const noexcept { return window[band]; }
    int32_t getFadeLength(int32_t band) const noexcept { return fadeLength[band]; }
    float getSlopeScale(int32_t band) const noexcept { return slopeScale[band]; }
    // The drift limit of `band` for `option`, 32.32 frames.
    static int64_t driftLimit(int32_t sampleRate, int32_t option, int32_t band) noexcept;
    int64_t getCarrierPosition(int32_t band) const noexcept { return carrierPosition[band]; }
    int64_t getTime() const noexcept { return time; }

    // The band centre frequencies; the first 23 are the crossovers.
    static const float BAND_HZ[24];

private:
    struct Channels {
        float v[C];
    };
    Channels readCarrier(TimeStretchReader* reader, int32_t band, int64_t position);
    void tryJump(TimeStretchReader* reader, int32_t band);
    void analyseUntil(TimeStretchReader* reader, int64_t frames)
    {
        while (analysis.produced() < frames) {
            analysis.analyzeHop(reader);
        }
    }

    int32_t window[BANDS];
    int32_t windowMax = 0;
    float slopeScale[BANDS];
    int32_t fadeLength[BANDS];
    const int32_t onsetMode;
    const int32_t option;
    int64_t time = 0;
    int64_t nextOnset = TimeStretchReader::NO_BOUNDARY;
    int64_t carrierPosition[BANDS] = {};
    int64_t fadePosition[BANDS] = {};
    int32_t fadeRemaining[BANDS] = {};
    int32_t fadeTotal[BANDS] = {};
    std::unique_ptr<SubbandEnvelopeFollowingTimeStretchReader<BANDS, C>> analysisOwner;
    SubbandEnvelopeFollowingTimeStretchReader<BANDS, C>& analysis;
};

extern template class MK2TimeStretchWorker<24, 2>;
extern template class MK2TimeStretchWorker<24, 1>;

} // namespace tmo::core
