#pragma once

// dsp::HighQualityRealtimeResampler — any pair of rates, steep linear-phase
// filtering, for 1, 2, 4 or 8 interleaved channels; one converter kit
// (dsp/SincResamplerKit.h) per channel, all with the same settings.
//
// The quality code picks the kit's transition band and attenuation: 5 → 0.8 %,
// 180.15 dB; 10 → 2 %, 109.56 dB; 20 → 4 %, 100 dB; 250 → 16 %, 60 dB; any
// other → 8 %, 90 dB.
//
// Every process call writes exactly the frames due for its input: after N input
// frames in all, floor(N·out/in) output frames in all. While the kits' filters
// fill, the frames they hold back are written as zeros ahead of their output, so
// from the first call the output is the input delayed by exactly getLatency() +
// getLatencyFraction() input samples. getLatency() is measured at construction:
// the count of zero samples that must follow a first one before a kit gives
// output. A call writes at most getMaxOutputFrames() frames, ceil(maxInputFrames ×
// out/in). reset() keeps the kits' history (the next block continues it).
//
// Construction allocates everything (any thread); process allocates nothing and
// is called by one thread at a time. Input and output must not overlap.

#include "dsp/Resampler.h"
#include "dsp/SincResamplerKit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace dsp {

// Real-time safe. The first `frames` frames of Channels interleaved channels,
// each channel widened into its own array.
template <int Channels>
void deinterleaveWidened(const float* input, std::size_t frames,
                         const std::array<double*, Channels>& channels) noexcept;

// Real-time safe. `frames` interleaved frames narrowed from one array per channel:
// frame f of channel c is zero below heads[c] (at most `frames`) and
// channels[c][f − heads[c]] from there on.
template <int Channels>
void interleaveNarrowed(const std::array<const double*, Channels>& channels,
                        const std::array<std::size_t, Channels>& heads, std::size_t frames, float* output) noexcept;

// The transition band (percent) and attenuation (dB) of a quality code.
struct HighQualitySettings {
    double bandPercent;
    double attenuationDb;
};
HighQualitySettings highQualitySettings(int qualityCode) noexcept;

template <int Channels>
class HighQualityRealtimeResampler : public Resampler {
    static_assert(Channels == 1 || Channels == 2 || Channels == 4 || Channels == 8);

public:
    // Any thread; allocates. Throws std::invalid_argument for a rate of 0 or a
    // maximal block of 0 frames.
    HighQualityRealtimeResampler(std::uint32_t inputRate, std::uint32_t outputRate, std::size_t maxInputFrames,
                                 int qualityCode);

    // Real-time safe; inputFrames at most the maximal block.
    std::size_t process(const float* input, float* output, std::size_t inputFrames) override;
    std::size_t getLatency() const override { return latency_; }
    double getLatencyFraction() const override { return kits_[0]->getLatencyFraction(); }
    std::uint32_t getInputSampleRate() const override { return inputRate_; }
    std::uint32_t getOutputSampleRate() const override { return outputRate_; }
    std::size_t getMaxOutputFrames() const override
    {
        return std::size_t(kits_[0]->getMaxOutputLength(int(maxInputFrames_)));
    }
    void reset() override;

    const SincResamplerKit& kit(int channel) const noexcept { return *kits_[std::size_t(channel)]; }

private:
    std::size_t maxInputFrames_;
    std::uint32_t inputRate_;
    std::uint32_t outputRate_;
    std::size_t latency_ = 0;
    std::array<std::unique_ptr<SincResamplerKit>, Channels> kits_;
    std::uint64_t ratioNumerator_ = 1, ratioDenominator_ = 1; // out/in reduced
    std::uint64_t remainder_ = 0;                              // (frames so far × num) mod den
};

class MonoHQResampler : public HighQualityRealtimeResampler<1> {
public:
    using HighQualityRealtimeResampler<1>::HighQualityRealtimeResampler;
};
class StereoHQResampler : public HighQualityRealtimeResampler<2> {
public:
    using HighQualityRealtimeResampler<2>::HighQualityRealtimeResampler;
};
class QuadHQResampler : public HighQualityRealtimeResampler<4> {
public:
    using HighQualityRealtimeResampler<4>::HighQualityRealtimeResampler;
};
class OctoHQResampler : public HighQualityRealtimeResampler<8> {
public:
    using HighQualityRealtimeResampler<8>::HighQualityRealtimeResampler;
};

extern template class HighQualityRealtimeResampler<1>;
extern template class HighQualityRealtimeResampler<2>;
extern template class HighQualityRealtimeResampler<4>;
extern template class HighQualityRealtimeResampler<8>;

}  // namespace dsp
