#include "dsp/HighQualityRealtimeResampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace dsp {

namespace {

// Four frames at a time, every channel's four samples in one vector: the channels
// come apart and go together by transposing blocks of four by four, where one
// channel at a time would touch every frame once per channel, a float at a time.
using Floats4 = float __attribute__((vector_size(16)));

inline Floats4 load4(const float* p) noexcept
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, Floats4 v) noexcept { std::memcpy(p, &v, sizeof v); }

inline void widen4(Floats4 v, double* p) noexcept
{
#if defined(__AVX__)
    _mm256_storeu_pd(p, _mm256_cvtps_pd(__m128(v)));
#else
    _mm_storeu_pd(p, _mm_cvtps_pd(__m128(v)));
    _mm_storeu_pd(p + 2, _mm_cvtps_pd(_mm_movehl_ps(__m128(v), __m128(v))));
#endif
}

// Rounded as a float cast rounds.
inline Floats4 narrow4(const double* p) noexcept
{
#if defined(__AVX__)
    return Floats4(_mm256_cvtpd_ps(_mm256_loadu_pd(p)));
#else
    return Floats4(_mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(p)), _mm_cvtpd_ps(_mm_loadu_pd(p + 2))));
#endif
}

// Four samples of one channel, straight from memory to memory: the load rides in the conversion.
inline void widen4(const float* from, double* p) noexcept
{
#if defined(__AVX__)
    _mm256_storeu_pd(p, _mm256_cvtps_pd(_mm_loadu_ps(from)));
#else
    _mm_storeu_pd(p, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)))));
    _mm_storeu_pd(p + 2, _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + 2)))));
#endif
}

// Rows a, b, c, d become the columns.
inline void transpose4(Floats4& a, Floats4& b, Floats4& c, Floats4& d) noexcept
{
    const Floats4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Floats4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

}  // namespace

template <int Channels>
void deinterleaveWidened(const float* input, std::size_t frames, const std::array<double*, Channels>& channels) noexcept
{
    constexpr std::size_t C = Channels;
    std::size_t f = 0;
    if constexpr (C == 1) {
        // Contiguous already: sixteen samples a round, which the compiler's own loop takes eight at a time
        // with a shuffle each.
        double* const out = channels[0];
        for (; f + 16 <= frames; f += 16)
            for (std::size_t k = 0; k < 16; k += 4)
                widen4(input + f + k, out + f + k);
        for (; f < frames; ++f)
            out[f] = double(input[f]);
        return;
    }
    for (; f + 4 <= frames; f += 4) {
        const float* in = input + C * f;
        if constexpr (C == 2) {
            const Floats4 a = load4(in), b = load4(in + 4);
            widen4(__builtin_shufflevector(a, b, 0, 2, 4, 6), channels[0] + f);
            widen4(__builtin_shufflevector(a, b, 1, 3, 5, 7), channels[1] + f);
        } else {
            for (std::size_t g = 0; g < C; g += 4) {
                Floats4 a = load4(in + g), b = load4(in + C + g), c = load4(in + 2 * C + g), d = load4(in + 3 * C + g);
                transpose4(a, b, c, d);
                widen4(a, channels[g] + f);
                widen4(b, channels[g + 1] + f);
                widen4(c, channels[g + 2] + f);
                widen4(d, channels[g + 3] + f);
            }
        }
    }
    for (; f < frames; ++f)
        for (std::size_t c = 0; c < C; ++c)
            channels[c][f] = double(input[C * f + c]);
}

