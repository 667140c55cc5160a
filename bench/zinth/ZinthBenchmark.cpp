// Per-sample and per-chunk work that compiled DSP code leans on, each beside a
// peer on the same input:
//  - zinth_fir_lookup_mono per output sample, against the same 16-tap filter as
//    a scalar loop and against libsamplerate's SRC_SINC_FASTEST;
//  - the multimode filter's coefficients over 256 frames (compressed and per
//    frame), against an Eigen array expression of the same steps;
//  - the fill of the window tables (set 0 formulas and set 1 roots, all sizes).
//
// On a shared machine compare minima of repetitions:
//   zinth-bench-avx2 --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <samplerate.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/FirInterpolator.h"
#include "dsp/WindowTables.h"
#include "engine/dsp/MultimodeFilterProcessor.h"
#include "zinth/RuntimeSymbols.h"

namespace {

// Times small DSP kernels with Google Benchmark. Input is prepared before each timed loop, and
// each loop passes its result pointer to DoNotOptimize so the work cannot be dropped. The two FIR
// lookups share one template and the two processor runs share one helper, so within a pair only
// the callee or the pitch layout and values differ. Rates count output samples or frames; the
// window fill reports time alone.
constexpr int kOutputs = 4096;
constexpr double kStep = 0.9;  // input samples per output sample
// The step as a 32-bit fraction of one input sample, truncated to 3865470566. It has to stay below
// one whole sample, since runLookup carries at most 1 into the index per output.
constexpr uint32_t kPhaseStep = static_cast<uint32_t>(0.9 * 4294967296.0);

// The fixed seed repeats the same sequence in each call, so the resampler's shorter input is a
// prefix of what the lookups read.
std::vector<float> noise(int n)
{
    std::vector<float> x(n);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& v : x) {
        v = uniform(random);
    }
    return x;
}

float scalarLookup(uint32_t phase, const float* samples, int32_t index)
{
    // The top 8 phase bits pick one of 256 rows, the next 16 blend within it and the low 8 are
    // dropped: phase 0x80400000 gives row 128 and fraction 16384.
    const float* row = dsp::FirInterpolator::shared().row(phase >> 24);
    const float fraction = static_cast<float>((phase >> 8) & 0xFFFFu);
    float sum = 0.0f;
    for (int t = 0; t < 16; ++t) {
        // A row holds 16 weights, then 16 slopes. The fraction stays in 0..65535, so the slopes
        // must be scaled to that range.
        sum += samples[index + t] * (row[t] + fraction * row[16 + t]);
    }
    return sum;
}

