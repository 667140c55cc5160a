#pragma once
// engine::AudioBuffer — the block of audio that flows between processors.
//
// Aims: one 32-byte-aligned memory block per audio outport, holding a 32-byte header and frame-interleaved
// samples of 1, 2, 4 or 8 channels; every operation reads compressed operands without expanding them and
// produces a compressed result whenever its inputs allow.
//
// Invariants:
//  - `layout` is 0 (compressed: one frame stands for every frame) or equal to `channels` (expanded: the frame
//    stride in samples). Every writing operation ends in one of the two.
//  - A compressed buffer holds its frame repeated through the first 32 sample bytes (mono: 8 times, stereo:
//    4 times, four channels: twice, eight channels: once), so any vector load from it yields valid frames.
//  - Operations work in whole 32-byte vectors: ceil(frames x channels / 8) of them, in both builds (the
//    SSE4.1 build as two 16-byte halves); samples past the requested frames in the last vector are computed
//    and written, which the rounded allocation covers.
//  - Operations choose their loop once per call by channel counts (1, 2, 4, 8; two-operand forms by the
//    pairs (1,1) (1,2) (1,4) (1,8) (2,2) (2,1) (4,4) (4,1) (8,8) (8,1)); any other count or pairing leaves
//    the destination untouched, `layout` included.
//
// Life cycle: create() (compressed silence) -> operations on the audio thread, once per block -> destroy().
// The object called on is the destination; "X" works in place, "XTo" writes from sources given first,
// scalars follow the buffers and the frame count is last. Nothing checks that frame counts fit the
// capacity or that the destination has the result's channel count: callers guarantee both.
//
// Threads: every operation is real-time safe (no allocation, no lock, no wait, never throws) and must not run
// while another thread writes one of its buffers.

#include <cstddef>
#include <cstdint>
#include <memory>
// The AVX header is several times the size of the SSE4.1 one; files built at that level (and every test file
// that includes this header) only need the smaller one.
#if defined(__AVX__)
#include <immintrin.h>
#else
#include <smmintrin.h>
#endif

// The multiply-add operations are inlined only where this file is compiled for the level of the engine library
// it links, so that they round as that library does: once where it was built for AVX2 with FMA, product
// and sum apart where it was built for SSE4.1. Anywhere else they always call the library.
#if (defined(QUONTA_ISA_AVX2) && defined(__AVX2__) && defined(__FMA__)) ||                                   \
    (defined(QUONTA_ISA_SSE41) && !defined(QUONTA_ISA_AVX2) && !defined(__FMA__))
#define QUONTA_BUFFER_INLINE_MULTIPLY_ADD 1
#endif

namespace engine {

using uint = std::uint32_t;

class AudioBuffer {
public:
    // ---- header (32 bytes; device code and processors write `layout` and the first vector directly) ----
    std::uint32_t layout;      // 0 while compressed, else `channels`
    std::uint32_t channels;    // 1, 2, 4 or 8
    std::uint32_t capacity;    // frame capacity, fixed at creation
    std::uint16_t sampleSize;  // 4 (float) or 8 (double)
    // Bit 0 of the header's flags word: the buffer holds a wired-in constant
    // that no processor writes.
    static constexpr std::uint16_t kConstantFlag = 1;

    static constexpr std::size_t kHeaderBytes = 32;
    static constexpr std::size_t kAlignment = 32;

    // Allocates a buffer of `frames` x `channels` samples in compressed silence; null for 0 frames (a port
    // with no frames has no buffer). Any thread, not real-time. Throws std::bad_alloc ("bad allocation").
    static AudioBuffer* create(uint frames, uint channels, std::uint16_t sampleSize = 4);
    // Frees a buffer made by create(); null is allowed. Any thread, not real-time.
    static void destroy(AudioBuffer* buffer) noexcept;
    // Bytes of the block create() allocates: 128 + the samples rounded up to whole 32-byte vectors.
    static std::size_t blockBytes(uint frames, uint channels, std::uint16_t sampleSize) noexcept;

