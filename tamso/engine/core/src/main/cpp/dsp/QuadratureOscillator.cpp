/*
 * Provides two building blocks: a stereo half-band low-pass made of two parallel all-pass chains,
 * and an oscillator that multiplies audio by a cosine and a sine. The filter's coefficients come
 * from a table chosen by section count and a variant flag, which also sets up the all-pass pair
 * filter. The oscillator turns a cosine and sine pair by a fixed step per frame, writing either to
 * separate outputs or over the two buffers it is given. Filter and oscillator state persist
 * between blocks.
 */
#include "engine/dsp/QuadratureOscillator.h"

#include "base/core/Assertions.h"

#include <cstring>
#include <immintrin.h>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/dsp/QuadratureOscillator";

// One coefficient per section for each of the two chains. Rows with fewer than six sections are
// filled up with zeros.
struct CoefficientRow {
    float a[6];
    float b[6];
};

// [sections - 1][variant]
constexpr CoefficientRow kRows[6][2] = {
    {{{0.236471027f}, {0.71454215f}}, {{0.236471027f}, {0.71454215f}}},
    {{{0.0798664242f, 0.545353651f}, {0.283829331f, 0.834411919f}},
     {{0.120732121f, 0.663202047f}, {0.390362173f, 0.890786827f}}},
    {{{0.0602973923f, 0.412590712f, 0.772715628f}, {0.21597144f, 0.604358613f, 0.92388612f}},
     {{0.127141416f, 0.652824581f, 0.917694271f}, {0.400567889f, 0.820416391f, 0.976311445f}}},
    {{{0.0358327888f, 0.272040129f, 0.572057188f, 0.827124774f}, {0.13409014f, 0.42432487f, 0.706292152f, 0.941503108f}},
     {{0.0771150813f, 0.482070625f, 0.796820462f, 0.941251457f}, {0.265968531f, 0.665104151f, 0.88410151f, 0.982005417f}}},
    {{{0.0236683134f, 0.189894766f, 0.431573182f, 0.663202047f, 0.860015571f},
      {0.0905655622f, 0.307857573f, 0.55167824f, 0.765214682f, 0.952477276f}},
     {{0.0514576174f, 0.35978657f, 0.672547579f, 0.85908848f, 0.954020977f},
      {0.186219066f, 0.529951394f, 0.781025767f, 0.91418159f, 0.985475004f}}},
    {{{0.0167746674f, 0.139021486f, 0.332501113f, 0.537661076f, 0.721418381f, 0.882185817f},
      {0.0650131926f, 0.230941296f, 0.436494231f, 0.632960975f, 0.803780854f, 0.959968746f}},
     {{0.0366815031f, 0.274631768f, 0.561098993f, 0.769741833f, 0.89226079f, 0.962094545f},
      {0.136547625f, 0.423138618f, 0.677540064f, 0.839889646f, 0.931541979f, 0.987816393f}}},
};

// Lanes 0 and 1 carry the left and right of chain a, lanes 2 and 3 those of chain b, so one vector
// step advances both chains for both channels.
void loadLanes(float* lanes, std::uint32_t sections, bool variant, std::uint32_t s) noexcept {
    const float a = AllpassPairCoefficients::get(sections, variant, 0, s);
    const float b = AllpassPairCoefficients::get(sections, variant, 1, s);
    lanes[0] = lanes[1] = a;
    lanes[2] = lanes[3] = b;
}

[[noreturn]] void unreachable(int line) {
    base::core::abortWithMessage(base::core::String("Unreachable"), kSourcePath, line);
}

} // namespace

float AllpassPairCoefficients::get(std::uint32_t sections, bool variant, std::uint32_t path,
                                   std::uint32_t section) noexcept {
    // Out-of-range requests yield 0, which lets callers fill all six slots without checking. Two
    // sections, variant off, path 1 and section 0 give 0.283829331.
    if (sections < 1 || sections > kMaxSections || section >= sections)
        return 0.0f;
    const CoefficientRow& row = kRows[sections - 1][variant ? 1 : 0];
    return path == 0 ? row.a[section] : row.b[section];
}

