// The forward FFT as the user interface calls it, at 1024 to 16384 points: ours
// makes and frees the set-up in every call and scales the n + 2 outputs; the
// peers keep theirs (a KISS FFT set-up, an FFTW plan made with FFTW_MEASURE)
// and scale the same way, so the difference is what the per-call set-up costs.
//
//   sound-native-fft-bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true

#include "host/soundnative/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fftr.h>

#include <random>
#include <vector>

namespace {

std::vector<float> input(int n)
{
    std::mt19937 random(111);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(n));
    for (float& v : values) {
        v = sample(random);
    }
    return values;
}

void scale(float* output, int m)
{
    const float s = 1.0f / float(m);
    for (int i = 0; i < m; ++i) {
        output[i] *= s;
    }
}

void BM_OursPerCall(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<float> in = input(n), out(size_t(n) + 2);
    for (auto _ : state) {
        host::soundnative::realFftForward(in.data(), n, out.data(), n + 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_KissCachedSetup(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<float> in = input(n), out(size_t(n) + 2);
    kiss_fftr_cfg setup = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    for (auto _ : state) {
        kiss_fftr(setup, in.data(), reinterpret_cast<kiss_fft_cpx*>(out.data()));
        scale(out.data(), n + 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(setup);
}

void BM_FftwPlanReuse(benchmark::State& state)
{
    const int n = int(state.range(0));
    float* in = fftwf_alloc_real(size_t(n));
    float* out = fftwf_alloc_real(size_t(n) + 2);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), FFTW_MEASURE);
    const std::vector<float> values = input(n);
    std::copy(values.begin(), values.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        scale(out, n + 2);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

BENCHMARK(BM_OursPerCall)->RangeMultiplier(2)->Range(1024, 16384);
BENCHMARK(BM_KissCachedSetup)->RangeMultiplier(2)->Range(1024, 16384);
BENCHMARK(BM_FftwPlanReuse)->RangeMultiplier(2)->Range(1024, 16384);

} // namespace

BENCHMARK_MAIN();
