// Readouts per 64-frame block against their peers on the same input: the
// level meter's node against a plain loop and Eigen's abs2().maxCoeff() and
// squaredNorm(); the scope observer's node against a plain loop and Eigen's
// minCoeff/maxCoeff; the spectrum analyser's node (orders 10 and 12, overlap
// 0.75, Hann window, falling display off) against FFTW3's real transform
// with the same framing, window, scaling and power loop.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <Eigen/Core>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/ReadoutFixtures.h"
#include "tmo/analysis/ScopeObserverComponentNode.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/SpectrumAnalyserComponentNode.h"
#include "tmo/analysis/SpectrumWindows.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/analysis/VuMeterNode.h"

namespace {

using namespace tmo;

constexpr uint32_t FRAMES = 64;
// The window number sent to the analyser node, and the one type for which hann() returns a table.
constexpr uint32_t HANN = 4;

// A sine of amplitude 0.5 plus noise within 0.25, so values stay inside about ±0.75. The noise
// comes from a generator that relies on unsigned wraparound, and equal seeds give equal signals.
// Seed 1 steps to 1015568748, which divided by 2^31 and quartered makes the first value about
// 0.118.
std::vector<float> signal(uint32_t count, uint32_t seed)
{
    std::vector<float> values(count);
    for (uint32_t j = 0; j < count; ++j) {
        seed = seed * 1664525u + 1013904223u;
        values[j] = float(0.5 * std::sin(0.01 * j)) + float(int32_t(seed)) / 2147483648.0f * 0.25f;
    }
    return values;
}

// Serves both as the node's window source and as the FFTW version's window, so the two use the
// same table. Other types, and lengths outside 32 to 65536, give null. Dividing by n and not n - 1
// makes the window periodic: for n = 1024 it is 0 at k = 0 and 1 at k = 512.
const float* hann(uint32_t type, int32_t n)
{
    static std::vector<std::vector<float>> tables(17);
    if (type != HANN || n < 32 || n > 65536) {
        return nullptr;
    }
    // Length 32 uses slot 5 and 65536 uses slot 16, the last of the 17. Powers of two have a slot
    // each, so their tables are filled once and the returned pointers stay valid; another length
    // shares a slot and refills it.
    std::vector<float>& table = tables[size_t(std::log2(n))];
    if (table.size() != size_t(n)) {
        table.resize(size_t(n));
        for (int32_t k = 0; k < n; ++k) {
            table[size_t(k)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * k / n));
        }
    }
    return table.data();
}

void meterNode(benchmark::State& state)
{
    const uint32_t channels = uint32_t(state.range(0));
    // The comma operator runs engineModel() before instance is read.
    core::TamsoCoreModule* m = (test::engineModel(), core::TamsoCoreModule::instance);
    test::Readout<core::VuMeterNode> meter(m->vuMeterAtomClass.get(), 24);
    meter.sendInt(core::VuMeterNode::CHANNELS_MESSAGE, int32_t(channels));
    meter.look();
    test::AudioInput input(FRAMES, channels);
    input.set(signal(FRAMES * channels, 1));
    meter.node->connectInport(0, &input.port);
    uint64_t block = 0;
    for (auto _ : state) {
        // The flag is true on blocks 12, 24 and so on, once per 768 frames, so the context is
        // rebuilt inside the timed loop.
        const engine::Context context = test::blockContext(FRAMES, ++block % 12 == 0);
        meter.run(context);
        benchmark::DoNotOptimize(meter.memory.data());
    }
}

void meterPlainLoop(benchmark::State& state)
{
    const uint32_t channels = uint32_t(state.range(0));
    const std::vector<float> samples = signal(FRAMES * channels, 1);
    for (auto _ : state) {
        // Room for two channels, the largest count registered below. Peaks are kept as squares, so
        // -0.5 counts as 0.25 and no absolute value or root is needed.
        float peak[2] = {0, 0}, sum[2] = {0, 0};
        for (uint32_t j = 0; j < FRAMES; ++j) {
            for (uint32_t c = 0; c < channels; ++c) {
                const float x = samples[j * channels + c];
                peak[c] = std::max(peak[c], x * x);
                sum[c] += x * x;
            }
        }
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(sum);
    }
}

void meterEigen(benchmark::State& state)
{
    const uint32_t channels = uint32_t(state.range(0));
    const std::vector<float> samples = signal(FRAMES * channels, 1);
    for (auto _ : state) {
        if (channels == 1) {
            Eigen::Map<const Eigen::ArrayXf> x(samples.data(), FRAMES);
            float peak = x.abs2().maxCoeff();
            float sum = x.matrix().squaredNorm();
            benchmark::DoNotOptimize(peak);
            benchmark::DoNotOptimize(sum);
        } else {
            // Eigen stores columns contiguously, so each column is one interleaved frame and each
            // row one channel. The row-wise reductions give one result per channel without copying
            // the samples.
            Eigen::Map<const Eigen::Array<float, 2, Eigen::Dynamic>> x(samples.data(), 2, FRAMES);
            Eigen::Array2f peak = x.abs2().rowwise().maxCoeff();
            Eigen::Array2f sum = x.matrix().rowwise().squaredNorm();
            benchmark::DoNotOptimize(peak);
            benchmark::DoNotOptimize(sum);
        }
    }
}

void scopeObserverNode(benchmark::State& state)
{
    core::ScopeObserverComponentNode node(nullptr, nullptr, 48000.0);
    std::vector<uint8_t> record(8196);
    // The helper node gets this vector's address and size, so the vector must not be resized while
    // the node runs.
    node.getHelperNode()->record = {record.data(), uint32_t(record.size())};
    engine::Arguments yes;
    yes.addBool(true);
    node.processMessage(0, &yes);
    test::AudioInput input(FRAMES, 1);
    input.set(signal(FRAMES, 2));
    node.connectInport(0, &input.port);
    const engine::Context context = test::blockContext(FRAMES);
    for (auto _ : state) {
        node.processFunc.call(&context);
        benchmark::DoNotOptimize(record.data());
    }
}