// The work buffer takes four floats per frame, so process must not be given more frames than the
// capacity set here.
HilbertTransformer::HilbertTransformer(std::uint32_t sectionCount, bool variantFlag, std::uint32_t frames)
    : sections(sectionCount > 6 ? 6 : sectionCount), variant(variantFlag), capacity(frames) {
    setCoefficients();
    work.allocate(std::size_t(capacity) * 4);
    if (work)
        std::memset(work.get(), 0, std::size_t(capacity) * 4 * sizeof(float));
}

void HilbertTransformer::setCoefficients() noexcept {
    for (std::uint32_t s = 0; s < 6; ++s)
        loadLanes(coefficients[s], sections, variant, s);
}

void HilbertTransformer::process(AudioBuffer& buffer, uint frames) noexcept {
    // Constant input is left as it is, which agrees with the filter's gain of 1 at 0 Hz; the
    // filter state does not change either.
    if (buffer.isCompressed())
        return;
    buffer.layout = 2;
    float* samples = buffer.samples();
    float* w = work.get();
    for (uint n = 0; n < frames; ++n) {
        // Loading one double copies the 64 bits of a stereo frame into both halves of the vector,
        // unchanged.
        const __m128 frame = _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(samples + 2 * n)));
        _mm_store_ps(w + 4 * n, frame); // {L, R, L, R}
    }
    // Each section runs over the whole block in place, so its output in the work buffer is the
    // next section's input.
    for (std::uint32_t s = 0; s < sections; ++s) {
        const __m128 t = _mm_load_ps(coefficients[s]);
        __m128 x1 = _mm_load_ps(sectionState[s][0]), x2 = _mm_load_ps(sectionState[s][1]);
        __m128 y1 = _mm_load_ps(sectionState[s][2]), y2 = _mm_load_ps(sectionState[s][3]);
        for (uint n = 0; n < frames; ++n) {
            const __m128 x = _mm_load_ps(w + 4 * n);
            // An all-pass on every second sample: y(n) = t (x(n) - y(n-2)) + x(n-2). With t = 0.5
            // an impulse gives 0.5 and, two frames later, 0.75.
            const __m128 y = _mm_add_ps(_mm_mul_ps(t, _mm_sub_ps(x, y2)), x2);
            _mm_store_ps(w + 4 * n, y);
            // The older value must shift first, or both would end up holding the current one.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        _mm_store_ps(sectionState[s][0], x1);
        _mm_store_ps(sectionState[s][1], x2);
        _mm_store_ps(sectionState[s][2], y1);
        _mm_store_ps(sectionState[s][3], y2);
    }
    const __m128 half = _mm_set1_ps(0.5f);
    // Chain b is used one frame late, so its last value has to survive from block to block. That
    // delay makes the chains add up at 0 Hz and cancel at Nyquist, which gives the low-pass.
    __m128 previous = _mm_load_ps(previousB); // B lanes in 2, 3
    for (uint n = 0; n < frames; ++n) {
        const __m128 current = _mm_load_ps(w + 4 * n);
        // {A_L + B_L(n-1), A_R + B_R(n-1)} in lanes 0 and 1.
        const __m128 sum = _mm_mul_ps(half, _mm_add_ps(current, _mm_movehl_ps(previous, previous)));
        _mm_storel_pi(reinterpret_cast<__m64*>(samples + 2 * n), sum);
        previous = current;
    }
    _mm_store_ps(previousB, previous);
}

// Clears all state along with loading coefficients, so a repeated call starts from silence. Counts
// above six are reduced to six, and unused slots get zero coefficients.
void AllpassPairFilter::init(std::uint32_t sectionCount, bool variant) noexcept {
    sections = sectionCount > 6 ? 6 : sectionCount;
    std::memset(delay, 0, sizeof delay);
    for (std::uint32_t s = 0; s < 6; ++s) {
        std::memset(section[s].state1, 0, sizeof section[s].state1);
        std::memset(section[s].state2, 0, sizeof section[s].state2);
        loadLanes(section[s].coefficients, sections, variant, s);
    }
}