    AudioBuffer() = delete;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Names the kernels use for the same header words.
    uint frameStride() const noexcept { return layout; }
    uint channelCount() const noexcept { return channels; }
    uint frameCapacity() const noexcept { return capacity; }
    bool isCompressed() const noexcept { return layout == 0; }

    float* samples() noexcept { return reinterpret_cast<float*>(reinterpret_cast<char*>(this) + kHeaderBytes); }
    const float* samples() const noexcept {
        return reinterpret_cast<const float*>(reinterpret_cast<const char*>(this) + kHeaderBytes);
    }
    double* samples64() noexcept { return reinterpret_cast<double*>(samples()); }
    const double* samples64() const noexcept { return reinterpret_cast<const double*>(samples()); }

    // Compressed silence: `layout` 0 and the stored frame zero (the first 32 sample bytes; 64 for an
    // eight-channel double buffer, whose frame is that long). Audio thread; real-time.
    void setSilent() noexcept;

    // ---- whole buffer ----
    // Copies the source's samples (one frame when it is compressed) and its state; both buffers must share
    // `channels` and `sampleSize`. Float and double buffers. Audio thread; real-time.
    void copyFrom(const AudioBuffer& source, uint frames) noexcept;
    // True when every examined sample lies within [-2^-23, 2^-23] (a compressed buffer: its one frame); true
    // for 0 samples; NaN is not silent. Float buffers; any thread reading a stable buffer.
    bool isSilent(uint frames) const noexcept;
    // The same with the bounds [-threshold, threshold].
    bool isSilent(uint frames, float threshold) const noexcept;
    // One pass that reports silence (|x| < 2^-23) and dual-mono content; see the convolution processor.
    void detectSilenceAndMono(uint frames, bool* silent, bool* mono) const noexcept;

    // ---- conversions at the edge of the buffer world (audio or render thread; real-time) ----
    // Writes interleaved floats; channelMap[k] names the output channel of buffer channel k (negative or
    // >= outChannels drops it; unnamed output channels keep their contents). Clip limits to [-1, 1].
    void toInterleavedArray(float* dst, uint frames, uint outChannels, const std::int32_t* channelMap,
                            bool clip) const noexcept;
    // Integer PCM, always limited; whole-block and mapped regimes scale differently (see the source).
    void toInterleavedInt16(std::int16_t* dst, uint frames, uint outChannels,
                            const std::int32_t* channelMap) const noexcept;
    // 24-bit samples as 3 little-endian bytes each.
    void toInterleavedInt24(std::uint8_t* dst, uint frames, uint outChannels,
                            const std::int32_t* channelMap) const noexcept;
    void toInterleavedInt32(std::int32_t* dst, uint frames, uint outChannels,
                            const std::int32_t* channelMap) const noexcept;
    // Fills this stereo buffer from two 16-byte-aligned channel arrays, expanded; returns the peak |x|.
    float fromChannelArraysStereo(const float* const channels[2], uint frames) noexcept;
    // Writes the mono signal (a stereo buffer: (left + right) x 0.5) into dst; other channel counts raise the
    // "Not implemented" assertion and write nothing.
    void toChannelArrayMono(float* dst, uint frames) const noexcept;
    // This (mono) buffer becomes (left + right) x 0.5 of the stereo source; compressed exactly when it is.
    void stereoToMonoTo(const AudioBuffer& stereo, uint frames) noexcept;
    // This (stereo) buffer becomes (x, x) of the mono source; compressed exactly when it is.
    void monoToStereoTo(const AudioBuffer& mono, uint frames) noexcept;

    // ---- scalar arithmetic: in place, by this buffer's channel count ----
    void multiply(float x, uint frames) noexcept;                    // d * x
    void add(float x, uint frames) noexcept;                         // d + x
    void subtractFrom(float x, uint frames) noexcept;                // x - d
    void max(float x, uint frames) noexcept;                         // max(x, d)
    void min(float x, uint frames) noexcept;                         // min(x, d)
    void clamp(float lo, float hi, uint frames) noexcept;            // max(lo, min(hi, d)): lo wins if lo > hi
    void multiplyAdd(float factor, float offset, uint frames) noexcept; // d * factor + offset, fused (AVX2)
    void reciprocal(uint frames) noexcept;                           // ~1 / d (estimate + one Newton step)