void scopePlainLoop(benchmark::State& state)
{
    const std::vector<float> samples = signal(FRAMES, 2);
    for (auto _ : state) {
        // Starting from the first sample and not from zero keeps the result right when all samples
        // have the same sign.
        float lo = samples[0], hi = samples[0];
        for (float v : samples) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

void scopeEigen(benchmark::State& state)
{
    const std::vector<float> samples = signal(FRAMES, 2);
    for (auto _ : state) {
        Eigen::Map<const Eigen::ArrayXf> x(samples.data(), FRAMES);
        float lo = x.minCoeff(), hi = x.maxCoeff();
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}

// 64-frame blocks of a longer signal, so that frames fall on different blocks.
const std::vector<float>& analyserInput()
{
    // 65536 samples, an exact multiple of the block, so the read position returns to 0 after 1024
    // blocks and a copy does not run past the end. Being static, it is built once and shared by
    // both analyser benchmarks.
    static const std::vector<float> input = signal(FRAMES * 1024, 3);
    return input;
}

void analyserNode(benchmark::State& state)
{
    const int32_t order = int32_t(state.range(0));
    // The window source is in place before the node exists and before the window type is sent to
    // it.
    core::setSpectrumWindowSource(&hann);
    core::TamsoCoreModule* m = (test::engineModel(), core::TamsoCoreModule::instance);
    // Order 10 gives 4 + 4 x 513 = 2056 bytes, the size of the FFTW version's record of 514
    // floats.
    test::Readout<core::SpectrumAnalyserComponentNode> analyser(m->spectrumAnalyserComponentClass.get(),
                                                               4 + 4 * ((1u << order) / 2 + 1));
    analyser.sendInt(2, order);
    analyser.send(4, [](engine::Arguments& a) { a.addDouble(0.75); });
    analyser.sendInt(3, int32_t(HANN));
    analyser.look();
    test::AudioInput input(FRAMES, 1);
    analyser.node->connectInport(0, &input.port);
    // Runs after the settings and the inport connection, so the process function is chosen with
    // both in place.
    analyser.node->updateProcessFunc();
    const std::vector<float>& samples = analyserInput();
    const engine::Context context = test::blockContext(FRAMES);
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(input.buffer().samples(), samples.data() + at, FRAMES * sizeof(float));
        input.buffer().layout = 1;
        at = (at + FRAMES) % samples.size();
        analyser.run(context);
        benchmark::DoNotOptimize(analyser.memory.data());
    }
}

void analyserFftw(benchmark::State& state)
{
    const uint32_t n = 1u << state.range(0);
    // An overlap of 0.75: for n = 1024, 768 samples are kept and 256 are new, so a transform falls
    // due on every fourth block once the first frame is full. The other iterations just gather
    // samples, and the reported time averages over both.
    const uint32_t keep = n * 3 / 4;
    const float* window = hann(HANN, int32_t(n));
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    // FFTW_MEASURE overwrites both arrays while planning, so the plan is made before they hold
    // data, and outside the timed loop.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_MEASURE);
    std::vector<float> frame(n), powers(n / 2 + 1), record(n / 2 + 2);
    uint32_t filled = 0;
    uint32_t counter = 0;
    const std::vector<float>& samples = analyserInput();
    size_t at = 0;
    const float scale = 1.0f / float(n);
    for (auto _ : state) {
        const float* block = samples.data() + at;
        at = (at + FRAMES) % samples.size();
        uint32_t j = 0;
        while (j < FRAMES) {
            // Takes what is left of the block or what the frame still has room for, whichever is
            // less, so a block could span two frames. With these sizes, all multiples of 64, it
            // takes whole blocks.
            const uint32_t take = std::min(FRAMES - j, n - filled);
            std::memcpy(frame.data() + filled, block + j, take * sizeof(float));
            filled += take;
            j += take;
            if (filled < n) {
                break;
            }
            record[0] = float(counter++);
            for (uint32_t k = 0; k < n; ++k) {
                in[k] = scale * window[k] * frame[k];
            }
            fftwf_execute(plan);
            for (uint32_t k = 0; k <= n / 2; ++k) {
                powers[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
            }
            std::memcpy(record.data() + 1, powers.data(), powers.size() * sizeof(float));
            // Source and destination overlap (samples 256 to 1023 move to 0 to 767 for n = 1024),
            // which needs memmove and not memcpy. Setting filled to keep makes the next samples
            // follow on directly.
            std::memmove(frame.data(), frame.data() + (n - keep), keep * sizeof(float));
            filled = keep;
        }
        benchmark::DoNotOptimize(record.data());
    }
    // The plan refers to both arrays, so it goes first; memory from fftwf_alloc must be returned
    // through fftwf_free.
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

} // namespace

BENCHMARK(meterNode)->Arg(1)->Arg(2);
BENCHMARK(meterPlainLoop)->Arg(1)->Arg(2);
BENCHMARK(meterEigen)->Arg(1)->Arg(2);
BENCHMARK(scopeObserverNode);
BENCHMARK(scopePlainLoop);
BENCHMARK(scopeEigen);
// The argument is the order, so the transforms have 1024 and 4096 points; for the meters above it
// is the channel count.
BENCHMARK(analyserNode)->Arg(10)->Arg(12);
BENCHMARK(analyserFftw)->Arg(10)->Arg(12);

BENCHMARK_MAIN();
