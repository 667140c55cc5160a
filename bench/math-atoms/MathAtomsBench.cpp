// The math atoms' processors per block (64 and 256 frames, one and two
// channels) against VOLK's kernels (its own dispatch: the best this machine
// has) and Eigen array expressions of the same functions, and the audio
// delay-compensation atom against Faust's de.delay. One program per
// instruction-set build; report the ratios (a loaded machine gives ratios,
// not absolutes).

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <volk/volk.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "FaustDelayPrograms.h"
#include "engine/core/Arguments.h"
#include "support/TestEngine.h"
#include "tmo/device/DelayCompensationAtomProcessors.h"
#include "tmo/math/MathAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace {

using namespace tmo::common_atoms;
using tmo::test::AudioSource;
using tmo::test::makeProcessor;

// Used as a template argument, so each benchmark instance has its function fixed at compile time
// and the switches on F inside the timed loops can fold to one case.
enum class Function { exp, log, sin, reciprocal, limit, dbToLinear, linearToDb, pitchToLinear, linearToPitch };

// Inputs inside each function's useful range, a different value per sample.
float inputAt(Function f, std::uint32_t i)
{
    // Runs from 0 to 1 with both ends included and repeats every 251 samples: i = 125 gives 0.5, i
    // = 250 gives 1, i = 251 gives 0.
    const float t = float(i % 251) / 250.0f;
    switch (f) {
    case Function::exp: return -10.0f + 20.0f * t;
    case Function::log:
    case Function::reciprocal:
    case Function::linearToDb:
    // The 0.001 offset keeps the input above zero, where the logarithms and the reciprocal are
    // finite.
    case Function::linearToPitch: return 0.001f + 4.0f * t;
    case Function::sin: return -6.0f + 12.0f * t;
    // Spans -2 to 2, wider than the limits used below (-0.5 and 0.25 to 0.85), so samples fall
    // under, between and over them.
    case Function::limit: return -2.0f + 4.0f * t;
    case Function::dbToLinear: return -90.0f + 100.0f * t;
    case Function::pitchToLinear: return 127.0f * t;
    }
    return t;
}

// Every argument list in these benchmarks puts frames at index 0 and channels at index 1; the
// delay rows add their delay at index 2.
std::uint32_t framesOf(const benchmark::State& state) { return std::uint32_t(state.range(0)); }
std::uint32_t channelsOf(const benchmark::State& state) { return std::uint32_t(state.range(1)); }

void count(benchmark::State& state)
{
    // An item is one sample of one channel, so 256 frames of stereo count as 512 items per
    // iteration.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * framesOf(state) * channelsOf(state));
}

template <Function F>
void BM_Ours(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state), channels = channelsOf(state);
    engine::test::TestEngine engine(48000, frames);
    // Port type 0 goes with one channel and 1 with two.
    const engine::PortType type = channels == 1 ? 0 : 1;
    AudioSource input(frames, channels), lower(frames), upper(frames);
    // Stereo walks the same sequence the VOLK and Eigen arrays hold (frame 3, channel 1 uses index
    // 7); mono takes every second index.
    input.frames([](std::uint32_t i, std::uint32_t c) { return inputAt(F, i * 2 + c); });
    lower.constant(-0.5f);
    upper.frames([](std::uint32_t i) { return 0.25f + float(i % 7) * 0.1f; });
    // The cases create different processor classes, so ownership moves by release and reset into
    // one pointer to the base class, with its own deleter.
    std::unique_ptr<engine::Processor, void (*)(engine::Processor*)> p(nullptr, [](engine::Processor* q) { delete q; });
    // Domain codes as the cases below use them: 0 is linear, 1 is decibels, 2 is pitch.
    auto converter = [&](int32_t from, int32_t to) {
        auto c = makeProcessor<DomainConverterAtomProcessor>({type}, {type});
        c->sourceDomain = from;
        c->destinationDomain = to;
        return c.release();
    };
    switch (F) {
    case Function::exp: p.reset(makeProcessor<ExponentialProcessor>({type}, {type}).release()); break;
    case Function::log: p.reset(makeProcessor<LogarithmProcessor>({type}, {type}).release()); break;
    case Function::sin: p.reset(makeProcessor<SineProcessor>({type}, {type}).release()); break;
    case Function::reciprocal: p.reset(makeProcessor<ReciprocalProcessor>({type}, {type}).release()); break;
    case Function::limit: p.reset(makeProcessor<LimitRangeProcessor>({type, 0, 0}, {type}).release()); break;
    case Function::dbToLinear: p.reset(converter(1, 0)); break;
    case Function::linearToDb: p.reset(converter(0, 1)); break;
    case Function::pitchToLinear: p.reset(converter(2, 0)); break;
    case Function::linearToPitch: p.reset(converter(0, 2)); break;
    }
    p->connectInport(0, &input.port);
    if (F == Function::limit) {
        p->connectInport(1, &lower.port);
        p->connectInport(2, &upper.port);
    }
    // Comes after the domains are set and the inports connected, and before the loop first calls
    // processFunc.
    p->updateProcessFunc();
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    count(state);
}

