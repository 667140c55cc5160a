// The multimode ladder filter's construction and block routines; its coefficient routine is in
// MultimodeFilterProcessor.cpp.
#include "engine/dsp/MultimodeFilterProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"

#include "vector/kernel/Simd.h"

#include <algorithm>
#include <immintrin.h>

namespace engine {

namespace {

// Scales the cube in z - z³/3456, a soft saturation: at the limit of 12 it gives 12 - 0.5 = 11.5,
// and the curve still rises there.
constexpr float kSaturation = 0.00028935185f; // the float nearest 1/3456

// A processor may have no ports of a kind; -1 then stands for the missing type.
PortType firstType(const PortTypeList& types) { return types.empty() ? -1 : types[0]; }

} // namespace

namespace {

// Four channels of one frame in one vector; multiply-adds fused where the build fuses, as simd::fusedMulAdd.
inline __m128 fma4(__m128 x, __m128 y, __m128 z) noexcept {
#if defined(QUONTA_ISA_AVX2)
    return _mm_fmadd_ps(x, y, z);
#else
    return _mm_add_ps(_mm_mul_ps(x, y), z);
#endif
}

// Flips only the sign bit, since -0.0 has no other bit set.
inline __m128 neg4(__m128 x) noexcept { return _mm_xor_ps(x, _mm_set1_ps(-0.0f)); }

// Filter memory for four channels, one per lane: the outputs of the four stages, and in s4p the
// fourth stage's output one frame earlier.
struct LadderLanes {
    __m128 s1, s2, s3, s4, s4p;
};

// One frame of four channels: the same steps as the per-channel loop, lane by lane.
inline __m128 ladderStep(LadderLanes& l, __m128 x, __m128 g, __m128 k, __m128 c, const float* w) noexcept {
    const __m128 limit = _mm_set1_ps(12.0f);
    // Feedback is taken from the sum of the last two outputs of stage four, scaled by k, and
    // subtracted from the input scaled by c.
    __m128 z = fma4(neg4(k), _mm_add_ps(l.s4, l.s4p), _mm_mul_ps(c, x));
    z = _mm_max_ps(_mm_min_ps(z, limit), neg4(limit));
    const __m128 cube = _mm_mul_ps(_mm_mul_ps(z, z), z);
    z = fma4(neg4(cube), _mm_set1_ps(kSaturation), z);
    // Must come before s4 is updated, or the feedback would lose the older of its two values.
    l.s4p = l.s4;
    // Each stage moves towards its input by the fraction g: 0 holds it, 1 copies the input. The
    // order matters, because every stage reads the value the previous one has just reached in this
    // same frame.
    l.s1 = fma4(g, _mm_sub_ps(z, l.s1), l.s1);
    l.s2 = fma4(g, _mm_sub_ps(l.s1, l.s2), l.s2);
    l.s3 = fma4(g, _mm_sub_ps(l.s2, l.s3), l.s3);
    l.s4 = fma4(g, _mm_sub_ps(l.s3, l.s4), l.s4);
    // The response is a weighted mix of the saturated input and the four stage outputs. Weights 0,
    // 0, 0, 0, 1 give the plain four-stage low-pass; 1, 0, 0, 0, 0 give the input after feedback.
    return fma4(_mm_set1_ps(w[4]), l.s4,
                fma4(_mm_set1_ps(w[3]), l.s3,
                     fma4(_mm_set1_ps(w[2]), l.s2, fma4(_mm_set1_ps(w[1]), l.s1, _mm_mul_ps(_mm_set1_ps(w[0]), z)))));
}

} // namespace

MultimodeFilterProcessor::MultimodeFilterProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : output(defaultOutportCapacity(layout->oversampling), port_type::audioChannels(firstType(layout->outportTypes))) {
    channels = port_type::audioChannels(firstType(layout->inportTypes));
    // At least one frame, so the coefficient buffers exist even for a capacity of zero. They are
    // mono, as all channels share the same coefficients.
    const uint capacity = std::max<uint>(1, defaultOutportCapacity(layout->oversampling));
    gScratch.reset(AudioBuffer::create(capacity, 1));
    kScratch.reset(AudioBuffer::create(capacity, 1));
    gainScratch.reset(AudioBuffer::create(capacity, 1));
}

ProcessableAndProcessFunc MultimodeFilterProcessor::chooseProcessFunc(ProcessableOptions*) {
    const AudioBuffer* out = output.getBuffer();
    // A missing output buffer counts as zero channels and so takes the default case.
    switch (out ? out->channels : 0) {
    case 1: return ProcessableAndProcessFunc::of(this, &MultimodeFilterProcessor::processBlock<1>);
    case 2: return ProcessableAndProcessFunc::of(this, &MultimodeFilterProcessor::processBlock<2>);
    case 4: return ProcessableAndProcessFunc::of(this, &MultimodeFilterProcessor::processBlock<4>);
    case 8: return ProcessableAndProcessFunc::of(this, &MultimodeFilterProcessor::processBlock<8>);
    // Channel counts come from the project's ports (a port may have none): any other count leaves the
    // output silent instead of stopping the engine.
    default: return {};
    }
}

template <uint C>
void MultimodeFilterProcessor::processBlock(const Context* context) {
    using simd::fusedMulAdd;
    const uint n = context->chunkLength;
    AudioBuffer& gb = *gScratch;
    AudioBuffer& kb = *kScratch;
    AudioBuffer& cb = *gainScratch;
    // Fills the three coefficient buffers for the block before any sample is filtered. Input 1 is
    // the pitch and input 2 the resonance; input 0 is the audio, and inputs 3 to 7 are the mix
    // weights.
    computeCoefficients(n, context->inverseSampleRate, gb, kb, cb, *inputs[1].getBuffer(), *inputs[2].getBuffer());
    const AudioBuffer* in = inputs[0].getBuffer();
    const AudioBuffer* weights[5];
    for (uint i = 0; i < 5; ++i)
        weights[i] = inputs[3 + i].getBuffer();
    const float *x = in->samples(), *g = gb.samples(), *k = kb.samples(), *c = cb.samples();
    // A layout of 0 marks a compressed buffer. Used as the stride, it makes every frame read the
    // same values, so the loops need no special case.
    const uint xs = in->layout, gs = gb.layout, ks = kb.layout, cs = cb.layout;
    AudioBuffer& out = *output.getBuffer();
    float* y = out.samples();

    // The state is worked on in local copies and written back after the loop; both branches below
    // start from these arrays.
    float s1[C], s2[C], s3[C], s4[C], s4p[C];
    for (uint ch = 0; ch < C; ++ch) {
        s1[ch] = stage1[ch];
        s2[ch] = stage2[ch];
        s3[ch] = stage3[ch];
        s4[ch] = stage4[ch];
        s4p[ch] = stage4Previous[ch];
    }
    if constexpr (C >= 4) {
        // Four or eight channels: all channels of a frame in one or two vectors.
        constexpr uint kGroups = C / 4;
        LadderLanes lanes[kGroups];
        for (uint q = 0; q < kGroups; ++q)
            lanes[q] = {_mm_loadu_ps(s1 + 4 * q), _mm_loadu_ps(s2 + 4 * q), _mm_loadu_ps(s3 + 4 * q),
                        _mm_loadu_ps(s4 + 4 * q), _mm_loadu_ps(s4p + 4 * q)};
        for (uint f = 0; f < n; ++f) {
            const __m128 gv = _mm_set1_ps(g[f * gs]), kv = _mm_set1_ps(k[f * ks]), cv = _mm_set1_ps(c[f * cs]);
            float w[5];
            for (uint i = 0; i < 5; ++i)
                w[i] = weights[i]->samples()[f * weights[i]->layout];
            // These aligned accesses hold because C is a multiple of four, so each group starts at
            // a multiple of 16 bytes from the buffer's start, which must itself be aligned.
            for (uint q = 0; q < kGroups; ++q)
                _mm_store_ps(y + f * C + 4 * q,
                             ladderStep(lanes[q], _mm_load_ps(x + f * xs + 4 * q), gv, kv, cv, w));
        }
        for (uint q = 0; q < kGroups; ++q) {
            _mm_storeu_ps(s1 + 4 * q, lanes[q].s1);
            _mm_storeu_ps(s2 + 4 * q, lanes[q].s2);
            _mm_storeu_ps(s3 + 4 * q, lanes[q].s3);
            _mm_storeu_ps(s4 + 4 * q, lanes[q].s4);
            _mm_storeu_ps(s4p + 4 * q, lanes[q].s4p);
        }
    } else {
        for (uint f = 0; f < n; ++f) {
            const float gv = g[f * gs], kv = k[f * ks], cv = c[f * cs];
            float w[5];
            for (uint i = 0; i < 5; ++i)
                w[i] = weights[i]->samples()[f * weights[i]->layout];
            for (uint ch = 0; ch < C; ++ch) {
                // Same steps as ladderStep, for one or two channels; a change to one has to be
                // made in the other, or the sound would depend on the channel count.
                float z = fusedMulAdd(-kv, s4[ch] + s4p[ch], cv * x[f * xs + ch]);
                z = std::clamp(z, -12.0f, 12.0f);
                z = fusedMulAdd(-(z * z * z), kSaturation, z);
                s4p[ch] = s4[ch];
                s1[ch] = fusedMulAdd(gv, z - s1[ch], s1[ch]);
                s2[ch] = fusedMulAdd(gv, s1[ch] - s2[ch], s2[ch]);
                s3[ch] = fusedMulAdd(gv, s2[ch] - s3[ch], s3[ch]);
                s4[ch] = fusedMulAdd(gv, s3[ch] - s4[ch], s4[ch]);
                y[f * C + ch] = fusedMulAdd(
                    w[4], s4[ch], fusedMulAdd(w[3], s3[ch], fusedMulAdd(w[2], s2[ch], fusedMulAdd(w[1], s1[ch], w[0] * z))));
            }
        }
    }
    // Without this the next block would resume from old state and jump at the boundary.
    for (uint ch = 0; ch < C; ++ch) {
        stage1[ch] = s1[ch];
        stage2[ch] = s2[ch];
        stage3[ch] = s3[ch];
        stage4[ch] = s4[ch];
        stage4Previous[ch] = s4p[ch];
    }
    // Marks the output as holding separate values for each frame, even if the inputs were
    // compressed.
    out.layout = C;
}

// The template's body is in this source file, so these lines emit the four versions for use from
// other source files.
template void MultimodeFilterProcessor::processBlock<1>(const Context*);
template void MultimodeFilterProcessor::processBlock<2>(const Context*);
template void MultimodeFilterProcessor::processBlock<4>(const Context*);
template void MultimodeFilterProcessor::processBlock<8>(const Context*);

} // namespace engine