namespace {

// Rotates the pair (cosine, sine) by the step angle, in double precision because rounding errors
// accumulate from frame to frame. The squares of the two step values must sum to 1, or the
// amplitude would grow or decay.
template <uint C, bool InPlace>
void rotate(QuadratureOscillator& osc, const float* in, uint inStride, float* cosineOut, float* sineOut,
            uint frames) noexcept {
    double c[C], s[C];
    for (uint ch = 0; ch < C; ++ch) {
        c[ch] = osc.cosine[ch];
        s[ch] = osc.sine[ch];
    }
    for (uint f = 0; f < frames; ++f)
        for (uint ch = 0; ch < C; ++ch) {
            // Both new values are computed from the old pair before either is replaced. The step
            // comes before the first use: from (1, 0) with a quarter turn, the first frame uses
            // (0, 1) and the next (-1, 0).
            const double nc = c[ch] * osc.cosineStep[ch] - s[ch] * osc.sineStep[ch];
            const double ns = s[ch] * osc.cosineStep[ch] + c[ch] * osc.sineStep[ch];
            c[ch] = nc;
            s[ch] = ns;
            const std::size_t o = std::size_t(f) * C + ch;
            // In place, each output is multiplied by its own content, and the input pointer is not
            // read, so it may be null.
            if constexpr (InPlace) {
                cosineOut[o] *= float(nc);
                sineOut[o] *= float(ns);
            } else {
                const float x = in[std::size_t(f) * inStride + ch];
                cosineOut[o] = x * float(nc);
                sineOut[o] = x * float(ns);
            }
        }
    for (uint ch = 0; ch < C; ++ch) {
        osc.cosine[ch] = c[ch];
        osc.sine[ch] = s[ch];
    }
}

} // namespace

void QuadratureOscillator::process(const AudioBuffer& input, AudioBuffer& cosineOut, AudioBuffer& sineOut,
                                   uint frames) noexcept {
    const uint channels = cosineOut.channels;
    if (channels != 1 && channels != 2)
        unreachable(__LINE__);
    cosineOut.layout = channels;
    sineOut.layout = channels;
    // The input's layout serves as the stride, so a compressed input repeats its first frame while
    // the outputs still vary.
    if (channels == 1)
        rotate<1, false>(*this, input.samples(), input.layout, cosineOut.samples(), sineOut.samples(), frames);
    else
        rotate<2, false>(*this, input.samples(), input.layout, cosineOut.samples(), sineOut.samples(), frames);
}

// Multiplies inPhase by the cosine and quadrature by the sine. The channel count is taken from
// inPhase, so both buffers must have the same.
void QuadratureOscillator::modulate(AudioBuffer& inPhase, AudioBuffer& quadrature, uint frames) noexcept {
    const uint channels = inPhase.channels;
    if (channels != 1 && channels != 2)
        unreachable(__LINE__);
    // A compressed operand becomes its frame repeated, then is modulated per frame.
    for (AudioBuffer* buffer : {&inPhase, &quadrature})
        if (buffer->isCompressed()) {
            float* s = buffer->samples();
            // Frame 0 is already in place, so copying starts at 1: stereo a, b becomes a, b, a, b
            // and so on.
            for (uint f = 1; f < frames; ++f)
                for (uint ch = 0; ch < channels; ++ch)
                    s[f * channels + ch] = s[ch];
        }
    // Set only after the expansion, which relies on the old layout to tell whether a buffer is
    // compressed.
    inPhase.layout = channels;
    quadrature.layout = channels;
    if (channels == 1)
        rotate<1, true>(*this, nullptr, 0, inPhase.samples(), quadrature.samples(), frames);
    else
        rotate<2, true>(*this, nullptr, 0, inPhase.samples(), quadrature.samples(), frames);
}

} // namespace engine
