// The FFT -> IFFT atom pair per 512-frame block against the same frame loop
// over FFTW3f r2c/c2r plans (window, scale, transform, back, window,
// overlap-add), and the vibrato atom's block against Faust's os.lf_triangle
// scaled alike. One program per instruction-set build; report the ratios.

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "TrianglePeer.h"
#include "dsp/WindowTables.h"
#include "support/TestEngine.h"
#include "tmo/core/WindowFunction.h"
#include "tmo/math/FftAtom.h"
#include "tmo/math/FftAtomProcessors.h"
#include "tmo/math/IfftAtom.h"
#include "tmo/oscillator/VibratoAtomProcessor.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"

namespace {

using namespace tmo::common_atoms;
using tmo::test::AudioSource;
using tmo::test::makeProcessor;

constexpr std::uint32_t BLOCK = 512;
constexpr engine::PortType MONO = 0;
constexpr std::int32_t HANNING = 4;

// A sine with a period of about 203 frames, used as input on both sides of the FFT comparison.
float signalAt(std::uint32_t i)
{
    return 0.5f * std::sin(0.031f * float(i));
}

// Creates a model object by class name. held owns it, so the returned pointer is valid only as
// long as held keeps its entry; growth of the vector doesn't move the object. The cast is
// unchecked: T must be the class that the name stands for.
template <class T>
T* makeAtom(const char* name, std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    held.emplace_back(tmo::test::engineModel().findClass(base::core::String(name))->newInstance());
    held.back()->initRelationships();
    return static_cast<T*>(held.back().get());
}

void BM_AtomPair(benchmark::State& state)
{
    engine::test::TestEngine engine(48000, BLOCK);
    const auto order = std::int32_t(state.range(0));
    const double overlap = double(state.range(1)) / 100.0;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    auto* forwardAtom = makeAtom<FftAtom>("tamso_common_atoms.fft_atom", held);
    auto* inverseAtom = makeAtom<IfftAtom>("tamso_common_atoms.ifft_atom", held);
    for (AbstractFftAtom* atom :
        {static_cast<AbstractFftAtom*>(forwardAtom), static_cast<AbstractFftAtom*>(inverseAtom)}) {
        // Order and window must agree in both atoms. The square root is applied once on each side,
        // so the product is a full Hann window, whose copies add up to a constant at these
        // overlaps.
        atom->setEffectiveFftOrder(order);
        atom->setWindowFunction(tmo::core::WindowFunction::Hanning);
        atom->setWindowSqrt(true);
    }
    forwardAtom->setOverlap(overlap);
    auto forward = makeProcessor<FftAtomProcessor>({MONO}, {0x8008}, forwardAtom);
    auto inverse = makeProcessor<IfftAtomProcessor>({0x8008}, {MONO}, inverseAtom);
    AudioSource in(BLOCK);
    in.frames(signalAt);
    forward->connectInport(0, &in.port);
    inverse->connectInport(0, &forward->outport);
    for (auto _ : state) {
        // The inverse reads the forward processor's outport, so it has to run second to see this
        // block's frames.
        forward->processFunc.call(engine.context());
        inverse->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * BLOCK);
}

// The same frames through FFTW: one r2c and one c2r plan of N points.
void BM_FftwPair(benchmark::State& state)
{
    const auto order = std::int32_t(state.range(0));
    const std::int32_t n = 1 << order;
    const double overlap = double(state.range(1)) / 100.0;
    // With N = 512 and 75 percent overlap, 384 samples are kept and the hop is 128. The cap at n -
    // 1 keeps the hop at 1 or more, so the loop below always advances.
    const std::int32_t hop = n - std::min(std::int32_t(overlap * n), n - 1);
    float* time = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* bins = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    // Planning with FFTW_MEASURE overwrites the arrays, so both plans are made before any data
    // goes in.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, time, bins, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(n, bins, time, FFTW_MEASURE);
    const float* window = dsp::WindowTables::get(1, HANNING, n);
    // A frame is added at most 511 frames ahead of the read position and is n long, so its end
    // stays within the 2 * (n + 512) slots and can't wrap onto samples still to be read.
    std::vector<float> frame(std::size_t(n), 0.0f), ring(2 * (std::size_t(n) + BLOCK), 0.0f), out(BLOCK);
    std::vector<float> in(BLOCK);
    for (std::uint32_t i = 0; i < BLOCK; ++i) {
        in[i] = signalAt(i);
    }
    std::int32_t fill = 0;
    std::size_t position = 0;
    // FFTW's transforms are unnormalised: forward and back multiplies by n, which this factor
    // cancels.
    const float scale = 1.0f / float(n);
    for (auto _ : state) {
        std::int32_t pos = 0;
        while (pos < std::int32_t(BLOCK)) {
            // The test precedes the copy, so a frame completed at the end of a block is
            // transformed at the start of the next. With N = 512 and hop 128, each block after the
            // first does four transforms.
            if (fill == n) {
                for (std::int32_t i = 0; i < n; ++i) {
                    time[i] = scale * window[i] * frame[std::size_t(i)];
                }
                fftwf_execute(forward);
                fftwf_execute(backward);
                std::size_t at = (position + std::size_t(pos)) % ring.size();
                for (std::int32_t j = 0; j < n; ++j) {
                    ring[at] += window[j] * time[j];
                    at = at + 1 == ring.size() ? 0 : at + 1;
                }
                // Moves the newest n - hop samples to the front. The ranges can overlap, which
                // std::copy permits because the destination starts before the source.
                std::copy(frame.begin() + (n - (n - hop)), frame.end(), frame.begin());
                fill = n - hop;
            }
            const std::int32_t m = std::min(std::int32_t(BLOCK) - pos, n - fill);
            std::copy(in.begin() + pos, in.begin() + pos + m, frame.begin() + fill);
            fill += m;
            pos += m;
        }
        for (std::uint32_t i = 0; i < BLOCK; ++i) {
            out[i] = ring[position];
            // Slots are zeroed once read, because later frames add to them when the ring comes
            // round.
            ring[position] = 0.0f;
            position = position + 1 == ring.size() ? 0 : position + 1;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * BLOCK);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(time);
    fftwf_free(bins);
}

// Both sides share these six cases: 512, 1,024 and 4,096 points, each at 50 and 75 percent
// overlap.
void pairArguments(benchmark::internal::Benchmark* b)
{
    for (std::int64_t order : {9, 10, 12}) {
        for (std::int64_t overlap : {50, 75}) {
            b->Args({order, overlap});
        }
    }
}

BENCHMARK(BM_AtomPair)->Apply(pairArguments);
BENCHMARK(BM_FftwPair)->Apply(pairArguments);

void BM_Vibrato(benchmark::State& state)
{
    engine::test::TestEngine engine(48000, BLOCK);
    auto p = makeProcessor<VibratoDelaytimeModulationAtomProcessor>({MONO, MONO}, {MONO});
    AudioSource rate(BLOCK), depth(BLOCK);
    rate.constant(5.0f);
    depth.constant(1.0f);
    p->connectInport(0, &rate.port);
    p->connectInport(1, &depth.port);
    p->updateProcessFunc();
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * BLOCK);
}

// The generator is created outside the loop, so only its run is timed.
void BM_FaustTriangle(benchmark::State& state)
{
    std::unique_ptr<faustbench::Triangle> triangle = faustbench::makeTriangle();
    std::vector<float> out(BLOCK);
    for (auto _ : state) {
        triangle->run(out.data(), int(BLOCK));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * BLOCK);
}

BENCHMARK(BM_Vibrato);
BENCHMARK(BM_FaustTriangle);

} // namespace

BENCHMARK_MAIN();