    // ---- scalar arithmetic from a source, by the source's channel count ----
    void multiplyTo(const AudioBuffer& source, float x, uint frames) noexcept;  // s * x
    void addTo(const AudioBuffer& source, float x, uint frames) noexcept;       // s + x
    void subtractTo(const AudioBuffer& source, float x, uint frames) noexcept;  // s - x
    void subtractTo(float x, const AudioBuffer& source, uint frames) noexcept;  // x - s
    void maxTo(const AudioBuffer& source, float x, uint frames) noexcept;       // max(x, s)
    void multiplyAddTo(const AudioBuffer& source, float factor, float offset, uint frames) noexcept;
    void reciprocalTo(const AudioBuffer& source, uint frames) noexcept;

    // ---- buffer with buffer, in place, by the operand's channel count (this buffer must match) ----
    // Small blocks of expanded buffers are combined right here, in the same whole 32-byte vectors as the
    // library kernel and to the same bits: at a few hundred samples the call and the choice of loop would
    // cost as much as the arithmetic.
    void add(const AudioBuffer& other, uint frames) noexcept {
        std::size_t sampleCount;
        if (isSmallExpandedPair(other, frames, sampleCount)) {
            combineSmallExpanded(other, sampleCount, [](auto x, auto y) { return x + y; });
        } else {
            addBuffer(other, frames);
        }
    }
    void multiply(const AudioBuffer& other, uint frames) noexcept {
        std::size_t sampleCount;
        if (isSmallExpandedPair(other, frames, sampleCount)) {
            combineSmallExpanded(other, sampleCount, [](auto x, auto y) { return x * y; });
        } else {
            multiplyBuffer(other, frames);
        }
    }
    void min(const AudioBuffer& other, uint frames) noexcept;
    void max(const AudioBuffer& other, uint frames) noexcept;
    // this + a x b with one fused multiply-add (the SSE4.1 build: the product, then the sum); b is mono.
    // Instances (1,1), (2,1), (8,1); callers choose by this buffer's channel count.
    template <std::uint64_t op1chans, std::uint64_t op2chans>
    void multiplyAccumulate(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
        static_assert(op2chans == 1 && (op1chans == 1 || op1chans == 2 || op1chans == 8),
                      "instances (1,1), (2,1) and (8,1)");
#if defined(QUONTA_BUFFER_INLINE_MULTIPLY_ADD)
        // The product is 0 when a layout is (a wrap could only send a call to the library, never the reverse).
        if (std::uint64_t(layout) * a.layout * b.layout != 0 && frames <= kInlineSamples / op1chans) {
            return multiplyAccumulateSmallExpanded<unsigned(op1chans)>(a, b, frames);
        }
#endif
        multiplyAccumulateBuffer<op1chans, op2chans>(a, b, frames);
    }

