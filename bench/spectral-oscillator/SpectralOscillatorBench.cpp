// The spectral oscillator per 256-frame block against three peers of the
// same spectrum (P partials per channel, two channels, random amplitudes
// and phases):
//   - ours: the processor's chosen kernel (Normal: 64 bank samples per
//     block, Ultra: 256), phase interpolation on or off, the polynomial
//     sine or the fast (parabola) one;
//   - a scalar parabola bank: the fast sine's closed form, one partial at a
//     time;
//   - a scalar bank: one sinf per partial, channel and bank sample;
//   - a SLEEF bank: the same with Sleef_sinf8_u10avx2 (AVX2 build) or
//     Sleef_sinf4_u10sse4 (SSE4.1 build);
//   - FFTW: per channel and block, one inverse real transform of the
//     partials into a cycle of max(2P, 256) samples, read at the pitch with
//     linear interpolation for the bank samples of the block.
// Arguments: partial count, quality (0 Normal, 2 Ultra), phase
// interpolation, sine (0 polynomial, 1 parabola). Read the figures as ratios (min and median of the
// repetitions) on a loaded machine.

#include <benchmark/benchmark.h>

#include <fftw3.h>
#include <sleef.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "oscillator/SpectralOscillatorRig.h"

namespace {

using namespace tmo::common_atoms;

constexpr std::uint32_t BLOCK = 256;
constexpr float HZ = 261.6255653f;
constexpr float RATE = 48000.0f;

int countOrdinal(int partials)
{
    int ordinal = 0;
    while ((16 << ordinal) < partials) {
        ++ordinal;
    }
    return ordinal;
}

std::uint32_t windowsOf(int quality) { return quality == 2 ? BLOCK : BLOCK / 4; }

void BM_Ours(benchmark::State& state)
{
    const int partials = int(state.range(0));
    SpectralOscillatorSettings s;
    s.numOscillators = countOrdinal(partials);
    s.qualityMode = int(state.range(1));
    s.phaseInterpolation = state.range(2) != 0;
    s.highQualitySine = state.range(3) == 0;
    s.spectralData = test::randomSpectra(8, std::uint64_t(partials));
    test::SpectralRig rig(std::move(s), BLOCK, false);
    rig.position.set(0.3f, 0.6f);
    for (auto _ : state) {
        rig.processor->processFunc.call(rig.engine.context());
        benchmark::DoNotOptimize(rig.output()->samples()[0]);
    }
}

struct Bank {
    explicit Bank(int partials) : amplitudes(std::size_t(2 * partials)), offsets(amplitudes.size()), phases(amplitudes.size()),
                                  increments(amplitudes.size()), out(2 * BLOCK)
    {
        const auto data = test::randomSpectra(1, std::uint64_t(partials));
        for (int c = 0; c < 2; ++c) {
            for (int p = 0; p < partials; ++p) {
                const std::size_t i = std::size_t(c * partials + p);
                amplitudes[i] = data->magnitudes[std::size_t(p)] * 0.25f;
                offsets[i] = data->phases[std::size_t(p)];
                increments[i] = float(p) * HZ / RATE;
                // Above the limit: silent, as the bank has it.
                if (increments[i] >= 0.5f) {
                    amplitudes[i] = 0.0f;
                }
            }
        }
    }
    std::vector<float> amplitudes, offsets, phases, increments, out;
};

// One sine per partial, channel and bank sample: `sine` of the phase in cycles.
template <class Sine>
void scalarBank(benchmark::State& state, Sine sine)
{
    const int partials = int(state.range(0));
    Bank bank(partials);
    const std::uint32_t windows = windowsOf(int(state.range(1)));
    const std::uint32_t step = BLOCK / windows;
    for (auto _ : state) {
        for (std::uint32_t w = 0; w < windows; ++w) {
            for (int c = 0; c < 2; ++c) {
                float sum = 0.0f;
                for (int p = 0; p < partials; ++p) {
                    const std::size_t i = std::size_t(c * partials + p);
                    sum += bank.amplitudes[i] * sine(bank.phases[i] + bank.offsets[i]);
                    const float advanced = bank.phases[i] + bank.increments[i] * float(step);
                    bank.phases[i] = advanced - std::floor(advanced);
                }
                bank.out[2 * w * step + std::uint32_t(c)] = sum;
            }
        }
        benchmark::DoNotOptimize(bank.out.data());
    }
}

void BM_ScalarSinf(benchmark::State& state)
{
    scalarBank(state, [](float x) { return std::sin(6.28318531f * x); });
}

// The fast sine's closed form: one parabola per half period.
void BM_ScalarParabola(benchmark::State& state)
{
    scalarBank(state, [](float x) {
        const float f = x - std::floor(x);
        return f < 0.5f ? 16.0f * f * (0.5f - f) : -16.0f * (f - 0.5f) * (1.0f - f);
    });
}

void BM_SleefBank(benchmark::State& state)
{
    const int partials = int(state.range(0));
    Bank bank(partials);
    const std::uint32_t windows = windowsOf(int(state.range(1)));
    const float step = float(BLOCK / windows);
    for (auto _ : state) {
        for (std::uint32_t w = 0; w < windows; ++w) {
            for (int c = 0; c < 2; ++c) {
                float* ph = bank.phases.data() + c * partials;
                const float* off = bank.offsets.data() + c * partials;
                const float* amp = bank.amplitudes.data() + c * partials;
                const float* inc = bank.increments.data() + c * partials;
#if defined(__AVX2__) && defined(__FMA__)
                __m256 sum = _mm256_setzero_ps();
                for (int p = 0; p < partials; p += 8) {
                    const __m256 phase = _mm256_loadu_ps(ph + p);
                    const __m256 arg = _mm256_mul_ps(_mm256_set1_ps(6.28318531f), _mm256_add_ps(phase, _mm256_loadu_ps(off + p)));
                    sum = _mm256_fmadd_ps(_mm256_loadu_ps(amp + p), Sleef_sinf8_u10avx2(arg), sum);
                    const __m256 advanced = _mm256_fmadd_ps(_mm256_loadu_ps(inc + p), _mm256_set1_ps(step), phase);
                    _mm256_storeu_ps(ph + p, _mm256_sub_ps(advanced, _mm256_floor_ps(advanced)));
                }
                alignas(32) float l[8];
                _mm256_store_ps(l, sum);
                bank.out[2 * w * BLOCK / windows + std::uint32_t(c)] = ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]));
#else
                __m128 sum = _mm_setzero_ps();
                for (int p = 0; p < partials; p += 4) {
                    const __m128 phase = _mm_loadu_ps(ph + p);
                    const __m128 arg = _mm_mul_ps(_mm_set1_ps(6.28318531f), _mm_add_ps(phase, _mm_loadu_ps(off + p)));
                    sum = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(amp + p), Sleef_sinf4_u10sse4(arg)), sum);
                    const __m128 advanced = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(inc + p), _mm_set1_ps(step)), phase);
                    _mm_storeu_ps(ph + p, _mm_sub_ps(advanced, _mm_floor_ps(advanced)));
                }
                alignas(16) float l[4];
                _mm_store_ps(l, sum);
                bank.out[2 * w * BLOCK / windows + std::uint32_t(c)] = (l[0] + l[1]) + (l[2] + l[3]);