// 32-byte aligned arrays of frames x channels samples.
struct Arrays {
    // Allocates all four arrays for every function, though some cases leave aux or aux2 unread.
    // The memory starts uninitialized, so a benchmark must fill what it reads.
    explicit Arrays(std::size_t n) : n(n), in(make(n)), out(make(n)), aux(make(n)), aux2(make(n)) {}
    static float* make(std::size_t n) { return static_cast<float*>(volk_malloc(n * sizeof(float), volk_get_alignment())); }
    ~Arrays()
    {
        for (float* a : {in, out, aux, aux2}) {
            // Memory from volk_malloc has to go back through volk_free.
            volk_free(a);
        }
    }
    std::size_t n;
    float* in = nullptr;
    float* out = nullptr;
    float* aux = nullptr;
    float* aux2 = nullptr;
};

template <Function F>
void BM_Volk(benchmark::State& state)
{
    // The kernels work sample by sample, so the channels are simply laid out as one longer array.
    const auto n = unsigned(framesOf(state) * channelsOf(state));
    Arrays a(n);
    for (unsigned i = 0; i < n; ++i) {
        a.in[i] = inputAt(F, i);
        // One array serves three cases: the lower limit for limit, the floor under the logarithm
        // for linearToDb, and the numerator 1 for reciprocal.
        a.aux[i] = F == Function::limit ? -0.5f : F == Function::linearToDb ? 1e-15f : 1.0f;
        a.aux2[i] = 0.25f + float(i % 7) * 0.1f;
    }
    for (auto _ : state) {
        switch (F) {
        case Function::exp: volk_32f_exp_32f(a.out, a.in, n); break;
        case Function::log:
            // Natural log as log2(x) * ln 2: an input of 4 gives 2, then about 1.386. The second
            // kernel works in place on out.
            volk_32f_log2_32f(a.out, a.in, n);
            volk_32f_s32f_multiply_32f(a.out, a.out, 0.6931472f, n);
            break;
        case Function::sin: volk_32f_sin_32f(a.out, a.in, n); break;
        case Function::reciprocal: volk_32f_x2_divide_32f(a.out, a.aux, a.in, n); break;
        case Function::limit:
            // Raises to the lower limit first, then caps at the upper one: -2 becomes -0.5, and 2
            // becomes that sample's upper value.
            volk_32f_x2_max_32f(a.out, a.in, a.aux, n);
            volk_32f_x2_min_32f(a.out, a.out, a.aux2, n);
            break;
        case Function::dbToLinear:
            // The factor is ln(10) / 20, which turns 10^(dB / 20) into a single exp: -20 dB gives
            // about -2.3026, then 0.1.
            volk_32f_s32f_multiply_32f(a.out, a.in, 0.115129255f, n);
            volk_32f_exp_32f(a.out, a.out, n);
            break;
        case Function::linearToDb:
            // The floor of 1e-15 keeps the logarithm away from zero and bounds the result at about
            // -300 dB. The later factor is 20 * log10(2), so 0.5 gives about -6.02 dB.
            volk_32f_x2_max_32f(a.out, a.in, a.aux, n);
            volk_32f_log2_32f(a.out, a.out, n);
            volk_32f_s32f_multiply_32f(a.out, a.out, 6.0205999f, n);
            break;
        case Function::pitchToLinear:
            // Scales by ln(2) / 12 per semitone and adds the log of the frequency at pitch 0:
            // pitch 69 gives 3.9856 + 2.1012 = 6.0868, whose exp is about 440.
            volk_32f_s32f_multiply_32f(a.out, a.in, 0.057762265f, n);
            volk_32f_s32f_add_32f(a.out, a.out, 2.1011784f, n);
            volk_32f_exp_32f(a.out, a.out, n);
            break;
        case Function::linearToPitch:
            // The inverse of pitchToLinear: 440 has log2 of about 8.7814, times 12 is 105.376,
            // less 36.376 is 69.
            volk_32f_log2_32f(a.out, a.in, n);
            volk_32f_s32f_multiply_32f(a.out, a.out, 12.0f, n);
            volk_32f_s32f_add_32f(a.out, a.out, -36.37632f, n);
            break;
        }
        benchmark::ClobberMemory();
    }
    count(state);
}

