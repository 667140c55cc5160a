#include "dsp/HighQualityRealtimeResampler.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace dsp {

HighQualitySettings highQualitySettings(int qualityCode) noexcept
{
    // The narrow figures are single-precision constants widened, as the settings were always given.
    switch (qualityCode) {
    case 5: return {double(0.8f), double(180.15f)};
    case 10: return {2.0, double(109.56f)};
    case 20: return {4.0, 100.0};
    case 250: return {16.0, 60.0};
    default: return {8.0, 90.0};
    }
}

template <int Channels>
HighQualityRealtimeResampler<Channels>::HighQualityRealtimeResampler(std::uint32_t inputRate,
                                                                     std::uint32_t outputRate,
                                                                     std::size_t maxInputFrames, int qualityCode)
    : maxInputFrames_(maxInputFrames), inputRate_(inputRate), outputRate_(outputRate)
{
    if (inputRate == 0 || outputRate == 0)
        throw std::invalid_argument("high-quality resampler: sample rates must be above 0 Hz");
    if (maxInputFrames == 0 || maxInputFrames > std::size_t(1) << 30)
        throw std::invalid_argument("high-quality resampler: the maximal block must hold 1 to 2^30 frames");
    const HighQualitySettings settings = highQualitySettings(qualityCode);
    for (int c = 0; c < Channels; ++c) {
        auto kit = std::make_unique<SincResamplerKit>(double(inputRate), double(outputRate), int(maxInputFrames),
                                                      settings.bandPercent, settings.attenuationDb);
        // The latency as the feeding side sees it: zeros that must follow a first one before any output.
        kit->clear();
        double zero = 0.0;
        double* out = nullptr;
        std::size_t count = 0;
        for (int delivered = kit->process(&zero, 1, out); delivered == 0; delivered = kit->process(&zero, 1, out))
            ++count;
        kit->clear();
        latency_ = count;
        kits_[std::size_t(c)] = std::move(kit);
        conversion_[std::size_t(c)] = AlignedBuffer<double>(maxInputFrames);
    }
    const std::uint64_t g = std::gcd(std::uint64_t(inputRate), std::uint64_t(outputRate));
    ratioNumerator_ = outputRate / g;
    ratioDenominator_ = inputRate / g;
    reset();
}

template <int Channels>
std::size_t HighQualityRealtimeResampler<Channels>::process(const float* input, float* output,
                                                            std::size_t inputFrames)
{
    const unsigned __int128 total = (unsigned __int128)remainder_ + (unsigned __int128)inputFrames * ratioNumerator_;
    const std::size_t due = std::size_t(total / ratioDenominator_);
    remainder_ = std::uint64_t(total % ratioDenominator_);
    for (int c = 0; c < Channels; ++c) {
        double* conversion = conversion_[std::size_t(c)].data();
        for (std::size_t f = 0; f < inputFrames; ++f)
            conversion[f] = double(input[f * Channels + std::size_t(c)]);
        double* delivered = nullptr;
        const std::size_t count = std::size_t(kits_[std::size_t(c)]->process(conversion, int(inputFrames), delivered));
        // Frames the kit still holds back while its filters fill go out as zeros ahead of its output.
        const std::size_t head = due - std::min(count, due);
        float* o = output + std::size_t(c);
        for (std::size_t f = 0; f < head; ++f)
            o[f * Channels] = 0.0f;
        for (std::size_t f = head; f < due; ++f)
            o[f * Channels] = float(delivered[f - head]);
    }
    return due;
}

template <int Channels>
void HighQualityRealtimeResampler<Channels>::reset()
{
    for (auto& buffer : conversion_)
        std::fill(buffer.begin(), buffer.end(), 0.0);
}

template class HighQualityRealtimeResampler<1>;
template class HighQualityRealtimeResampler<2>;
template class HighQualityRealtimeResampler<4>;
template class HighQualityRealtimeResampler<8>;

}  // namespace dsp
