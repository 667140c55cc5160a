// Real forward transforms at the sizes the engine uses most. Every library reads
// the same 64-byte-aligned input and writes the same output buffer; set-ups and
// plans are made outside the timed loops (FFTW with FFTW_MEASURE).
//
// The double-precision FFT against FFTW's double precision on split arrays (the
// layout both then read and write): complex forward transforms out of place, and
// the real transforms of the block convolution (real sizes 2N, the spectrum
// restored before every backward one in both libraries, since both use it as
// scratch or may).
//
// On a shared machine compare the minima of many short repetitions:
//   fft-bench-avx2 --benchmark_repetitions=30 --benchmark_min_time=0.01
//       --benchmark_report_aggregates_only=true   (then read the _min rows)

#include "dsp/AlignedMemory.h"
#include "dsp/DoubleFft.h"
#include "dsp/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cstring>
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

// Random doubles in [−1, 1].
void fillNoise(double* p, std::size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t k = 0; k < n; ++k)
        p[k] = dist(rng);
}

void BM_OursDoubleComplex(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft fft(n);
    dsp::AlignedBuffer<double> inRe(n), inIm(n), outRe(n), outIm(n), work(2 * n);
    fillNoise(inRe.data(), n, 1);
    fillNoise(inIm.data(), n, 2);
    for (auto _ : state) {
        fft.forward(inRe.data(), inIm.data(), outRe.data(), outIm.data(), work.data());
        benchmark::DoNotOptimize(outRe.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwDoubleComplex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    dsp::AlignedBuffer<double> inRe(n), inIm(n), outRe(n), outIm(n);
    fftw_iodim dim{n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, inRe.data(), inIm.data(), outRe.data(),
                                              outIm.data(), FFTW_MEASURE);
    fillNoise(inRe.data(), n, 1);
    fillNoise(inIm.data(), n, 2);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(outRe.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

// Real transforms of 2N samples (state.range(0) = 2N).
void BM_OursDoubleRealForward(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0)) / 2;
    const dsp::DoubleFft fft(n);
    dsp::AlignedBuffer<double> x(2 * n), re(n + 1), im(n + 1), work(2 * n);
    fillNoise(x.data(), 2 * n, 3);
    for (auto _ : state) {
        fft.realForward(x.data(), re.data(), im.data(), work.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwDoubleRealForward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)) / 2;
    dsp::AlignedBuffer<double> x(2 * n), re(n + 1), im(n + 1);
    fftw_iodim dim{2 * n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, x.data(), re.data(), im.data(), FFTW_MEASURE);
    fillNoise(x.data(), 2 * n, 3);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

void BM_OursDoubleRealBackward(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0)) / 2;
    const dsp::DoubleFft fft(n);
    dsp::AlignedBuffer<double> x(2 * n), re(n + 1), im(n + 1), savedRe(n + 1), savedIm(n + 1), work(2 * n);
    fillNoise(savedRe.data(), n + 1, 4);
    fillNoise(savedIm.data(), n + 1, 5);
    for (auto _ : state) {
        std::memcpy(re.data(), savedRe.data(), (n + 1) * sizeof(double));
        std::memcpy(im.data(), savedIm.data(), (n + 1) * sizeof(double));
        fft.realBackward(re.data(), im.data(), x.data(), work.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwDoubleRealBackward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)) / 2;
    dsp::AlignedBuffer<double> x(2 * n), re(n + 1), im(n + 1), savedRe(n + 1), savedIm(n + 1);
    fftw_iodim dim{2 * n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re.data(), im.data(), x.data(), FFTW_MEASURE);
    fillNoise(savedRe.data(), n + 1, 4);
    fillNoise(savedIm.data(), n + 1, 5);
    for (auto _ : state) {
        std::memcpy(re.data(), savedRe.data(), (n + 1) * sizeof(double));
        std::memcpy(im.data(), savedIm.data(), (n + 1) * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

// Block convolution with a complex filter spectrum g of n = 2N bins (state.range(0) = n): the
// real signal's spectrum times g, then the complex backward transform (the steep ×2 stage), and
// the complex forward transform, then the product with two half spectra a, b into a real
// backward transform (the steep ÷2 stage). Ours and FFTW's r2c/c2r with the same product loops;
// for ÷2 also ours with the product folded into the join.
struct ConvolveBuffers {
    explicit ConvolveBuffers(std::size_t n)
        : x(n), gr(n), gi(n), ar(n / 2 + 1), ai(n / 2 + 1), br(n / 2 + 1), bi(n / 2 + 1), re(n), im(n),
          yr(n), yi(n), work(2 * n)
    {
        fillNoise(x.data(), n, 6);
        fillNoise(gr.data(), n, 7);
        fillNoise(gi.data(), n, 8);
        fillNoise(ar.data(), n / 2 + 1, 9);
        fillNoise(ai.data(), n / 2 + 1, 10);
        fillNoise(br.data(), n / 2 + 1, 11);
        fillNoise(bi.data(), n / 2 + 1, 12);
    }
    dsp::AlignedBuffer<double> x, gr, gi, ar, ai, br, bi, re, im, yr, yi, work;
};

// The separate product loops, vectorised as a caller would write them: four lanes in the AVX2
// build, two in the SSE4.1 build.
#if defined(__AVX__)
constexpr std::size_t kW = 4;
using LanesW = double __attribute__((vector_size(32)));
inline LanesW reversedW(LanesW v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
#else
constexpr std::size_t kW = 2;
using LanesW = double __attribute__((vector_size(16)));
inline LanesW reversedW(LanesW v) { return __builtin_shufflevector(v, v, 1, 0); }
#endif
inline LanesW loadW(const double* p)
{
    LanesW v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeW(double* p, LanesW v) { std::memcpy(p, &v, sizeof v); }

// X (bins 0 … n/2 in re/im) times g over all n bins, the upper half from the conjugates.
void timesFilter(ConvolveBuffers& b, std::size_t n)
{
    double* re = b.re.data();
    double* im = b.im.data();
    const double* gr = b.gr.data();
    const double* gi = b.gi.data();
    std::size_t k = 1;
    for (; k + kW <= n / 2; k += kW) {
        const std::size_t j = n - k - (kW - 1);
        const LanesW xr = loadW(re + k), xi = loadW(im + k);
        const LanesW hr = reversedW(loadW(gr + j)), hi = reversedW(loadW(gi + j));
        storeW(re + j, reversedW(xr * hr + xi * hi));
        storeW(im + j, reversedW(xr * hi - xi * hr));
    }
    for (; k < n / 2; ++k) {
        const double xr = re[k], xi = im[k];
        re[n - k] = xr * gr[n - k] + xi * gi[n - k];
        im[n - k] = xr * gi[n - k] - xi * gr[n - k];
    }
    for (k = 0; k + kW <= n / 2; k += kW) {
        const LanesW xr = loadW(re + k), xi = loadW(im + k), hr = loadW(gr + k), hi = loadW(gi + k);
        storeW(re + k, xr * hr - xi * hi);
        storeW(im + k, xr * hi + xi * hr);
    }
    for (; k <= n / 2; ++k) {
        const double xr = re[k], xi = im[k];
        re[k] = xr * gr[k] - xi * gi[k];
        im[k] = xr * gi[k] + xi * gr[k];
    }
}

// Y[k] = Z[k]·a[k] + conj(Z[n − k])·b[k] for k = 0 … n/2, from re/im into yr/yi.
void timesPair(ConvolveBuffers& b, std::size_t n)
{
    const double* re = b.re.data();
    const double* im = b.im.data();
    auto bin = [&](std::size_t k, std::size_t j) {
        const double zr = re[k], zi = im[k], cr = re[j], ci = -im[j];
        b.yr[k] = zr * b.ar[k] - zi * b.ai[k] + (cr * b.br[k] - ci * b.bi[k]);
        b.yi[k] = zr * b.ai[k] + zi * b.ar[k] + (cr * b.bi[k] + ci * b.br[k]);
    };
    bin(0, 0);
    std::size_t k = 1;
    for (; k + kW <= n / 2 + 1; k += kW) {
        const std::size_t j = n - k - (kW - 1);
        const LanesW zr = loadW(re + k), zi = loadW(im + k);
        const LanesW cr = reversedW(loadW(re + j)), ci = -reversedW(loadW(im + j));
        const LanesW xr = loadW(b.ar.data() + k), xi = loadW(b.ai.data() + k), vr = loadW(b.br.data() + k),
                     vi = loadW(b.bi.data() + k);
        storeW(b.yr.data() + k, zr * xr - zi * xi + (cr * vr - ci * vi));
        storeW(b.yi.data() + k, zr * xi + zi * xr + (cr * vi + ci * vr));
    }
    for (; k <= n / 2; ++k)
        bin(k, n - k);
}

void BM_OursDoubleConvolveUp(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft half(n / 2), full(n);
    ConvolveBuffers b(n);
    for (auto _ : state) {
        half.realForward(b.x.data(), b.re.data(), b.im.data(), b.work.data());
        timesFilter(b, n);
        full.backward(b.re.data(), b.im.data(), b.yr.data(), b.yi.data(), b.work.data());
        benchmark::DoNotOptimize(b.yr.data());
        benchmark::ClobberMemory();
    }
}

// The same as the steep ×2 stage runs it: the packed forward transform, then the split and the
// product in the backward transform's first pass.
void BM_OursDoubleConvolveUpAsStage(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft half(n / 2), full(n);
    ConvolveBuffers b(n);
    const dsp::AlignedBuffer<double> filter = full.realProductFilter(b.gr.data(), b.gi.data());
    for (auto _ : state) {
        half.packedForward(b.x.data(), b.re.data(), b.im.data(), b.work.data());
        full.backwardOfRealProduct(b.re.data(), b.im.data(), filter.data(), b.yr.data(), b.yi.data(), b.work.data());
        benchmark::DoNotOptimize(b.yr.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwDoubleConvolveUp(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ConvolveBuffers b(n);
    fftw_iodim dim{n, 1, 1};
    fftw_plan forward = fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, b.x.data(), b.re.data(), b.im.data(),
                                                     FFTW_MEASURE);
    // Backward on split arrays: real and imaginary parts swapped, as FFTW's manual gives it.
    fftw_plan backward = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, b.im.data(), b.re.data(), b.yi.data(),
                                                  b.yr.data(), FFTW_MEASURE);
    fillNoise(b.x.data(), n, 6);
    for (auto _ : state) {
        fftw_execute(forward);
        timesFilter(b, std::size_t(n));
        fftw_execute(backward);
        benchmark::DoNotOptimize(b.yr.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
}

void BM_OursDoubleConvolveDown(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft half(n / 2), full(n);
    ConvolveBuffers b(n);
    fillNoise(b.yi.data(), n, 13);
    const dsp::AlignedBuffer<double> filter = half.pairFilter(b.ar.data(), b.ai.data(), b.br.data(), b.bi.data());
    for (auto _ : state) {
        full.forward(b.x.data(), b.yi.data(), b.re.data(), b.im.data(), b.work.data());
        half.realBackwardOfPairProduct(b.re.data(), b.im.data(), filter.data(), b.yr.data(), b.work.data());
        benchmark::DoNotOptimize(b.yr.data());
        benchmark::ClobberMemory();
    }
}

// The same as the steep ÷2 stage runs it: 2n samples through the packed forward transform of size
// n, its last pass, the join and the product in the first pass of the backward one of size n/2.
void BM_OursDoubleConvolveDownAsStage(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft half(n / 2), full(n);
    ConvolveBuffers b(n);
    dsp::AlignedBuffer<double> x(2 * n), work(4 * n + 8);
    fillNoise(x.data(), 2 * n, 14);
    const dsp::AlignedBuffer<double> filter = half.pairFilter(b.ar.data(), b.ai.data(), b.br.data(), b.bi.data());
    for (auto _ : state) {
        half.realBackwardOfPairProductOfPacked(full, x.data(), filter.data(), b.yr.data(), work.data());
        benchmark::DoNotOptimize(b.yr.data());
        benchmark::ClobberMemory();
    }
}

void BM_OursDoubleConvolveDownSeparate(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const dsp::DoubleFft half(n / 2), full(n);
    ConvolveBuffers b(n);
    dsp::AlignedBuffer<double> zi(n), y(n);
    fillNoise(zi.data(), n, 13);
    for (auto _ : state) {
        full.forward(b.x.data(), zi.data(), b.re.data(), b.im.data(), b.work.data());
        timesPair(b, n);
        half.realBackward(b.yr.data(), b.yi.data(), y.data(), b.work.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
}

void BM_FftwDoubleConvolveDown(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    ConvolveBuffers b(n);
    dsp::AlignedBuffer<double> zi(n), y(n);
    fftw_iodim dim{n, 1, 1};
    fftw_plan forward = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, b.x.data(), zi.data(), b.re.data(),
                                                 b.im.data(), FFTW_MEASURE);
    fftw_plan backward = fftw_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, b.yr.data(), b.yi.data(), y.data(),
                                                      FFTW_MEASURE);
    fillNoise(b.x.data(), n, 6);
    fillNoise(zi.data(), n, 13);
    for (auto _ : state) {
        fftw_execute(forward);
        timesPair(b, std::size_t(n));
        fftw_execute(backward);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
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
    for (int n = 64; n <= 8192; n *= 2) {
        for (auto [name, fn] : {std::pair{"OursDoubleComplex", &BM_OursDoubleComplex},
                                std::pair{"FftwDoubleComplex", &BM_FftwDoubleComplex}}) {
            benchmark::RegisterBenchmark(name, fn)->Arg(n)->ComputeStatistics("min", minimum);
        }
    }
    // The block convolution's real transforms: 2N = 256 … 2048.
    for (int n : {256, 512, 1024, 2048}) {
        for (auto [name, fn] : {std::pair{"OursDoubleRealForward", &BM_OursDoubleRealForward},
                                std::pair{"FftwDoubleRealForward", &BM_FftwDoubleRealForward},
                                std::pair{"OursDoubleRealBackward", &BM_OursDoubleRealBackward},
                                std::pair{"FftwDoubleRealBackward", &BM_FftwDoubleRealBackward}}) {
            benchmark::RegisterBenchmark(name, fn)->Arg(n)->ComputeStatistics("min", minimum);
        }
    }
    // The block convolution's steep stages, complex size n = 256 … 4096.
    for (int n : {256, 512, 1024, 2048, 4096}) {
        for (auto [name, fn] : {std::pair{"OursDoubleConvolveUp", &BM_OursDoubleConvolveUp},
                                std::pair{"OursDoubleConvolveUpAsStage", &BM_OursDoubleConvolveUpAsStage},
                                std::pair{"OursDoubleConvolveDownAsStage", &BM_OursDoubleConvolveDownAsStage},
                                std::pair{"FftwDoubleConvolveUp", &BM_FftwDoubleConvolveUp},
                                std::pair{"OursDoubleConvolveDown", &BM_OursDoubleConvolveDown},
                                std::pair{"OursDoubleConvolveDownSeparate", &BM_OursDoubleConvolveDownSeparate},
                                std::pair{"FftwDoubleConvolveDown", &BM_FftwDoubleConvolveDown}}) {
            benchmark::RegisterBenchmark(name, fn)->Arg(n)->ComputeStatistics("min", minimum);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