template <int Channels>
void interleaveNarrowed(const std::array<const double*, Channels>& channels,
                        const std::array<std::size_t, Channels>& heads, std::size_t frames, float* output) noexcept
{
    constexpr std::size_t C = Channels;
    // Every head is at most `frames`.
    const std::size_t head = *std::max_element(heads.begin(), heads.end());
    for (std::size_t f = 0; f < head; ++f)
        for (std::size_t c = 0; c < C; ++c)
            output[C * f + c] = f < heads[c] ? 0.0f : float(channels[c][f - heads[c]]);
    // From the last head on, sample head + i of channel c is from[c][i].
    std::array<const double*, Channels> from;
    for (std::size_t c = 0; c < C; ++c)
        from[c] = channels[c] + (head - heads[c]);
    const std::size_t count = frames - head;
    float* const out0 = output + C * head;
    std::size_t i = 0;
    if constexpr (C == 1) {
        for (; i + 16 <= count; i += 16)
            for (std::size_t k = 0; k < 16; k += 4)
                store4(out0 + i + k, narrow4(from[0] + i + k));
        for (; i < count; ++i)
            out0[i] = float(from[0][i]);
        return;
    }
    for (; i + 4 <= count; i += 4) {
        float* out = out0 + C * i;
        if constexpr (C == 2) {
            const Floats4 a = narrow4(from[0] + i), b = narrow4(from[1] + i);
            store4(out, __builtin_shufflevector(a, b, 0, 4, 1, 5));
            store4(out + 4, __builtin_shufflevector(a, b, 2, 6, 3, 7));
        } else {
            for (std::size_t g = 0; g < C; g += 4) {
                Floats4 a = narrow4(from[g] + i), b = narrow4(from[g + 1] + i), c = narrow4(from[g + 2] + i),
                        d = narrow4(from[g + 3] + i);
                transpose4(a, b, c, d);
                store4(out + g, a);
                store4(out + C + g, b);
                store4(out + 2 * C + g, c);
                store4(out + 3 * C + g, d);
            }
        }
    }
    for (; i < count; ++i)
        for (std::size_t c = 0; c < C; ++c)
            out0[C * i + c] = float(from[c][i]);
}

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
    // The rates are below 2^32 and a block at most 2^30 frames, so the sum stays below 2^64.
    const std::uint64_t total = remainder_ + std::uint64_t(inputFrames) * ratioNumerator_;
    const std::size_t due = std::size_t(total / ratioDenominator_);
    remainder_ = total % ratioDenominator_;
    // Each channel is widened straight into its kit's input slot.
    std::array<double*, Channels> conversion;
    for (std::size_t c = 0; c < Channels; ++c)
        conversion[c] = kits_[c]->inputSlot();
    deinterleaveWidened<Channels>(input, inputFrames, conversion);
    // Each kit's output stays where it is until that kit's next call.
    std::array<const double*, Channels> delivered;
    std::array<std::size_t, Channels> heads;
    for (std::size_t c = 0; c < Channels; ++c) {
        double* out = nullptr;
        const std::size_t count = std::size_t(kits_[c]->process(conversion[c], int(inputFrames), out));
        delivered[c] = out;
        // Frames the kit still holds back while its filters fill go out as zeros ahead of its output.
        heads[c] = due - std::min(count, due);
    }
    interleaveNarrowed<Channels>(delivered, heads, due, output);
    return due;
}

template <int Channels>
void HighQualityRealtimeResampler<Channels>::reset()
{
    // Nothing is held between calls but the kits' history, which stays.
}

#define QUONTA_HQ_CHANNELS(n)                                                                                    \
    template void deinterleaveWidened<n>(const float*, std::size_t, const std::array<double*, n>&) noexcept;     \
    template void interleaveNarrowed<n>(const std::array<const double*, n>&, const std::array<std::size_t, n>&,  \
                                        std::size_t, float*) noexcept;
QUONTA_HQ_CHANNELS(1)
QUONTA_HQ_CHANNELS(2)
QUONTA_HQ_CHANNELS(4)
QUONTA_HQ_CHANNELS(8)
#undef QUONTA_HQ_CHANNELS

template class HighQualityRealtimeResampler<1>;
template class HighQualityRealtimeResampler<2>;
template class HighQualityRealtimeResampler<4>;
template class HighQualityRealtimeResampler<8>;

}  // namespace dsp
