// Modulation transfer functions beyond "linear", the crossfade, powers and roots, and the transcendental
// functions of AudioBuffer.

#include "engine/vector/AudioBuffer.h"
#include "vector/detail/NotImplemented.h"
#include "vector/kernel/Functions.h"
#include "vector/kernel/Modulation.h"

#include <cmath>

namespace engine {

using namespace kernel;

// Each expansion defines four members that forward to ModulationOps<Family>; the To names take a
// separate base buffer. scale and base have the same type, so swapping them in the last overload
// still compiles: the order is base, then scale.
#define QUONTA_DEFINE_MODULATION(Stem, Family)                                                                   \
    void AudioBuffer::Stem(const AudioBuffer& source, float amount, uint frames) noexcept {                      \
        ModulationOps<Family>::inPlace(*this, source, amount, frames);                                           \
    }                                                                                                            \
    void AudioBuffer::Stem(const AudioBuffer& source, float amount, const AudioBuffer& scale, uint frames) noexcept { \
        ModulationOps<Family>::inPlaceScaled(*this, source, amount, scale, frames);                             \
    }                                                                                                            \
    void AudioBuffer::Stem##To(const AudioBuffer& source, float amount, const AudioBuffer& base, uint frames) noexcept { \
        ModulationOps<Family>::fromBase(*this, source, amount, base, frames);                                    \
    }                                                                                                            \
    void AudioBuffer::Stem##To(const AudioBuffer& source, float amount, const AudioBuffer& base,                 \
                               const AudioBuffer& scale, uint frames) noexcept {                                 \
        ModulationOps<Family>::fromBaseScaled(*this, source, amount, base, scale, frames);                       \
    }

// The table in ModulationMapping.cpp takes the addresses of these members by stem, so a renamed
// stem must change there too, and a new one needs a row there to get a transfer number.
QUONTA_DEFINE_MODULATION(modulateAbsLinear, AbsLinear)
QUONTA_DEFINE_MODULATION(modulateInvAbsLinear, InvAbsLinear)
QUONTA_DEFINE_MODULATION(modulateCubic, Cubic)
QUONTA_DEFINE_MODULATION(modulateInvCubic, InvCubic)
QUONTA_DEFINE_MODULATION(modulateRectifyPos, RectifyPos)
QUONTA_DEFINE_MODULATION(modulateRectifyNeg, RectifyNeg)

#undef QUONTA_DEFINE_MODULATION

// ---- crossfade ----

void AudioBuffer::crossfadeFrom(const AudioBuffer& from, const AudioBuffer& position, uint frames) noexcept {
    // The two counts must be equal, or one of them must be 1. A pair such as 2 and 4 matches no
    // instance, and this buffer then keeps its samples and layout. The loop walks this buffer with
    // the larger of the two counts.
    withPair(from.channels, position.channels, [&](auto cf, auto cp) {
        constexpr unsigned Cf = decltype(cf)::value, Cp = decltype(cp)::value;
        // The order of from and position matters, as both are plain buffers. Position 0 gives
        // from, position 1 gives this buffer, and at 0.5 two samples of 1 give (0.5 + 0.5) x 1.25
        // = 1.25.
        combineInPlace<Cf, Cp>(*this, CrossfadeFn<Cf, Cp>{}, from, position, frames);
    });
}

// ---- powers and roots ----

namespace {

// Indexed by log2Of(C), so channel counts 1, 2, 4, 8 must stay at places 0, 1, 2, 3.
constexpr const char* kPowerOfText[] = {
    "void engine::AudioBuffer::powerOf(uint, uint) [op1chans = 1ULL]",
    "void engine::AudioBuffer::powerOf(uint, uint) [op1chans = 2ULL]",
    "void engine::AudioBuffer::powerOf(uint, uint) [op1chans = 4ULL]",
    "void engine::AudioBuffer::powerOf(uint, uint) [op1chans = 8ULL]",
};
constexpr const char* kPowerOfToText[] = {
    "void engine::AudioBuffer::powerOfTo(const engine::AudioBuffer &, uint, uint) [op1chans = 1ULL]",
    "void engine::AudioBuffer::powerOfTo(const engine::AudioBuffer &, uint, uint) [op1chans = 2ULL]",
    "void engine::AudioBuffer::powerOfTo(const engine::AudioBuffer &, uint, uint) [op1chans = 4ULL]",
    "void engine::AudioBuffer::powerOfTo(const engine::AudioBuffer &, uint, uint) [op1chans = 8ULL]",
};
constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/vector/AudioBuffer";

// Calls f(PowerFn<E>{}) for the exponents 4, 3, 2 (tested in that order); false for any other.
template <class F>
bool withExponent(uint exponent, F&& f) {
    // Each case passes a different type, so the generic lambda of the caller is compiled once per
    // exponent and the loop itself has no branch on it. Exponents 0 and 1 also end in default,
    // without a call to f.
    switch (exponent) {
    case 4: f(PowerFn<4>{}); return true;
    case 3: f(PowerFn<3>{}); return true;
    case 2: f(PowerFn<2>{}); return true;
    default: return false;
    }
}

} // namespace

// The caller picks op1chans to match the buffer's channels; nothing here compares the two. An
// exponent other than 2, 3 or 4 leaves samples and layout as they were, and a report follows only
// while assertions are enabled.
template <std::uint64_t op1chans>
void AudioBuffer::powerOf(uint exponent, uint frames) noexcept {
    constexpr unsigned C = unsigned(op1chans);
    if (!withExponent(exponent, [&](auto fn) { transformInPlace<C>(*this, fn, frames); }))
        QUONTA_ENGINE_NOT_IMPLEMENTED(kPowerOfText[log2Of(C)], kSourcePath);
}

