// Real forward transforms at the sizes the engine uses most. Every library reads
// the same 64-byte-aligned input and writes the same output buffer; set-ups and
// plans are made outside the timed loops (FFTW with FFTW_MEASURE).
//
// On a shared machine compare the minima of many short repetitions:
//   fft-bench-avx2 --benchmark_repetitions=30 --benchmark_min_time=0.01
//       --benchmark_report_aggregates_only=true   (then read the _min rows)

#include "dsp/AlignedMemory.h"
#include "dsp/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

struct Buffers {
    explicit Buffers(int n) : input(n), output(n + 2), scratch(n)
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (float& v : input) {
            v = dist(rng);
        }
    }
    dsp::AlignedBuffer<float> input;
    dsp::AlignedBuffer<float> output;  // N + 2 floats: FFTW and KISS write N/2 + 1 bins
    dsp::AlignedBuffer<float> scratch;
};

void runOurs(benchmark::State& state, bool ordered, bool heapScratch)
{
    const int n = static_cast<int>(state.range(0));
    Buffers b(n);
    dsp::FftSetup* setup = dsp::newFftSetup(n, dsp::FftKind::Real);
    float* scratch = heapScratch ? b.scratch.data() : nullptr;
    for (auto _ : state) {
        dsp::fftTransform(setup, b.input.data(), b.output.data(), scratch, dsp::FftDirection::Forward, ordered);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    dsp::destroyFftSetup(setup);
}

void BM_OursOrdered(benchmark::State& state) { runOurs(state, true, true); }
void BM_OursUnordered(benchmark::State& state) { runOurs(state, false, true); }
void BM_OursOrderedStackScratch(benchmark::State& state) { runOurs(state, true, false); }

void BM_Fftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Buffers b(n);
    // FFTW_MEASURE overwrites the arrays while planning; refill afterwards.
    dsp::AlignedBuffer<float> saved(n);
    std::copy(b.input.begin(), b.input.end(), saved.begin());
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, b.input.data(), reinterpret_cast<fftwf_complex*>(b.output.data()),
                                            FFTW_MEASURE);
    std::copy(saved.begin(), saved.end(), b.input.begin());
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void BM_Kiss(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Buffers b(n);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    for (auto _ : state) {
        kiss_fftr(cfg, b.input.data(), reinterpret_cast<kiss_fft_cpx*>(b.output.data()));
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
}

// Sizes outermost, so that every library of one size runs under the same load;
// the minimum over repetitions is the figure to compare.
double minimum(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int n : {128, 512, 2048, 8192}) {
        for (auto [name, fn] : {std::pair{"OursOrdered", &BM_OursOrdered}, std::pair{"OursUnordered", &BM_OursUnordered},
                                std::pair{"OursOrderedStackScratch", &BM_OursOrderedStackScratch},
                                std::pair{"Fftw", &BM_Fftw}, std::pair{"Kiss", &BM_Kiss}}) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(n)
                ->ComputeStatistics("min", minimum);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