    // ---- two sources, by the pair (a, b); this buffer has the larger count ----
    void addTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept;
    void multiplyTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept;
    void maxTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept;
    void addAndMultiplyTo(const AudioBuffer& a, const AudioBuffer& b, float factor, uint frames) noexcept;
    // Fixed pairs, no dispatch: the channel counts are the caller's promise.
    void addStereoTo(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept;
    void multiplyStereoByMonoTo(const AudioBuffer& stereo, const AudioBuffer& mono, uint frames) noexcept;
    void multiplyEightByMonoTo(const AudioBuffer& eight, const AudioBuffer& mono, uint frames) noexcept;

    // ---- modulation transfer functions ----
    // Four forms per transfer function f, amount right after the source, frames last:
    //   in place:               d = d + amount x f(source)
    //   in place, scaled:       d = d + amount x f(source) x scale
    //   from a base:            d = base + amount x f(source)
    //   from a base, scaled:    d = base + amount x f(source) x scale
    // Operands are mono or share the result's count N; see the class note for the accepted pairings and the
    // 22 accepted (source, base, scale) triples of the scaled from-base form.
#define QUONTA_DECLARE_MODULATION(Stem)                                                                       \
    void Stem(const AudioBuffer& source, float amount, uint frames) noexcept;                                \
    QUONTA_DECLARE_MODULATION_FORMS_2_TO_4(Stem)
#define QUONTA_DECLARE_MODULATION_FORMS_2_TO_4(Stem)                                                          \
    void Stem(const AudioBuffer& source, float amount, const AudioBuffer& scale, uint frames) noexcept;      \
    void Stem##Scaled(const AudioBuffer& source, float amount, const AudioBuffer& scale, uint frames) noexcept { \
        Stem(source, amount, scale, frames);                                                                  \
    }                                                                                                         \
    void Stem##To(const AudioBuffer& source, float amount, const AudioBuffer& base, uint frames) noexcept;   \
    void Stem##To(const AudioBuffer& source, float amount, const AudioBuffer& base, const AudioBuffer& scale, \
                  uint frames) noexcept;                                                                      \
    void Stem##ScaledTo(const AudioBuffer& source, float amount, const AudioBuffer& base,                     \
                        const AudioBuffer& scale, uint frames) noexcept {                                     \
        Stem##To(source, amount, base, scale, frames);                                                        \
    }
    // f(s) = s; small blocks of two expanded buffers are modulated right here, as `add` is.
    void modulateLinear(const AudioBuffer& source, float amount, uint frames) noexcept {
#if defined(QUONTA_BUFFER_INLINE_MULTIPLY_ADD)
        std::size_t sampleCount;
        if (isSmallExpandedPair(source, frames, sampleCount)) {
            return modulateLinearSmallExpanded(source, amount, sampleCount);
        }
#endif
        modulateLinearBuffer(source, amount, frames);
    }
    QUONTA_DECLARE_MODULATION_FORMS_2_TO_4(modulateLinear)
    QUONTA_DECLARE_MODULATION(modulateAbsLinear)    // f(s) = |s|
    QUONTA_DECLARE_MODULATION(modulateInvAbsLinear) // f(s) = 1 - |s|, not limited
    QUONTA_DECLARE_MODULATION(modulateCubic)        // f(s) = s^3
    QUONTA_DECLARE_MODULATION(modulateInvCubic)     // f(s) = cbrtf(s)
    QUONTA_DECLARE_MODULATION(modulateRectifyPos)   // f(s) = s above 0, else 0
    QUONTA_DECLARE_MODULATION(modulateRectifyNeg)   // f(s) = |s| at or below 0, else 0 (NaN stays NaN)
#undef QUONTA_DECLARE_MODULATION
#undef QUONTA_DECLARE_MODULATION_FORMS_2_TO_4

    // ---- crossfade ----
    // this = (this x g + from x (1 - g)) x (1 + g - g^2) with g the position, not clamped. Pairs
    // (from, position) as for two sources; this buffer has the larger count. Audio thread; real-time.
    void crossfadeFrom(const AudioBuffer& from, const AudioBuffer& position, uint frames) noexcept;
    void crossfade(const AudioBuffer& other, const AudioBuffer& position, uint frames) noexcept {
        crossfadeFrom(other, position, frames);
    }

    // ---- powers and roots ----
    // Exponents 2, 3 and 4 by plain products; any other raises the "Not implemented" assertion and leaves
    // the buffer alone. The caller picks the instance by the channel count of the first operand.
    template <std::uint64_t op1chans>
    void powerOf(uint exponent, uint frames) noexcept;
    template <std::uint64_t op1chans>
    void powerOfTo(const AudioBuffer& source, uint exponent, uint frames) noexcept;
    // The standard single-precision cube root of every source sample; the source may be this buffer.
    void cbrtTo(const AudioBuffer& source, uint frames) noexcept;
    // ~1 / sqrt(x) from the processor's estimates (relative error below 4e-7 for x >= FLT_MIN). Samples below
    // the smallest normal float, zero and negative ones included, count as FLT_MIN (result 2^63).
    void rsqrt(uint frames) noexcept;

    // ---- transcendental functions: the standard single-precision function per sample ----
    // Mode 0, 1 and 2 give the same result; a mode above 2 leaves the buffer untouched. The To forms choose
    // by this buffer's channel count; the source must have it and may be this buffer.
    void exp(uint mode, uint frames) noexcept;
    void log(uint mode, uint frames) noexcept;
    void log10(uint mode, uint frames) noexcept;
    void tan(uint mode, uint frames) noexcept;
    void expTo(const AudioBuffer& source, uint mode, uint frames) noexcept;
    void logTo(const AudioBuffer& source, uint mode, uint frames) noexcept;
    void log10To(const AudioBuffer& source, uint mode, uint frames) noexcept;
    void sinTo(const AudioBuffer& source, uint mode, uint frames) noexcept;

