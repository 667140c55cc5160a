// Transfer functions and transcendental functions at 256 stereo frames, beside Eigen array expressions and
// plain loops over the same samples.

#include "engine/vector/AudioBuffer.h"

#include <benchmark/benchmark.h>
#include <Eigen/Core>

#include <cmath>
#include <random>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;

// 256 frames of 2 channels give 512 samples, and the Eigen and plain rows walk all 512 as one flat
// array, while the engine is passed the frame count and takes the channels from the buffer.
constexpr unsigned kFrames = 256, kChannels = 2, kCount = kFrames * kChannels;
constexpr float kAmount = 0.3f;

// The seed alone decides the random sequence, so rows that pass the same seed and range start from
// identical samples, whichever implementation they time.
AudioBufferPtr makeBuffer(unsigned seed, float lo, float hi) {
    AudioBufferPtr b(AudioBuffer::create(kFrames, kChannels));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (unsigned i = 0; i < kCount; ++i)
        b->samples()[i] = dist(rng);
    // A layout equal to the channel count marks an ordinary buffer, with separate samples for
    // every frame, which is what the loop above has filled in.
    b->layout = kChannels;
    return b;
}

enum class Tf { linear, absLinear, invAbsLinear, cubic, invCubic, rectifyPos, rectifyNeg };
enum class Impl { engine, eigen, plain };

float shaped(Tf tf, float s) {
    switch (tf) {
    case Tf::absLinear: return std::fabs(s);
    case Tf::invAbsLinear: return 1.0f - std::fabs(s);
    case Tf::cubic: return s * s * s;
    case Tf::invCubic: return std::cbrt(s);
    case Tf::rectifyPos: return s > 0.0f ? s : 0.0f;
    case Tf::rectifyNeg: return s > 0.0f ? 0.0f : -s;
    default: return s;
    }
}

// Form 1 (this += amount f(source)) and form 3 (this = base + amount f(source) scale).
template <Tf tf, Impl impl, bool scaledFromBase>
void transfer(benchmark::State& state) {
    // Source and base lie in -1 to 1 and the per-sample scale k in 0 to 1. The base and scale
    // buffers are made for the in-place rows too, which leave them unread.
    auto d = makeBuffer(1, -1, 1), s = makeBuffer(2, -1, 1), base = makeBuffer(3, -1, 1), k = makeBuffer(4, 0, 1);
    // The maps are views of the buffers' own memory, not copies, so they hold only as long as the
    // buffers above live.
    Eigen::Map<Eigen::ArrayXf> ed(d->samples(), kCount);
    Eigen::Map<const Eigen::ArrayXf> es(s->samples(), kCount), eb(base->samples(), kCount),
        ek(k->samples(), kCount);
    for (auto _ : state) {
        if constexpr (impl == Impl::engine) {
            // Set before every call, so each iteration begins with an ordinary destination
            // whatever layout the previous call left.
            d->layout = kChannels;
// Pastes the method name from its stem: modulateCubic becomes modulateCubicScaledTo for form 3 and
// stays as it is for form 1.
#define QUONTA_CALL(Stem)                                                                                    \
    if constexpr (scaledFromBase)                                                                            \
        d->Stem##ScaledTo(*s, kAmount, *base, *k, kFrames);                                                  \
    else                                                                                                     \
        d->Stem(*s, kAmount, kFrames);
            if constexpr (tf == Tf::linear) { QUONTA_CALL(modulateLinear) }
            else if constexpr (tf == Tf::absLinear) { QUONTA_CALL(modulateAbsLinear) }
            else if constexpr (tf == Tf::invAbsLinear) { QUONTA_CALL(modulateInvAbsLinear) }
            else if constexpr (tf == Tf::cubic) { QUONTA_CALL(modulateCubic) }
            else if constexpr (tf == Tf::invCubic) { QUONTA_CALL(modulateInvCubic) }
            else if constexpr (tf == Tf::rectifyPos) { QUONTA_CALL(modulateRectifyPos) }
            else { QUONTA_CALL(modulateRectifyNeg) }
#undef QUONTA_CALL
        } else if constexpr (impl == Impl::eigen) {
            // Returns an unevaluated Eigen expression, whose type differs from function to
            // function. The branches must be if constexpr: the discarded ones then take no part in
            // deducing the return type. The arithmetic happens in the assignment below, in one
            // pass over the samples. The cube root goes through a lambda, which Eigen applies one
            // sample at a time.
            auto f = [&]() {
                if constexpr (tf == Tf::linear) return es;
                else if constexpr (tf == Tf::absLinear) return es.abs();
                else if constexpr (tf == Tf::invAbsLinear) return 1.0f - es.abs();
                else if constexpr (tf == Tf::cubic) return es.cube();
                else if constexpr (tf == Tf::invCubic) return es.unaryExpr([](float x) { return std::cbrt(x); });
                else if constexpr (tf == Tf::rectifyPos) return es.max(0.0f);
                else return (-es).max(0.0f);
            };
            if constexpr (scaledFromBase)
                ed = eb + kAmount * f() * ek;
            else
                ed += kAmount * f();
        } else {
            float* ds = d->samples();
            const float *ss = s->samples(), *bs = base->samples(), *ks = k->samples();
            for (unsigned i = 0; i < kCount; ++i) {
                if constexpr (scaledFromBase)
                    ds[i] = bs[i] + kAmount * shaped(tf, ss[i]) * ks[i];
                else
                    ds[i] += kAmount * shaped(tf, ss[i]);
            }
        }
        benchmark::DoNotOptimize(d->samples());
        benchmark::ClobberMemory();
        // Form 1 adds to its own result on every iteration, so the destination drifts: at most 0.3
        // a step, it needs over three million iterations to pass 1e6. Form 3 rebuilds it from the
        // base and stays within about 1.3.
        if (std::abs(d->samples()[0]) > 1e6f)
            std::fill(d->samples(), d->samples() + kCount, 0.0f);
    }
    // An item is one sample of one channel, 512 per iteration, not a frame.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCount);
}