#endif
            }
        }
        benchmark::DoNotOptimize(bank.out.data());
    }
}

void BM_FftwSynthesis(benchmark::State& state)
{
    const int partials = int(state.range(0));
    Bank bank(partials);
    const std::uint32_t windows = windowsOf(int(state.range(1)));
    const int size = std::max(2 * partials, 256);
    fftwf_complex* bins = fftwf_alloc_complex(std::size_t(size / 2 + 1));
    float* cycle = fftwf_alloc_real(std::size_t(size + 1));
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(size, bins, cycle, FFTW_MEASURE);
    float position = 0.0f;
    const float step = HZ / RATE * float(BLOCK / windows);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k <= size / 2; ++k) {
                bins[k][0] = 0.0f;
                bins[k][1] = 0.0f;
            }
            for (int p = 0; p < partials && p < size / 2; ++p) {
                const std::size_t i = std::size_t(c * partials + p);
                const float angle = 6.28318531f * (bank.offsets[i] - 0.25f);
                bins[p][0] = bank.amplitudes[i] * 0.5f * std::cos(angle);
                bins[p][1] = bank.amplitudes[i] * 0.5f * std::sin(angle);
            }
            fftwf_execute(plan);
            cycle[size] = cycle[0];
            float x = position;
            for (std::uint32_t w = 0; w < windows; ++w) {
                const float at = x * float(size);
                const int i = int(at);
                const float f = at - float(i);
                bank.out[2 * w * BLOCK / windows + std::uint32_t(c)] = cycle[i] + f * (cycle[i + 1] - cycle[i]);
                x += step;
                x -= std::floor(x);
            }
        }
        position += step * float(windows);
        position -= std::floor(position);
        benchmark::DoNotOptimize(bank.out.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(cycle);
    fftwf_free(bins);
}

double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int partials : {16, 128, 512}) {
        for (int quality : {0, 2}) {
            for (int interpolation : {0, 1}) {
                for (int sine : {0, 1}) {
                    b->Args({partials, quality, interpolation, sine});
                }
            }
        }
    }
    b->ArgNames({"partials", "quality", "interp", "parabola"})->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
}

void peerArguments(benchmark::internal::Benchmark* b)
{
    for (int partials : {16, 128, 512}) {
        for (int quality : {0, 2}) {
            b->Args({partials, quality});
        }
    }
    b->ArgNames({"partials", "quality"})->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum);
}

BENCHMARK(BM_Ours)->Apply(arguments);
BENCHMARK(BM_ScalarSinf)->Apply(peerArguments);
BENCHMARK(BM_ScalarParabola)->Apply(peerArguments);
BENCHMARK(BM_SleefBank)->Apply(peerArguments);
BENCHMARK(BM_FftwSynthesis)->Apply(peerArguments);

} // namespace

BENCHMARK_MAIN();