private:
    // Samples of the largest block the inline paths take. Up to here the operands stay in the first-level
    // cache, and the library's call and its choice of loop still cost a few per cent of the time.
    static constexpr std::size_t kInlineSamples = 2048;

    // Both buffers expanded and a block of at most kInlineSamples samples of a count the library accepts. The
    // count is the operand's, which is what the library chooses its loop by, read from its `layout`: that is
    // its channel count when expanded and 0, which no loop takes, when compressed, so one word of the header
    // answers both questions (at 64 frames each load and test here is a few per cent of the call). Sets
    // `sampleCount` to frames x that count, the inline loop's length, so the loop reads no other header word.
    bool isSmallExpandedPair(const AudioBuffer& other, uint frames, std::size_t& sampleCount) const noexcept {
        const uint count = other.layout;
        sampleCount = std::size_t(frames) * count;
        return layout != 0 && count <= 8 && ((0x116u >> count) & 1) != 0 && sampleCount <= kInlineSamples;
    }
    // The header is left as it is: the destination is expanded, so its `layout` already is its `channels`,
    // the library's end state (reading it again after the stores cost more than the test it saved).
    // The whole 32-byte vectors of the library that `count` samples need (the last one may run past the
    // frames), each sample loaded before it is stored, so an operand that is this buffer gives the same
    // result. The samples are 32-byte aligned, so vectors are read and written in place (an operation can take
    // its operand straight from memory). Without AVX a vector is two 16-byte halves held in registers (a
    // 32-byte vector type would go through the stack).
    template <class Op>
    void combineSmallExpanded(const AudioBuffer& other, std::size_t count, Op op) noexcept {
        float* d = samples();
        const float* o = other.samples();
        forEachSmallVector(count, [&](std::size_t i) {
#if defined(__AVX__)
            _mm256_store_ps(d + i, op(_mm256_load_ps(d + i), _mm256_load_ps(o + i)));
#else
            _mm_store_ps(d + i, op(_mm_load_ps(d + i), _mm_load_ps(o + i)));
            _mm_store_ps(d + i + 4, op(_mm_load_ps(d + i + 4), _mm_load_ps(o + i + 4)));
#endif
        });
    }
    // Calls vector(i) for the first float i of every 32-byte vector that `samples` samples need, in passes of
    // eight vectors and then the rest one by one. A pass of one vector ran at up to half speed wherever the
    // caller's code put the loop across a 64-byte boundary (the processor's decoded-op cache delivers one such
    // window per cycle); with longer passes the loads and stores set the pace instead. With eight, a mono
    // block of 64 frames is one pass (with four it was two, and about a tenth slower at that size). The loops
    // test for the end of the whole passes, computed once, not for room for one more pass (an add per pass).
    template <class Vector>
    static void forEachSmallVector(std::size_t samples, Vector vector) noexcept {
        constexpr std::size_t kPass = 8;
        const std::size_t end = (samples + 7) & ~std::size_t(7);
        const std::size_t passesEnd = end & ~(kPass * 8 - 1);
        std::size_t i = 0;
        for (; i != passesEnd; i += kPass * 8)
            for (std::size_t k = 0; k < kPass; ++k)
                vector(i + 8 * k);
        for (; i != end; i += 8)
            vector(i);
    }
#if defined(QUONTA_BUFFER_INLINE_MULTIPLY_ADD)
    // x * y + z rounded as the library's kernels of this build round it.
