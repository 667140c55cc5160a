// The filter atoms against their peers; see CMakeLists.txt.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <fftw3.h>
#include <zita-convolver.h>

#include "FaustPeers.h"
#include "base/core/ThreadPool.h"
#include "engine/IIRProcessor.h"
#include "engine/event/Events.h"
#include "engine/processor/BiquadCoeffProcessor.h"
#include "support/TestEngine.h"
#include "tmo/filter/ConvolutionEngine.h"
#include "tmo/filter/FilterAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace {

using tmo::common_atoms::ConvolutionProcessor;
using tmo::common_atoms::ImpulseFrames;
using tmo::common_atoms::ImpulseSpectrums;

constexpr double RATE = 48000.0;

// The generator starts afresh from the seed on each call, so equal arguments give equal samples
// and a shorter vector is the beginning of a longer one. decay is per sample; at 0 the factor is
// exp(0) = 1 and the noise stays flat.
std::vector<float> noise(std::size_t n, unsigned seed, float decay = 0.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = d(random) * std::exp(-decay * float(i));
    }
    return v;
}

// The envelope falls by e^-3, to about 0.05, over each second. One second gives 48000 taps and
// four give 192000. The fixed seed gives every convolver the same taps for the same length.
std::vector<float> impulse(double seconds) { return noise(std::size_t(seconds * RATE), 7, 3.0f / float(RATE)); }

// ---- convolution ------------------------------------------------------------------

// Ours: one stereo block of different channels per iteration.
void ours(benchmark::State& state, double seconds, std::uint32_t block, std::uint32_t threads)
{
    ImpulseFrames frames;
    frames.rate = 48000;
    frames.channels = {impulse(seconds)};
    // The spectra are made for this block size, so the timed loop has to pass the same block to
    // process.
    base::core::SmartPtr<ImpulseSpectrums> spectra(new ImpulseSpectrums(frames, block));
    ConvolutionProcessor engine(spectra, threads);
    std::unique_ptr<base::core::ThreadPool> pool;
    // With one thread the pool stays null and process gets a null pointer. The pool is declared
    // after the engine, so it is destroyed first.
    if (threads > 1) {
        pool = std::make_unique<base::core::ThreadPool>(base::core::String("bench"), threads,
                                                        base::core::Thread::ThreadPriority::Normal);
    }
    const std::vector<float> in = noise(2 * block, 3);
    std::vector<float> out(2 * block);
    for (auto _ : state) {
        engine.process(in.data(), 2, 2, false, false, out.data(), block, pool.get());
        benchmark::DoNotOptimize(out.data());
    }
    // Items are frames: a stereo block counts block items, not 2 * block. The other two convolvers
    // count the same way, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * block);
}

// libzita-convolver: the same impulse on both channels, the same period.
// One convolver per configuration, made at its first run and kept running
// until the program ends: a level whose thread starts after stop_process
// misses the stop, and cleanup then waits for it for ever, so the bench
// never stops one (its idle threads wait on their semaphores meanwhile).
Convproc& zitaConvolver(double seconds, std::uint32_t block)
{
    static std::map<std::pair<double, std::uint32_t>, Convproc*> running;
    // A reference into the map: the first lookup of a key inserts a null pointer, and the
    // assignment below then stores the new convolver in the map itself.
    Convproc*& convolver = running[{seconds, block}];
    if (convolver == nullptr) {
        const std::vector<float> h = impulse(seconds);
        convolver = new Convproc;
        // Two inputs, two outputs, with the period and the smallest partition both one block;
        // partitions may grow up to MAXPART for the later parts of the impulse.
        convolver->configure(2, 2, unsigned(h.size()), block, block, Convproc::MAXPART, 0.0f);
        for (int c = 0; c < 2; ++c) {
            // Only the pairs 0 to 0 and 1 to 1 get an impulse, so the channels do not mix.
            convolver->impdata_create(c, c, 1, const_cast<float*>(h.data()), 0, int(h.size()));
        }
        convolver->start_process(0, 0);
    }
    return *convolver;
}