template <float (*Lookup)(uint32_t, const float*, int32_t)>
void runLookup(benchmark::State& state)
{
    // The last lookup starts near index 4095 * 0.9 = 3685 and reads 16 samples, up to 3700, so the
    // input suffices. A larger step would need more.
    std::vector<float> input = noise(kOutputs + 32);
    std::vector<float> output(kOutputs);
    for (auto _ : state) {
        uint32_t phase = 0;
        int32_t index = 0;
        for (int i = 0; i < kOutputs; ++i) {
            output[i] = Lookup(phase, input.data(), index);
            uint32_t next = phase + kPhaseStep;
            // A wrapped unsigned sum is smaller than the old phase, which marks the step into the
            // next input sample. From 0, the first step gives 0.9 and no carry; the second gives
            // 1.8, wraps to 0.8 and moves the index to 1.
            index += next < phase;
            phase = next;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}

void BM_FirLookup(benchmark::State& state) { runLookup<zinth_fir_lookup_mono>(state); }
void BM_FirLookupScalarLoop(benchmark::State& state) { runLookup<scalarLookup>(state); }

void BM_LibsamplerateSincFastest(benchmark::State& state)
{
    const int inputs = static_cast<int>(kOutputs * kStep);
    std::vector<float> input = noise(inputs);
    std::vector<float> output(kOutputs + 64);
    int error = 0;
    SRC_STATE* converter = src_new(SRC_SINC_FASTEST, 1, &error);
    int64_t produced = 0;
    for (auto _ : state) {
        // Zeroing the struct leaves end_of_input at 0, so the converter treats the passes as one
        // continuous stream and keeps its filter history between them.
        SRC_DATA data{};
        data.data_in = input.data();
        data.input_frames = inputs;
        data.data_out = output.data();
        data.output_frames = static_cast<long>(output.size());
        // libsamplerate wants output rate over input rate, the inverse of kStep: 3686 inputs yield
        // about 4096 outputs.
        data.src_ratio = 1.0 / kStep;
        src_process(converter, &data);
        // A call may return fewer frames than the ratio suggests, so the rate is based on what was
        // really generated.
        produced += data.output_frames_gen;
        benchmark::DoNotOptimize(output.data());
    }
    src_delete(converter);
    state.SetItemsProcessed(produced);
}

constexpr engine::uint kFrames = 256;

struct CoefficientBuffers {
    explicit CoefficientBuffers(bool perFrame)
        : pitch(engine::AudioBuffer::create(kFrames, 1)), resonance(engine::AudioBuffer::create(kFrames, 1)),
          g(engine::AudioBuffer::create(kFrames, 1)), k(engine::AudioBuffer::create(kFrames, 1)),
          c(engine::AudioBuffer::create(kFrames, 1))
    {
        for (engine::uint i = 0; i < kFrames; ++i) {
            pitch->samples()[i] = perFrame ? 40.0f + 0.3f * i : 69.0f;
            resonance->samples()[i] = 0.7f;
        }
        // Layout 1 goes with a pitch that changes per frame, from 40 to 116.5; layout 0 with a
        // constant one. Resonance is constant in both cases.
        pitch->layout = perFrame ? 1 : 0;
        resonance->layout = 0;
    }
    engine::AudioBufferPtr pitch, resonance, g, k, c;
};

void runCoefficients(benchmark::State& state, bool perFrame)
{
    CoefficientBuffers b(perFrame);
    for (auto _ : state) {
        // These resets sit inside the timed loop, so their cost is part of the result.
        b.g->setSilent();
        b.k->setSilent();
        b.c->setSilent();
        engine::MultimodeFilterProcessor::computeCoefficients(kFrames, 1.0 / 48000.0, *b.g, *b.k, *b.c, *b.pitch,
                                                              *b.resonance);
        benchmark::DoNotOptimize(b.c->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_CoefficientsCompressed(benchmark::State& state) { runCoefficients(state, false); }
void BM_CoefficientsPerFrame(benchmark::State& state) { runCoefficients(state, true); }

void BM_CoefficientsEigen(benchmark::State& state)
{
    Eigen::ArrayXf pitch(kFrames), resonance(kFrames), g(kFrames), k(kFrames), c(kFrames);
    for (engine::uint i = 0; i < kFrames; ++i) {
        pitch[i] = 40.0f + 0.3f * i;
        resonance[i] = 0.7f;
    }
    const float phi = static_cast<float>(1.0 / 48000.0 * -6.2831854820251465);
    for (auto _ : state) {
        // Turns pitch into a clamped negative exponent: pitch 40 gives exp(4.4117) = 82.4, times
        // phi about -0.0108. The upper bound of 0 keeps g from going negative in the next step,
        // where this example becomes 0.0107.
        g = (((pitch * 0.057762265f).min(9.241962f) + 2.1011784f).exp() * phi).min(0.0f).max(-1.1749557f);
        g = 1.0f - g.exp();
        // Here c is only a temporary upper bound for k; the floor of 1e-30 keeps the division
        // finite when g is 0.
        c = 0.5f / (g.square().square()).max(1e-30f);
        k = (resonance * 2.15f).max(0.0f).min(2.15f).min(c);
        // With k at most 2.15 the divisor is at least 0.85. Resonance 0.7 gives k = 1.505 and c =
        // 3 / 1.495, about 2.007.
        c = 3.0f / (3.0f - k);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The fill that static initialisation does once: every formula value of set 0
// and its root for set 1, at every size, into one reused buffer per size.
void BM_WindowTablesFill(benchmark::State& state)
{
    std::vector<float> window(dsp::WindowTables::kMaxSize), root(dsp::WindowTables::kMaxSize);
    for (auto _ : state) {
        for (uint32_t type = 0; type < dsp::WindowTables::kTypes; ++type) {
            for (int32_t n = dsp::WindowTables::kMinSize; n <= dsp::WindowTables::kMaxSize; n *= 2) {
                for (int32_t j = 0; j < n; ++j) {
                    window[j] = static_cast<float>(dsp::windowValue(type, j, n));
                }
                for (int32_t j = 0; j < n; ++j) {
                    float w = window[j];
                    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(w)));
                    float wr = w * r;
                    // One Newton step sharpens the rough reciprocal root: for w = 0.25 and r =
                    // 1.99, wr is 0.4975 and the result 0.49998. Zero and subnormal inputs need
                    // the explicit 0, because their estimate is infinite and 0 times infinity is
                    // NaN.
                    root[j] = std::fabs(w) < 1.17549435e-38f ? 0.0f : (0.5f * wr) * std::fma(-wr, r, 3.0f);
                }
                benchmark::DoNotOptimize(root.data());
            }
        }
    }
}

} // namespace

BENCHMARK(BM_FirLookup);
BENCHMARK(BM_FirLookupScalarLoop);
BENCHMARK(BM_LibsamplerateSincFastest);
BENCHMARK(BM_CoefficientsCompressed);
BENCHMARK(BM_CoefficientsPerFrame);
BENCHMARK(BM_CoefficientsEigen);
// The iteration count is fixed at 2, so the library does not search for one.
BENCHMARK(BM_WindowTablesFill)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