enum class Fn { exp, log, sin };

template <Fn fn, Impl impl>
void transcendental(benchmark::State& state) {
    // The logarithm needs positive input, so its range starts at 0.01; the other two functions get
    // -3 to 3. The destination is overwritten on every iteration, so nothing accumulates and no
    // reset is needed.
    auto d = makeBuffer(1, -1, 1), s = makeBuffer(2, fn == Fn::log ? 0.01f : -3.0f, 3.0f);
    Eigen::Map<Eigen::ArrayXf> ed(d->samples(), kCount);
    Eigen::Map<const Eigen::ArrayXf> es(s->samples(), kCount);
    for (auto _ : state) {
        if constexpr (impl == Impl::engine) {
            d->layout = kChannels;
            if constexpr (fn == Fn::exp)
                d->expTo(*s, 1, kFrames);
            else if constexpr (fn == Fn::log)
                d->logTo(*s, 1, kFrames);
            else
                d->sinTo(*s, 1, kFrames);
        } else if constexpr (impl == Impl::eigen) {
            if constexpr (fn == Fn::exp)
                ed = es.exp();
            else if constexpr (fn == Fn::log)
                ed = es.log();
            else
                ed = es.sin();
        } else {
            float* ds = d->samples();
            const float* ss = s->samples();
            // The function is a template constant, so the choice is the same for every sample and
            // can be settled at compile time.
            for (unsigned i = 0; i < kCount; ++i)
                ds[i] = fn == Fn::exp ? ::expf(ss[i]) : fn == Fn::log ? ::logf(ss[i]) : ::sinf(ss[i]);
        }
        benchmark::DoNotOptimize(d->samples());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kCount);
}

// Registers six rows for one function, three implementations in each of two forms, under names
// such as tf/cubic/inPlace/engine, which a benchmark filter can select by part.
#define QUONTA_TRANSFER(tf)                                                                                  \
    BENCHMARK(transfer<Tf::tf, Impl::engine, false>)->Name("tf/" #tf "/inPlace/engine");                     \
    BENCHMARK(transfer<Tf::tf, Impl::eigen, false>)->Name("tf/" #tf "/inPlace/eigen");                       \
    BENCHMARK(transfer<Tf::tf, Impl::plain, false>)->Name("tf/" #tf "/inPlace/plain");                       \
    BENCHMARK(transfer<Tf::tf, Impl::engine, true>)->Name("tf/" #tf "/scaledFromBase/engine");               \
    BENCHMARK(transfer<Tf::tf, Impl::eigen, true>)->Name("tf/" #tf "/scaledFromBase/eigen");                 \
    BENCHMARK(transfer<Tf::tf, Impl::plain, true>)->Name("tf/" #tf "/scaledFromBase/plain");

QUONTA_TRANSFER(linear)
QUONTA_TRANSFER(absLinear)
QUONTA_TRANSFER(invAbsLinear)
QUONTA_TRANSFER(cubic)
QUONTA_TRANSFER(invCubic)
QUONTA_TRANSFER(rectifyPos)
QUONTA_TRANSFER(rectifyNeg)

#define QUONTA_TRANSCENDENTAL(fn)                                                                            \
    BENCHMARK(transcendental<Fn::fn, Impl::engine>)->Name("fn/" #fn "/engine");                              \
    BENCHMARK(transcendental<Fn::fn, Impl::eigen>)->Name("fn/" #fn "/eigen");                                \
    BENCHMARK(transcendental<Fn::fn, Impl::plain>)->Name("fn/" #fn "/plain");

QUONTA_TRANSCENDENTAL(exp)
QUONTA_TRANSCENDENTAL(log)
QUONTA_TRANSCENDENTAL(sin)

} // namespace