#if defined(QUONTA_ISA_AVX2)
    static __m256 multiplyAdd(__m256 x, __m256 y, __m256 z) noexcept { return _mm256_fmadd_ps(x, y, z); }
#else
    static __m128 multiplyAdd(__m128 x, __m128 y, __m128 z) noexcept { return _mm_add_ps(_mm_mul_ps(x, y), z); }
#endif
    void modulateLinearSmallExpanded(const AudioBuffer& source, float amount, std::size_t count) noexcept {
#if defined(QUONTA_ISA_AVX2)
        __m256 a = _mm256_set1_ps(amount);
#else
        __m128 a = _mm_set1_ps(amount);
#endif
        // Made here in a register on every call: an amount known when compiling would otherwise be read from
        // memory by every multiply-add (or, hoisted out of the caller's loop, from the stack), a third load
        // per vector, which cost a third of the time.
        __asm__ volatile("" : "+x"(a));
        combineSmallExpanded(source, count, [a](auto t, auto s) { return multiplyAdd(s, a, t); });
    }
    // C channels of a and this, b mono: each of b's samples serves every channel of its frame.
    template <unsigned C>
    void multiplyAccumulateSmallExpanded(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept {
        float* d = samples();
        const float* x = a.samples();
        const float* m = b.samples();
        forEachSmallVector(std::size_t(frames) * C, [&](std::size_t i) {
#if defined(QUONTA_ISA_AVX2)
            __m256 spread;
            if constexpr (C == 1)
                spread = _mm256_load_ps(m + i);
            else if constexpr (C == 2)
                spread = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_load_ps(m + i / 2)),
                                                  _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
            else
                spread = _mm256_broadcast_ss(m + i / 8);
            _mm256_store_ps(d + i, multiplyAdd(_mm256_load_ps(x + i), spread, _mm256_load_ps(d + i)));
#else
            __m128 spread0, spread1;
            if constexpr (C == 1) {
                spread0 = _mm_load_ps(m + i);
                spread1 = _mm_load_ps(m + i + 4);
            } else if constexpr (C == 2) {
                const __m128 four = _mm_load_ps(m + i / 2);
                spread0 = _mm_unpacklo_ps(four, four);
                spread1 = _mm_unpackhi_ps(four, four);
            } else {
                spread0 = spread1 = _mm_load1_ps(m + i / 8);
            }
            _mm_store_ps(d + i, multiplyAdd(_mm_load_ps(x + i), spread0, _mm_load_ps(d + i)));
            _mm_store_ps(d + i + 4, multiplyAdd(_mm_load_ps(x + i + 4), spread1, _mm_load_ps(d + i + 4)));
#endif
        });
    }
#endif
    void addBuffer(const AudioBuffer& other, uint frames) noexcept;
    void multiplyBuffer(const AudioBuffer& other, uint frames) noexcept;
    template <std::uint64_t op1chans, std::uint64_t op2chans>
    void multiplyAccumulateBuffer(const AudioBuffer& a, const AudioBuffer& b, uint frames) noexcept;
    void modulateLinearBuffer(const AudioBuffer& source, float amount, uint frames) noexcept;

public:
    // The rest of the header: the flags word, then nothing.
    std::uint16_t flags;       // see kConstantFlag; zero when created
    std::uint32_t padding_[4];
};

static_assert(sizeof(AudioBuffer) == AudioBuffer::kHeaderBytes, "the samples start 32 bytes into the block");

// Owning handle for code that is not a port (tests, tools, offline renderers).
struct AudioBufferDeleter {
    void operator()(AudioBuffer* buffer) const noexcept { AudioBuffer::destroy(buffer); }
};
using AudioBufferPtr = std::unique_ptr<AudioBuffer, AudioBufferDeleter>;

// The largest |x| of `count` (>= 1) samples. Any thread; real-time.
float maxAbs(const float* samples, int count) noexcept;

// output[i] = cosf(input[i]) x scale for 8 x ceil(count / 8) values (up to 7 past count, from the inputs in
// the same places); nothing for count <= 0. Output 32-byte aligned. Any thread; real-time.
void scaledCosine(const float* input, float scale, float* output, int count) noexcept;

} // namespace engine