void zita(benchmark::State& state, double seconds, std::uint32_t block)
{
    Convproc& convolver = zitaConvolver(seconds, block);
    const std::vector<float> in = noise(block, 3);
    // In sync mode a call waits for the levels due: two of the longest
    // partitions' worth of calls before the timing see every level run.
    for (std::uint32_t frames = 0; frames < 2 * Convproc::MAXPART + block; frames += block) {
        convolver.process(true);
    }
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            // inpdata is asked again in each iteration because process moves the convolver on to
            // another part of its input buffer; a pointer kept from an earlier call would go
            // stale.
            std::memcpy(convolver.inpdata(c), in.data(), block * sizeof(float));
        }
        convolver.process(true);
        benchmark::DoNotOptimize(convolver.outdata(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
}

// A uniformly partitioned FFTW loop: partitions of one block, transforms of
// two, one frequency-domain delay line per channel.
void fftw(benchmark::State& state, double seconds, std::uint32_t block)
{
    const std::vector<float> h = impulse(seconds);
    // K rounds up so that a last, partly filled partition still counts: 48000 taps in blocks of
    // 1024 give 46.875, hence K = 47, with N = 2048 and bins = 1025.
    const std::size_t B = block, N = 2 * B, bins = N / 2 + 1, K = (h.size() + B - 1) / B;
    std::vector<float> time(N);
    auto* spectrum = fftwf_alloc_complex(bins);
    // Planning with FFTW_MEASURE overwrites both arrays, so both plans are made before any data
    // goes in. They are tied to time and spectrum, and every transform below has to pass through
    // these two buffers.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(N), time.data(), spectrum, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(int(N), spectrum, time.data(), FFTW_MEASURE);
    // line holds K spectra for channel 0, then K for channel 1. It starts at zero, so blocks from
    // before the first iteration count as silence.
    std::vector<std::complex<float>> H(K * bins), line(2 * K * bins), acc(bins);
    for (std::size_t j = 0; j < K; ++j) {
        // The second half stays zero: a block of B samples with B taps gives 2B - 1 samples, which
        // fit in N without wrapping round. Clearing also pads the last partition, which at 48000
        // taps and B = 1024 has only 896.
        std::fill(time.begin(), time.end(), 0.0f);
        for (std::size_t i = 0; i < B && j * B + i < h.size(); ++i) {
            time[i] = h[j * B + i];
        }
        fftwf_execute(forward);
        std::memcpy(&H[j * bins], spectrum, bins * sizeof(fftwf_complex));
    }
    std::vector<float> overlap(2 * B, 0.0f), out(2 * B);
    const std::vector<float> in = noise(B, 3);
    std::size_t position = 0;
    for (auto _ : state) {
        for (std::size_t c = 0; c < 2; ++c) {
            // time still holds the previous backward transform, so both halves have to be cleared
            // before the new block goes into the first one.
            std::fill(time.begin(), time.end(), 0.0f);
            std::copy(in.begin(), in.end(), time.begin());
            fftwf_execute(forward);
            std::complex<float>* channelLine = &line[c * K * bins];
            // The newest spectrum replaces the oldest one, the slot last written K blocks ago.
            std::memcpy(&channelLine[position * bins], spectrum, bins * sizeof(fftwf_complex));
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (std::size_t j = 0; j < K; ++j) {
                // Partition j meets the block from j iterations ago. K is added first because the
                // indices are unsigned: with K = 750, position 2 and j = 5 the slot is (2 + 750 -
                // 5) % 750 = 747.
                const std::complex<float>* x = &channelLine[((position + K - j) % K) * bins];
                const std::complex<float>* hj = &H[j * bins];
                for (std::size_t k = 0; k < bins; ++k) {
                    acc[k] += x[k] * hj[k];
                }
            }
            // The sum goes back into spectrum because the backward plan reads from there. That
            // transform may destroy its input, which does no harm as the history lives in line.
            std::memcpy(spectrum, acc.data(), bins * sizeof(fftwf_complex));
            fftwf_execute(backward);
            for (std::size_t i = 0; i < B; ++i) {
                // FFTW does not scale, so a forward and a backward transform together multiply by
                // N, which the division takes out. The old overlap must be read here before the
                // next line replaces it with this block's tail.
                out[c * B + i] = time[i] / float(N) + overlap[c * B + i];
                overlap[c * B + i] = time[B + i] / float(N);
            }
        }
        // Both channels share the position, so it moves only after the second one is done.
        position = (position + 1) % K;
        benchmark::DoNotOptimize(out.data());
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(spectrum);
    state.SetItemsProcessed(state.iterations() * block);
}

// Each length and block size gets four entries: ours with one and with four threads, zita and the
// FFTW loop, with names such as convolution/ours/1s/64/threads:1.
void registerConvolution()
{
    for (double seconds : {1.0, 4.0}) {
        for (std::uint32_t block : {64u, 256u, 1024u}) {
            const std::string tail = "/" + std::to_string(int(seconds)) + "s/" + std::to_string(block);
            for (std::uint32_t threads : {1u, 4u}) {
                // The lambda copies its values because it runs long after these loops have ended.
                // Real time is used since CPU time covers only the calling thread and would leave
                // out work done on the pool.
                benchmark::RegisterBenchmark(("convolution/ours" + tail + "/threads:" + std::to_string(threads)).c_str(),
                                             [=](benchmark::State& s) { ours(s, seconds, block, threads); })
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
            benchmark::RegisterBenchmark(("convolution/zita" + tail).c_str(),
                                         [=](benchmark::State& s) { zita(s, seconds, block); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("convolution/fftw-uniform" + tail).c_str(),
                                         [=](benchmark::State& s) { fftw(s, seconds, block); })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        }
    }
}

// ---- biquad and moving windows ------------------------------------------------------------

constexpr std::uint32_t kFrames = 512;

// The exponent runs from -1 to 1, so the frequency moves between 500 and 2000 Hz. A full turn
// takes about 628 samples; the 512 here reach the top near sample 157 and the bottom near 471.
std::vector<float> sweep()
{
    std::vector<float> v(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        v[i] = float(1000.0 * std::pow(2.0, std::sin(double(i) * 0.01)));
    }
    return v;
}

// Times the coefficient processor and the filter together, one block of kFrames each per
// iteration, on the same fixed input every time.
void biquadPair(benchmark::State& state)
{
    engine::test::TestEngine engine{RATE, kFrames};
    auto coefficients = tmo::test::makeProcessor<tmo::common_atoms::BiquadCoefficientAtomProcessor>({25, 0, 0, 0}, {27});
    auto filter = tmo::test::makeProcessor<engine::IIRProcessor>({0, 27, 26}, {0});
    tmo::test::EventSource<engine::IntEvent> type(25);
    tmo::test::AudioSource frequency(kFrames), gain(kFrames), q(kFrames), input(kFrames);
    type.set({{0, 3}});
    const std::vector<float> f = sweep(), x = noise(kFrames, 4);
    frequency.frames([&](std::uint32_t i) { return f[i]; });
    gain.constant(4.0f);
    q.constant(2.0f);
    input.frames([&](std::uint32_t i) { return x[i]; });
    coefficients->connectInport(0, &type.port);
    coefficients->connectInport(1, &frequency.port);
    coefficients->connectInport(2, &gain.port);
    coefficients->connectInport(3, &q.port);
    filter->connectInport(0, &input.port);
    // The filter reads its coefficients straight from the other processor's outport, so in the
    // timed loop the coefficient processor has to run first or the filter would work on the
    // previous block's values.
    filter->connectInport(1, coefficients->getOutport(0));
    coefficients->updateProcessFunc();
    filter->updateProcessFunc();
    for (auto _ : state) {
        coefficients->processFunc.call(engine.context());
        filter->processFunc.call(engine.context());
        benchmark::DoNotOptimize(tmo::test::audioOut(*filter, 0)->samples());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The coefficients are worked out inside the timed loop, in step with the pair above, which also
// derives its own there. The figure includes the mean and maximum windows too, since one compute
// call makes all three outputs.
void faustBiquad(benchmark::State& state)
{
    faustpeer::FilterPeers peers;
    const std::vector<float> f = sweep();
    std::vector<float> x = noise(kFrames, 4), b0(kFrames), b1(kFrames), b2(kFrames), a1(kFrames), a2(kFrames),
                       y(kFrames), mean(kFrames), maximum(kFrames);
    for (auto _ : state) {
        // The cookbook's peak, every sample.
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const engine::BiquadCoefficients c =
                engine::BiquadCoeffProcessor::computeCoefficients(4, f[i], 2.0, 4.0, RATE);
            b0[i] = float(c.b0);
            b1[i] = float(c.b1);
            b2[i] = float(c.b2);
            a1[i] = float(c.a1);
            a2[i] = float(c.a2);
        }
        peers.compute(int(kFrames), x.data(), b0.data(), b1.data(), b2.data(), a1.data(), a2.data(), y.data(),
                      mean.data(), maximum.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// P needs its audio input at inport 0 and its result at outport 0. The input has the same seed and
// length as in faustWindows, so both filter the same samples.
template <class P>
void moving(benchmark::State& state)
{
    engine::test::TestEngine engine{RATE, kFrames};
    auto p = tmo::test::makeProcessor<P>({0}, {0});
    tmo::test::AudioSource input(kFrames);
    const std::vector<float> x = noise(kFrames, 5);
    input.frames([&](std::uint32_t i) { return x[i]; });
    p->connectInport(0, &input.port);
    p->updateProcessFunc();
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::DoNotOptimize(tmo::test::audioOut(*p, 0)->samples());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Faust computes the tf2 and both windows in one program: the windows'
// share is measured with constant coefficients of the identity.
void faustWindows(benchmark::State& state)
{
    faustpeer::FilterPeers peers;
    std::vector<float> x = noise(kFrames, 5), one(kFrames, 1.0f), zero(kFrames, 0.0f), y(kFrames), mean(kFrames),
                       maximum(kFrames);
    for (auto _ : state) {
        // b0 is 1 and the other four coefficients are 0, so the biquad gives y = x. One zero
        // buffer can stand for all four because they are only inputs.
        peers.compute(int(kFrames), x.data(), one.data(), zero.data(), zero.data(), zero.data(), zero.data(),
                      y.data(), mean.data(), maximum.data());
        benchmark::DoNotOptimize(mean.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

// These macros register before main starts, so these entries come ahead of the convolution ones
// that main adds.
BENCHMARK(biquadPair)->Name("biquad/ours-pair-swept");
BENCHMARK(faustBiquad)->Name("biquad/faust-tf2-cookbook-per-sample");
BENCHMARK(moving<tmo::common_atoms::MovingAverageFilterAtomProcessor>)->Name("window/ours-moving-average-32");
BENCHMARK(moving<tmo::common_atoms::MovingMaximumFilterAtomProcessor>)->Name("window/ours-moving-maximum-32");
BENCHMARK(faustWindows)->Name("window/faust-tf2-mean-and-max-32");

int main(int argc, char** argv)
{
    // The convolution entries have to be registered before RunSpecifiedBenchmarks, which runs only
    // what is registered by then.
    registerConvolution();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