// Source and this buffer are both walked with op1chans channels. The one-frame shortcut needs both
// to be compressed; a compressed source under an expanded destination is written out over all
// requested frames.
template <std::uint64_t op1chans>
void AudioBuffer::powerOfTo(const AudioBuffer& source, uint exponent, uint frames) noexcept {
    constexpr unsigned C = unsigned(op1chans);
    if (!withExponent(exponent, [&](auto fn) { transformTo<C>(*this, fn, source, frames); }))
        QUONTA_ENGINE_NOT_IMPLEMENTED(kPowerOfToText[log2Of(C)], kSourcePath);
}

// The template bodies are in this .cpp, so other translation units link against these instances. A
// further channel count would need an instance here and a text in each of the two tables above.
template void AudioBuffer::powerOf<1>(uint, uint) noexcept;
template void AudioBuffer::powerOf<2>(uint, uint) noexcept;
template void AudioBuffer::powerOf<4>(uint, uint) noexcept;
template void AudioBuffer::powerOf<8>(uint, uint) noexcept;
template void AudioBuffer::powerOfTo<1>(const AudioBuffer&, uint, uint) noexcept;
template void AudioBuffer::powerOfTo<2>(const AudioBuffer&, uint, uint) noexcept;
template void AudioBuffer::powerOfTo<4>(const AudioBuffer&, uint, uint) noexcept;
template void AudioBuffer::powerOfTo<8>(const AudioBuffer&, uint, uint) noexcept;

// The channel count comes from source, and this buffer is written with that same count. Unlike a
// power of 1/3, cbrtf accepts negative samples: -8 gives -2.
void AudioBuffer::cbrtTo(const AudioBuffer& source, uint frames) noexcept {
    withChannels(source.channels,
                 [&](auto c) { transformTo<decltype(c)::value>(*this, StandardFn<::cbrtf>{}, source, frames); });
}

void AudioBuffer::rsqrt(uint frames) noexcept {
    // C goes to the element function as well as to the loop, because a compressed mono buffer is
    // refined by a shorter formula than the other cases. A sample of 4 gives about 0.5.
    withChannels(channels, [&](auto c) {
        constexpr unsigned C = decltype(c)::value;
        transformInPlace<C>(*this, ReciprocalSqrtFn<C>{}, frames);
    });
}

// ---- transcendental functions ----

namespace {

// Modes 0, 1 and 2 all run the same per-sample library call; a higher mode returns before samples
// or layout are touched.
template <float (*F)(float)>
void inPlaceStandard(AudioBuffer& b, uint mode, uint frames) noexcept {
    if (mode > 2)
        return;
    withChannels(b.channels, [&](auto c) { transformInPlace<decltype(c)::value>(b, StandardFn<F>{}, frames); });
}

template <float (*F)(float)>
void fromSourceStandard(AudioBuffer& d, const AudioBuffer& s, uint mode, uint frames) noexcept {
    // As in the in-place form, a higher mode leaves the destination unwritten, so it keeps its old
    // content rather than a copy of s.
    if (mode > 2)
        return;
    // The count is taken from the destination, and s is read with the same count.
    withChannels(d.channels, [&](auto c) { transformTo<decltype(c)::value>(d, StandardFn<F>{}, s, frames); });
}

} // namespace

// The f-suffixed functions fit the float (*)(float) template parameter directly. Results for
// special samples are those of the C library: logf and log10f give minus infinity for 0 and NaN
// for negative values.
void AudioBuffer::exp(uint mode, uint frames) noexcept { inPlaceStandard<::expf>(*this, mode, frames); }
void AudioBuffer::log(uint mode, uint frames) noexcept { inPlaceStandard<::logf>(*this, mode, frames); }
void AudioBuffer::log10(uint mode, uint frames) noexcept { inPlaceStandard<::log10f>(*this, mode, frames); }
void AudioBuffer::tan(uint mode, uint frames) noexcept { inPlaceStandard<::tanf>(*this, mode, frames); }
void AudioBuffer::expTo(const AudioBuffer& source, uint mode, uint frames) noexcept {
    fromSourceStandard<::expf>(*this, source, mode, frames);
}
void AudioBuffer::logTo(const AudioBuffer& source, uint mode, uint frames) noexcept {
    fromSourceStandard<::logf>(*this, source, mode, frames);
}
void AudioBuffer::log10To(const AudioBuffer& source, uint mode, uint frames) noexcept {
    fromSourceStandard<::log10f>(*this, source, mode, frames);
}
void AudioBuffer::sinTo(const AudioBuffer& source, uint mode, uint frames) noexcept {
    fromSourceStandard<::sinf>(*this, source, mode, frames);
}

// Works in whole groups of 8 floats, so input must be readable and output writable up to the next
// multiple of 8: a count of 9 gives (9 - 1) / 8 + 1 = 2 groups, or 16 floats.
void scaledCosine(const float* input, float scale, float* output, int count) noexcept {
    // Without this test a count of 0 would still process one group, since (0 - 1) / 8 rounds to 0
    // and 1 is added.
    if (count <= 0)
        return;
    const std::size_t vectors = std::size_t((count - 1) / 8) + 1;
    const simd::V s = simd::set1(scale);
    for (std::size_t v = 0; v < vectors; ++v) {
        // The eight cosines are gathered before anything of the group is stored, so output may be
        // the same array as input.
        alignas(32) float lanes[8];
        for (unsigned i = 0; i < 8; ++i)
            lanes[i] = ::cosf(input[8 * v + i]);
        // One pass with 8-lane vectors, two with 4-lane ones; the samples written are the same.
        for (unsigned j = 0; j < 8; j += kLanes)
            simd::store(output + 8 * v + j, simd::mul(simd::load(lanes + j), s));
    }
}

} // namespace engine
