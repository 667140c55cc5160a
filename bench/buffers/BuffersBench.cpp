// Buffer arithmetic at 64, 256 and 1024 frames with 1, 2 and 8 channels, ordinary and compressed, beside
// VOLK and a plain loop over the same samples. "copy" is the memory bound: the bytes an operation moves,
// copied with memcpy.
//
// Every row of one shape works on the same buffers in the same placements (see Operands), so the engine's
// and VOLK's rows differ in their code only.
//
// VOLK runs its own aligned kernels of the build's instruction set (a_avx in the AVX2 program, a_sse in the
// SSE4.1 program), called directly: its run-time dispatcher would pick AVX code in both programs (and its
// ORC variant for some kernels), which compares neither like with like.

#include "engine/vector/AudioBuffer.h"

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#define LV_HAVE_SSE 1
#if defined(QUONTA_ISA_AVX2)
#define LV_HAVE_AVX 1
#endif
#include <volk/volk_32f_s32f_multiply_32f.h>
#include <volk/volk_32f_x2_add_32f.h>
#include <volk/volk_32f_x2_multiply_32f.h>

#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>
#include <xmmintrin.h>

namespace {

#if defined(QUONTA_ISA_AVX2)
#define QUONTA_VOLK(kernel) kernel##_a_avx
#else
#define QUONTA_VOLK(kernel) kernel##_a_sse
#endif

using engine::AudioBuffer;
using engine::AudioBufferPtr;

// Fills `b` with the seed's samples: ordinary with its own channel count, or compressed (its first frame
// repeated through the first vector).
void fillRandom(AudioBuffer& b, unsigned frames, bool isCompressed, unsigned seed) {
    const unsigned channels = b.channels;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    float* s = b.samples();
    for (std::size_t i = 0; i < (std::size_t(frames) * channels + 7) / 8 * 8; ++i)
        s[i] = dist(rng);
    if (isCompressed) {
        for (unsigned i = channels; i < 8; ++i)
            s[i] = s[i % channels];
        b.layout = 0;
    } else {
        b.layout = channels;
    }
}

using FloatVector = std::vector<float, Eigen::aligned_allocator<float>>;

// The buffers of one shape, shared by every row of that shape, in kPlacements sets: a row's k-th run works
// on set k mod kPlacements, from the same samples (the library runs a row once per repetition, after the
// runs that find its iteration count). So with a multiple of kPlacements repetitions every row of a shape
// meets the same placements as often: these kernels are bound by their loads and stores, and how fast a loop
// runs depends on where its buffers lie (their offsets from one another, from a 64-byte line and from a
// page; seen: VOLK's row 1.5x slower in one placement than in another, ours less), which fresh allocations
// per run left to chance, differently for each row. `b` has the shape's channel count, `monoB` one channel
// (the engine's multiply-accumulate takes a mono factor).
constexpr unsigned kPlacements = 5;

struct Operands {
    AudioBufferPtr d, a, b, monoB;
    FloatVector spacer, tmp, copyDst, copySrc;
};

constexpr unsigned kChannels[] = {1, 2, 8};
constexpr unsigned kFrames[] = {64, 256, 1024};

using OperandKey = std::tuple<unsigned, unsigned, bool, unsigned>;

// Every set of every shape, made in one fixed order before the first row runs. Made at a shape's first run,
// they followed the rows' random order, so each pass of the program put them somewhere else.
std::map<OperandKey, Operands> makeOperands() {
    std::map<OperandKey, Operands> pool;
    for (bool isCompressed : {false, true})
        for (unsigned channels : kChannels)
            for (unsigned frames : kFrames)
                for (unsigned placement = 0; placement < kPlacements; ++placement) {
                    Operands& o = pool[{channels, frames, isCompressed, placement}];
                    const std::size_t n = std::size_t(frames) * channels;
                    o.d.reset(AudioBuffer::create(frames, channels));
                    // Moves the operands of each set by another 1,056 bytes from the destination (a page is
                    // not a multiple of it, and it changes the 64-byte phase).
                    o.spacer.assign(placement * 264 + 1, 0.0f);
                    o.a.reset(AudioBuffer::create(frames, channels));
                    o.b.reset(AudioBuffer::create(frames, channels));
                    o.monoB.reset(AudioBuffer::create(frames, 1));
                    o.tmp.assign(n + 8, 0.0f);
                    // The most any row copies: four streams, two of them read and two written.
                    o.copyDst.assign(n * 2 + 8, 0.0f);
                    o.copySrc.assign(n * 2 + 8, 0.5f);
                }
    return pool;
}

std::map<OperandKey, Operands> operandPool = makeOperands();

Operands& operandsFor(unsigned channels, unsigned frames, bool isCompressed, unsigned placement) {
    Operands& o = operandPool.at({channels, frames, isCompressed, placement});
    fillRandom(*o.d, frames, false, 1);
    fillRandom(*o.a, frames, isCompressed, 2);
    fillRandom(*o.b, frames, isCompressed, 3);
    fillRandom(*o.monoB, frames, isCompressed, 3);
    return o;
}

struct FpMode {
    FpMode() { _mm_setcsr(0x1F80u | 0x8000u | 0x0040u); }
} const kFpMode;

enum class Op { add, multiply, multiplyAccumulate, modulateLinear };
enum class Impl { engine, volk, plain, copy };

constexpr float kAmount = 0.3f;

// Bytes an operation must move at least: its reads and its write, in floats of the destination's size.
std::size_t streamsOf(Op op) { return op == Op::multiplyAccumulate ? 4 : 3; }

template <Op op, Impl impl>
void run(benchmark::State& state) {
    const unsigned frames = unsigned(state.range(0)), channels = unsigned(state.range(1));
    const bool isCompressed = state.range(2) != 0;
    const bool monoB = op == Op::multiplyAccumulate && impl == Impl::engine;
    static std::map<std::tuple<unsigned, unsigned, bool>, unsigned> runs; // of this row, by shape
    const unsigned placement = runs[{channels, frames, isCompressed}]++ % kPlacements;
    Operands& o = operandsFor(channels, frames, isCompressed, placement);
    AudioBuffer* d = o.d.get();
    const AudioBuffer* a = o.a.get();
    const AudioBuffer* b = monoB ? o.monoB.get() : o.b.get();
    const std::size_t n = std::size_t(frames) * channels;
    FloatVector& tmp = o.tmp;
    FloatVector& copyDst = o.copyDst;
    const FloatVector& copySrc = o.copySrc;
    float* ds = d->samples();
    const float* as = a->samples();
    const float* bs = b->samples();

    for (auto _ : state) {
        // Every row gets its operands afresh on each call, as a caller does (a processor reads its ports'
        // buffers, a plain caller its pointers and count): left loop-invariant, an inlined kernel has its
        // setup (trip counts, tail bounds) hoisted out of the timed loop, which no caller gets.
        AudioBuffer* dv = d;
        const AudioBuffer* av = a;
        const AudioBuffer* bv = b;
        float* dsv = ds;
        const float* asv = as;
        const float* bsv = bs;
        float* tv = tmp.data();
        auto count = unsigned(n);
        auto framesv = frames;
        benchmark::DoNotOptimize(dv);
        benchmark::DoNotOptimize(av);
        benchmark::DoNotOptimize(bv);
        benchmark::DoNotOptimize(dsv);
        benchmark::DoNotOptimize(asv);
        benchmark::DoNotOptimize(bsv);
        benchmark::DoNotOptimize(tv);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(framesv);
        if constexpr (impl == Impl::engine) {
            if constexpr (op == Op::add)
                dv->add(*av, framesv);
            else if constexpr (op == Op::multiply)
                dv->multiply(*av, framesv);
            else if constexpr (op == Op::modulateLinear)
                dv->modulateLinear(*av, kAmount, framesv);
            else {
                switch (channels) {
                case 1: dv->multiplyAccumulate<1, 1>(*av, *bv, framesv); break;
                case 2: dv->multiplyAccumulate<2, 1>(*av, *bv, framesv); break;
                default: dv->multiplyAccumulate<8, 1>(*av, *bv, framesv); break;
                }
            }
        } else if constexpr (impl == Impl::volk) {
            if constexpr (op == Op::add)
                QUONTA_VOLK(volk_32f_x2_add_32f)(dsv, dsv, asv, count);
            else if constexpr (op == Op::multiply)
                QUONTA_VOLK(volk_32f_x2_multiply_32f)(dsv, dsv, asv, count);
            else if constexpr (op == Op::modulateLinear) {
                QUONTA_VOLK(volk_32f_s32f_multiply_32f)(tv, asv, kAmount, count);
                QUONTA_VOLK(volk_32f_x2_add_32f)(dsv, dsv, tv, count);
            } else {
                QUONTA_VOLK(volk_32f_x2_multiply_32f)(tv, asv, bsv, count);
                QUONTA_VOLK(volk_32f_x2_add_32f)(dsv, dsv, tv, count);
            }
        } else if constexpr (impl == Impl::plain) {
            // ivdep: the buffers are distinct, so the loop is the vector loop the compiler makes of it, not
            // the scalar fallback of its run-time overlap check.
            if constexpr (op == Op::add) {
#pragma GCC ivdep
                for (std::size_t i = 0; i < count; ++i)
                    dsv[i] += asv[i];
            } else if constexpr (op == Op::multiply) {
#pragma GCC ivdep
                for (std::size_t i = 0; i < count; ++i)
                    dsv[i] *= asv[i];
            } else if constexpr (op == Op::modulateLinear) {
#pragma GCC ivdep
                for (std::size_t i = 0; i < count; ++i)
                    dsv[i] += asv[i] * kAmount;
            } else {
#pragma GCC ivdep
                for (std::size_t i = 0; i < count; ++i)
                    dsv[i] += asv[i] * bsv[i];
            }
        } else {
            std::memcpy(copyDst.data(), copySrc.data(), n * streamsOf(op) / 2 * sizeof(float));
        }
        benchmark::DoNotOptimize(ds);
        benchmark::ClobberMemory();
        // Keep values bounded across iterations.
        if constexpr (impl != Impl::copy)
            if (std::abs(ds[0]) > 1e6f)
                std::fill(ds, ds + n, 0.0f);
    }
    // The destination stays ordinary (no operation here compresses it), so every call took the same path; it is
    // checked here, not in the timed loop, where a test of the header would be work the other rows do not do.
    if (impl == Impl::engine && d->layout != channels)
        state.SkipWithError("the destination was compressed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n * streamsOf(op) * sizeof(float)));
}

void shapes(benchmark::internal::Benchmark* b) {
    for (int compressedOperand : {0, 1})
        for (unsigned channels : kChannels)
            for (unsigned frames : kFrames)
                b->Args({frames, channels, compressedOperand});
    b->ArgNames({"frames", "ch", "compressed"});
}

void ordinaryShapes(benchmark::internal::Benchmark* b) {
    for (unsigned channels : kChannels)
        for (unsigned frames : kFrames)
            b->Args({frames, channels, 0});
    b->ArgNames({"frames", "ch", "compressed"});
}

#define QUONTA_BENCH_OP(op)                                                                                  \
    BENCHMARK(run<Op::op, Impl::engine>)->Name(#op "/engine")->Apply(shapes);                               \
    BENCHMARK(run<Op::op, Impl::volk>)->Name(#op "/volk")->Apply(ordinaryShapes);                           \
    BENCHMARK(run<Op::op, Impl::plain>)->Name(#op "/plain")->Apply(ordinaryShapes);                         \
    BENCHMARK(run<Op::op, Impl::copy>)->Name(#op "/copy")->Apply(ordinaryShapes);

QUONTA_BENCH_OP(add)
QUONTA_BENCH_OP(multiply)
QUONTA_BENCH_OP(multiplyAccumulate)
QUONTA_BENCH_OP(modulateLinear)

} // namespace

BENCHMARK_MAIN();
