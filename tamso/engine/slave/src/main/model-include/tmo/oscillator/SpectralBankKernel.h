#pragma once

// The spectral oscillator's bank kernel, one template for its 144 instances
// (SpectralWavetableOscillatorAtomProcessor::renderBank), and the sine
// policies it is instantiated with. Include it only from sources compiled
// at an engine level: it takes the level's vector width.
//
// Lanes: the AVX2 build works eight partials at a time with fused
// multiply-adds; the SSE4.1 build four at a time and rounds every product
// before its sum (the double frequency's too). Each build is exact to its
// own rule, so their outputs differ in the last bits:
//   - group step of the stretch powers: ((s s)^2)^2 over eight lanes,
//     (s s)(s s) over four;
//   - the lane sums folded ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)),
//     or (l0 + l1) + (l2 + l3).
//
// A sine policy turns the sine argument (cycles) into y and q, whose product
// is the partial's sine; the kernel adds q x (level x y) to its lane sums.
// `level` scales a partial's mixed amplitude first (exactly: by a power of
// two). Policies: PolynomialSine ("high_quality_sine" on) and ParabolaSine
// (off, the instances processFastSine names).

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/AtomPortAccess.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtomProcessor.h"

namespace tmo::common_atoms::spectral {

#if defined(__AVX2__) && defined(__FMA__)
inline constexpr int kLanes = 8;
inline constexpr bool kFused = true;
struct Vec {
    __m256 v;
};
inline Vec set1(float x) noexcept { return {_mm256_set1_ps(x)}; }
inline Vec load(const float* p) noexcept { return {_mm256_load_ps(p)}; }
inline Vec loadu(const float* p) noexcept { return {_mm256_loadu_ps(p)}; }
inline void store(float* p, Vec a) noexcept { _mm256_store_ps(p, a.v); }
inline Vec operator+(Vec a, Vec b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
inline Vec operator-(Vec a, Vec b) noexcept { return {_mm256_sub_ps(a.v, b.v)}; }
inline Vec operator*(Vec a, Vec b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
// a x b + c, one rounding.
inline Vec fma(Vec a, Vec b, Vec c) noexcept { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
// c - a x b, one rounding.
inline Vec fnma(Vec a, Vec b, Vec c) noexcept { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
inline Vec floor(Vec a) noexcept { return {_mm256_floor_ps(a.v)}; }
// The instructions' own operand rule: a NaN in either gives b.
inline Vec max(Vec a, Vec b) noexcept { return {_mm256_max_ps(a.v, b.v)}; }
inline Vec min(Vec a, Vec b) noexcept { return {_mm256_min_ps(a.v, b.v)}; }
inline Vec lessThan(Vec a, Vec b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline Vec atLeast(Vec a, Vec b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
inline Vec select(Vec mask, Vec yes, Vec no) noexcept { return {_mm256_blendv_ps(no.v, yes.v, mask.v)}; }
inline Vec keep(Vec mask, Vec a) noexcept { return {_mm256_and_ps(mask.v, a.v)}; }
inline Vec abs(Vec a) noexcept { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
inline Vec laneOffsets() noexcept { return {_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)}; }
inline float foldLanes(Vec a) noexcept
{
    alignas(32) float l[8];
    _mm256_store_ps(l, a.v);
    return ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]));
}
inline double fmaDouble(double a, double b, double c) noexcept { return std::fma(a, b, c); }
#else
inline constexpr int kLanes = 4;
inline constexpr bool kFused = false;
struct Vec {
    __m128 v;
};
inline Vec set1(float x) noexcept { return {_mm_set1_ps(x)}; }
inline Vec load(const float* p) noexcept { return {_mm_load_ps(p)}; }
inline Vec loadu(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
inline void store(float* p, Vec a) noexcept { _mm_store_ps(p, a.v); }
inline Vec operator+(Vec a, Vec b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
inline Vec operator-(Vec a, Vec b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
inline Vec operator*(Vec a, Vec b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
inline Vec fma(Vec a, Vec b, Vec c) noexcept { return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)}; }
inline Vec fnma(Vec a, Vec b, Vec c) noexcept { return {_mm_sub_ps(c.v, _mm_mul_ps(a.v, b.v))}; }
inline Vec floor(Vec a) noexcept { return {_mm_floor_ps(a.v)}; }
inline Vec max(Vec a, Vec b) noexcept { return {_mm_max_ps(a.v, b.v)}; }
inline Vec min(Vec a, Vec b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
inline Vec lessThan(Vec a, Vec b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Vec atLeast(Vec a, Vec b) noexcept { return {_mm_cmpge_ps(a.v, b.v)}; }
inline Vec select(Vec mask, Vec yes, Vec no) noexcept { return {_mm_blendv_ps(no.v, yes.v, mask.v)}; }
inline Vec keep(Vec mask, Vec a) noexcept { return {_mm_and_ps(mask.v, a.v)}; }
inline Vec abs(Vec a) noexcept { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline Vec laneOffsets() noexcept { return {_mm_setr_ps(0, 1, 2, 3)}; }
inline float foldLanes(Vec a) noexcept
{
    alignas(16) float l[4];
    _mm_store_ps(l, a.v);
    return (l[0] + l[1]) + (l[2] + l[3]);
}
inline double fmaDouble(double a, double b, double c) noexcept { return a * b + c; }
#endif

// The fold both sines share: the argument's fractional turn moved to the
// half period around a crest, t in [-0.5, 0.5], sin(pi t) = sin(2 pi theta).
inline Vec triangle(Vec theta) noexcept
{
    const Vec f = theta - floor(theta);
    const Vec y = f - set1(0.25f);
    const Vec e = y - keep(atLeast(y, set1(0.5f)), set1(1.0f));
    return set1(0.5f) - abs(e + e);
}

// sin(2 pi theta) as y q: the triangle value and an odd polynomial of degree
// seven in it; within 1.45e-5 of the sine, crests +-1.0000144.
struct PolynomialSine {
    static Vec level(Vec amplitude) noexcept { return amplitude; }
    static void fold(Vec theta, Vec& y, Vec& q) noexcept
    {
        y = triangle(theta);
        const Vec z = y * y;
        q = fma(fma(fma(set1(-0.548397124f), z, set1(2.53922176f)), z, set1(-5.16678619f)), z, set1(3.14159274f));
    }
};

// The fast sine: the triangle value t and the parabola weight 1 - |t|, the
// level scaled by 4 (exact), so a term is 4 t (1 - |t|) x level: one
// parabola per half period, odd harmonics only (the third 28.63 dB, the
// fifth 41.94 dB under the fundamental), within 0.0560096 of the sine.
struct ParabolaSine {
    static Vec level(Vec amplitude) noexcept { return amplitude * set1(4.0f); }
    static void fold(Vec theta, Vec& y, Vec& q) noexcept
    {
        y = triangle(theta);
        q = set1(1.0f) - abs(y);
    }
};

// One per-frame input: sample (frame, channel) at frame x stride, the
// second channel one on when there is one; frames past the buffer read its
// last. No buffer reads 0.
struct FrameInput {
    const float* samples;
    std::uint32_t stride;
    std::uint32_t right;
    std::uint32_t last;
    float at(std::uint32_t frame, std::uint32_t channel) const noexcept
    {
        return samples[std::size_t(std::min(frame, last)) * stride + (channel != 0 ? right : 0)];
    }
};

inline const engine::AudioBuffer* audioBufferOf(engine::DynamicPortsProcessor& processor, engine::uint index) noexcept
{
    using namespace core::atom_ports;
    const engine::AudioBuffer* b = audioOf(inportAt<engine::AudioInport>(processor, index));
    return b != nullptr && b->channelCount() != 0 ? b : nullptr;
}

inline FrameInput frameInputOf(engine::DynamicPortsProcessor& processor, engine::uint index) noexcept
{
    static const float zeros[8] = {};
    const engine::AudioBuffer* b = audioBufferOf(processor, index);
    if (b == nullptr) {
        return {zeros, 0, 0, 0};
    }
    const bool perFrame = !b->isCompressed() && b->frameCapacity() > 0;
    return {b->samples(), perFrame ? b->frameStride() : 0, b->channelCount() > 1 ? 1u : 0u,
            perFrame ? b->frameCapacity() - 1 : 0};
}

inline float firstSampleOf(engine::DynamicPortsProcessor& processor, engine::uint index, float fallback) noexcept
{
    const engine::AudioBuffer* b = audioBufferOf(processor, index);
    return b != nullptr ? b->samples()[0] : fallback;
}

inline const engine::EventBufferBase* eventsAt(engine::DynamicPortsProcessor& processor, engine::uint index) noexcept
{
    using namespace core::atom_ports;
    return eventsOf(inportAt<engine::DiscreteParameterInport>(processor, index));
}

inline float ratioOf(std::int32_t index) noexcept
{
    return kSpectralRatios[std::clamp(index, 0, 14)];
}

enum Port : engine::uint {
    positionPort,
    pitchPort,
    phaseModulationPort,
    ratioNumeratorPort,
    ratioDenominatorPort,
    transposePort,
    mirrorOffsetPort,
    frequencyOffsetPort,
    gatePort,
    stretchPort,
    bank1RatioPort,
    bank0RatioPort,
    bank1RatioSelectPort,
    bank0RatioSelectPort,
    spreadPort,
    portCount
};

// The window's sum of `input`'s channel c over frames k .. k + s - 1, in the
// order ((x1 + x0) + x2) + x3.
template <int S>
float windowSum(const FrameInput& input, std::uint32_t k, std::uint32_t c) noexcept
{
    if constexpr (S == 1) {
        return input.at(k, c);
    } else if constexpr (S == 2) {
        return input.at(k + 1, c) + input.at(k, c);
    } else {
        return ((input.at(k + 1, c) + input.at(k, c)) + input.at(k + 2, c)) + input.at(k + 3, c);
    }
}

} // namespace tmo::common_atoms::spectral

namespace tmo::common_atoms {

template <int Count, bool PhaseInterpolation, bool PartialScaling, int Quality, class Sine>
void SpectralWavetableOscillatorAtomProcessor::renderBank(const engine::Context* context)
{
    using namespace spectral;
    constexpr int P = 16 << Count;
    constexpr int S = Quality == 2 ? 1 : Quality == 1 ? 2 : 4;
    constexpr float gain = float(S) / 4.0f;
    constexpr float meanScale = 1.0f / float(S);
    constexpr float pitchScale = 10.0f / float(S);

    auto* outport = outports.empty() ? nullptr : dynamic_cast<engine::AudioOutport*>(outports[0]);
    engine::AudioBuffer* out = outport != nullptr ? outport->getBuffer() : nullptr;
    if (out == nullptr || out->sampleSize != sizeof(float)) {
        return;
    }
    const core::SpectralWavetableData* data = _spectralData.get();
    // Data built for fewer partials than this instance plays would be read
    // past its rows: such a block is silent, as one without data.
    if (data == nullptr || data->partialCount < std::uint64_t(P) || data->tableCount < 1 ||
        data->magnitudes.size() < std::size_t(data->tableCount) * data->partialCount ||
        data->phases.size() < data->magnitudes.size() || out->channelCount() < 2 || inports.size() < portCount) {
        out->layout = 0;
        std::fill_n(out->samples(), 8, 0.0f);
        return;
    }

    const FrameInput position = frameInputOf(*this, positionPort);
    const FrameInput pitch = frameInputOf(*this, pitchPort);
    const FrameInput phaseModulation = frameInputOf(*this, phaseModulationPort);
    const FrameInput gate = frameInputOf(*this, gatePort);
    const std::int32_t numerator = core::atom_ports::lastInt(eventsAt(*this, ratioNumeratorPort), 1);
    const std::int32_t denominator = core::atom_ports::lastInt(eventsAt(*this, ratioDenominatorPort), 1);
    const bool mirror = core::atom_ports::lastBool(eventsAt(*this, mirrorOffsetPort), false);
    const std::int32_t bank1Select = core::atom_ports::lastInt(eventsAt(*this, bank1RatioSelectPort), 7);
    const std::int32_t bank0Select = core::atom_ports::lastInt(eventsAt(*this, bank0RatioSelectPort), 7);
    const float transpose = firstSampleOf(*this, transposePort, 0.0f);
    const float frequencyOffset = firstSampleOf(*this, frequencyOffsetPort, 0.0f);
    const float stretch = firstSampleOf(*this, stretchPort, 1.0f);
    const float bank1Ratio = firstSampleOf(*this, bank1RatioPort, 1.0f);
    const float bank0Ratio = firstSampleOf(*this, bank0RatioPort, 1.0f);
    const float spread = firstSampleOf(*this, spreadPort, 0.0f);

    // Four frames per context frame only where the outport holds them: on a
    // port at the context's own rate (or an atom already run oversampled)
    // the block stays F frames, each one output period long.
    const std::uint32_t frames = context->chunkLength;
    const bool fourTimes = _moduleOversampling && std::uint64_t(frames) * 4 <= out->frameCapacity();
    const std::uint32_t n = std::min(fourTimes ? frames * 4 : frames, out->frameCapacity());
    out->layout = out->channelCount();
    if (n == 0) {
        return;
    }
    const std::uint32_t stride = out->channelCount();

    const double base = double(numerator) * 261.6255653 / double(denominator);
    const float transposeOctaves = float(double(transpose) * (1.0 / 12.0));
    const double offset[2] = {double(frequencyOffset), mirror ? -double(frequencyOffset) : double(frequencyOffset)};
    const float period = float(context->inverseSampleRate);
    const float step = fourTimes ? period * (float(S) / 4.0f) : period * float(S);

    alignas(32) float startPowers[kLanes];
    startPowers[0] = 1.0f;
    for (int j = 1; j < kLanes; ++j) {
        startPowers[j] = startPowers[j - 1] * stretch;
    }
    const float square = stretch * stretch;
    const float groupStep = kLanes == 8 ? (square * square) * (square * square) : square * square;
    const Vec stepPowers = set1(groupStep);
    const Vec ratio1 = set1(bank1Ratio * ratioOf(bank1Select));
    const Vec ratio0 = set1(bank0Ratio * ratioOf(bank0Select));
    const Vec spreadV = set1(spread);
    const Vec offsets = laneOffsets();
    const Vec one = set1(1.0f);
    const Vec zero = set1(0.0f);
    const Vec two = set1(2.0f);
    const Vec half = set1(0.5f);
    const float* weights = _bankWeights != nullptr ? _bankWeights : spectralBankWeights(0);
    const std::size_t rowStride = std::size_t(data->partialCount);
    const std::int32_t lastFrame = std::int32_t(data->tableCount - 1);
    const float frameScale = float(lastFrame);

    for (std::uint32_t k = 0; k < n; k += S) {
        const float* amplitudeRow[2][2];
        const float* phaseRow[2][2];
        Vec lambda[2], complement[2], h[2], pm[2];
        for (std::uint32_t c = 0; c < 2; ++c) {
            // Lower bound first: a NaN pitch is -12 octaves.
            float p = windowSum<S>(pitch, k, c) * pitchScale;
            p = p > -12.0f ? p : -12.0f;
            p = p < 12.0f ? p : 12.0f;
            const double e = double(p + transposeOctaves);
            const float f = float(fmaDouble(std::exp2(e), base, offset[c]));
            h[c] = set1(f * step);
            pm[c] = set1(windowSum<S>(phaseModulation, k, c) * meanScale);
            float x = windowSum<S>(position, k, c) * meanScale;
            if constexpr (S == 1) {
                // The bounds in the other order: a NaN position is the last frame.
                x = 0.0f > x ? 0.0f : x;
                x = x < 1.0f ? x : 1.0f;
            } else {
                x = x > 0.0f ? x : 0.0f;
                x = x < 1.0f ? x : 1.0f;
            }
            x *= frameScale;
            const float whole = std::floor(x);
            const float fraction = x - whole;
            const auto i = std::int32_t(whole);
            const std::int32_t lo = std::clamp(i, 0, lastFrame);
            const std::int32_t hi = std::clamp(i + 1, 0, lastFrame);
            lambda[c] = set1(fraction);
            complement[c] = set1(1.0f - fraction);
            amplitudeRow[c][0] = data->magnitudes.data() + std::size_t(lo) * rowStride;
            amplitudeRow[c][1] = data->magnitudes.data() + std::size_t(hi) * rowStride;
            phaseRow[c][0] = data->phases.data() + std::size_t(lo) * rowStride;
            phaseRow[c][1] = data->phases.data() + std::size_t(hi) * rowStride;
        }

        Vec sum[2] = {zero, zero};
        Vec powers = loadu(startPowers);
        for (int g = 0; g < P; g += kLanes) {
            const Vec partial = set1(float(g)) + offsets;
            const Vec w = load(weights + g);
            Vec a[2];
            for (int c = 0; c < 2; ++c) {
                a[c] = fma(complement[c], loadu(amplitudeRow[c][0] + g), lambda[c] * loadu(amplitudeRow[c][1] + g));
            }
            const Vec u0 = a[0] * w;
            const Vec u1 = fnma(w, a[1], a[1]);
            const Vec mid = u0 + u1;
            const Vec side = (u0 - u1) * spreadV;
            Vec level[2] = {side + mid, mid - side};
            const Vec factor = select(atLeast(one, partial), one, powers * select(atLeast(w, one), ratio1, ratio0));
            const Vec scaledPartial = partial * factor;
            for (int c = 0; c < 2; ++c) {
                const Vec increment = min(max(scaledPartial * h[c], zero), two);
                level[c] = Sine::level(keep(lessThan(increment, half), level[c]));
                const Vec pmTerm = PartialScaling ? partial * pm[c] : pm[c];
                float* phases = _phases[c] + g;
                const Vec running = load(phases);
                Vec theta;
                if constexpr (PhaseInterpolation) {
                    const Vec t1 = fma(lambda[c], loadu(phaseRow[c][1] + g), pmTerm);
                    theta = fma(complement[c], loadu(phaseRow[c][0] + g), t1) + running;
                } else if constexpr (PartialScaling) {
                    theta = fma(partial, pm[c], running);
                } else {
                    theta = running + pm[c];
                }
                Vec y, q;
                Sine::fold(theta, y, q);
                sum[c] = fma(q, level[c] * y, sum[c]);
                const Vec advanced = running + increment;
                store(phases, advanced - floor(advanced));
            }
            powers = powers * stepPowers;
        }

        float* frame = out->samples() + std::size_t(k) * stride;
        const std::uint32_t windowEnd = std::min<std::uint32_t>(S, n - k);
        for (std::uint32_t j = 1; j < windowEnd; ++j) {
            frame[j * stride] = 0.0f;
            frame[j * stride + 1] = 0.0f;
        }
        frame[0] = gain * foldLanes(sum[0]);
        frame[1] = gain * foldLanes(sum[1]);

        const bool high0 = gate.at(k, 0) > 0.5f;
        const bool high1 = gate.at(k, 1) > 0.5f;
        if ((high0 && !_gateWasHigh[0]) || (high1 && !_gateWasHigh[1])) {
            clearPhases();
        }
        _gateWasHigh[0] = high0;
        _gateWasHigh[1] = high1;
    }
}

template <int Count, bool PhaseInterpolation, bool PartialScaling, int Quality>
void SpectralWavetableOscillatorAtomProcessor::processFastSine(const engine::Context* context)
{
    renderBank<Count, PhaseInterpolation, PartialScaling, Quality, spectral::ParabolaSine>(context);
}

} // namespace tmo::common_atoms