template <Function F>
void BM_Eigen(benchmark::State& state)
{
    const auto n = Eigen::Index(framesOf(state) * channelsOf(state));
    Arrays a{std::size_t(n)};
    for (Eigen::Index i = 0; i < n; ++i) {
        a.in[i] = inputAt(F, std::uint32_t(i));
        a.aux2[i] = 0.25f + float(i % 7) * 0.1f;
    }
    // The maps own nothing: assigning to y writes straight into a.out, so no result array is
    // allocated in the loop.
    Eigen::Map<Eigen::ArrayXf, Eigen::Aligned32> x(a.in, n), y(a.out, n), upper(a.aux2, n);
    for (auto _ : state) {
        switch (F) {
        case Function::exp: y = x.exp(); break;
        case Function::log: y = x.log(); break;
        case Function::sin: y = x.sin(); break;
        case Function::reciprocal: y = x.inverse(); break;
        // The lower limit is a scalar here, while the upper limit is read per sample.
        case Function::limit: y = x.max(-0.5f).min(upper); break;
        case Function::dbToLinear: y = (x * 0.115129255f).exp(); break;
        case Function::linearToDb: y = x.max(1e-15f).log10() * 20.0f; break;
        case Function::pitchToLinear: y = (x * 0.057762265f + 2.1011784f).exp(); break;
        // Goes through the natural log, so the factor is 12 / ln(2) instead of the 12 used after
        // log2.
        case Function::linearToPitch: y = x.log() * 17.31234f - 36.37632f; break;
        }
        benchmark::ClobberMemory();
    }
    count(state);
}

void shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frames", "channels"});
    for (int frames : {64, 256}) {
        for (int channels : {1, 2}) {
            b->Args({frames, channels});
        }
    }
}

// The name F becomes both the enumerator and the row label, so exp yields Ours/exp, Volk/exp and
// Eigen/exp, each in four shapes. The last line has no semicolon because each use supplies it.
#define QUONTA_MATH_BENCH(F)                                                                                           \
    BENCHMARK(BM_Ours<Function::F>)->Name("Ours/" #F)->Apply(shapes);                                                \
    BENCHMARK(BM_Volk<Function::F>)->Name("Volk/" #F)->Apply(shapes);                                                \
    BENCHMARK(BM_Eigen<Function::F>)->Name("Eigen/" #F)->Apply(shapes)

QUONTA_MATH_BENCH(exp);
QUONTA_MATH_BENCH(log);
QUONTA_MATH_BENCH(sin);
QUONTA_MATH_BENCH(reciprocal);
QUONTA_MATH_BENCH(limit);
QUONTA_MATH_BENCH(dbToLinear);
QUONTA_MATH_BENCH(linearToDb);
QUONTA_MATH_BENCH(pitchToLinear);
QUONTA_MATH_BENCH(linearToPitch);

void delayShapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frames", "channels", "delay"});
    for (int frames : {64, 256}) {
        for (int channels : {1, 2}) {
            for (int delay : {64, 4096}) {
                // These channel and delay values are exactly the pairs makeDelay accepts; another
                // value would give BM_FaustDelay a null program, which it would dereference.
                b->Args({frames, channels, delay});
            }
        }
    }
}

void BM_OursDelay(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state), channels = channelsOf(state);
    engine::test::TestEngine engine(48000, frames);
    const engine::PortType type = channels == 1 ? 0 : 1;
    auto p = makeProcessor<DelayCompensationProcessor>({type}, {type});
    AudioSource input(frames, channels);
    // Channel 1 is channel 0 shifted down by 1, and BM_FaustDelay fills its input with the same
    // formula, so both sides process equal samples.
    input.frames([](std::uint32_t i, std::uint32_t c) { return float(i % 97) * 0.01f - float(c); });
    p->connectInport(0, &input.port);
    p->setDelayTime(std::int32_t(state.range(2)));
    for (auto _ : state) {
        p->processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    count(state);
}

void BM_FaustDelay(benchmark::State& state)
{
    const int frames = int(framesOf(state)), channels = int(channelsOf(state));
    // Created once outside the loop, so the delay lines carry over from one block to the next.
    std::unique_ptr<faustbench::Program> program = faustbench::makeDelay(channels, int(state.range(2)));
    std::vector<std::vector<float>> in{std::size_t(channels), std::vector<float>(std::size_t(frames))};
    std::vector<std::vector<float>> out = in;
    // With one channel, both entries point at channel 0, which keeps the second index in range;
    // with two, the second entry is channel 1.
    float* ins[2] = {in[0].data(), in[std::size_t(channels) - 1].data()};
    float* outs[2] = {out[0].data(), out[std::size_t(channels) - 1].data()};
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < frames; ++i) {
            in[std::size_t(c)][std::size_t(i)] = float(i % 97) * 0.01f - float(c);
        }
    }
    for (auto _ : state) {
        program->run(ins, outs, frames);
        benchmark::ClobberMemory();
    }
    count(state);
}

BENCHMARK(BM_OursDelay)->Name("Ours/delayCompensation")->Apply(delayShapes);
BENCHMARK(BM_FaustDelay)->Name("Faust/delay")->Apply(delayShapes);

} // namespace

BENCHMARK_MAIN();
