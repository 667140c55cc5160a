// AudioBuffer as a whole: creation, copying, silence tests, and the conversions at the edge of the buffer
// world (device and render arrays, plug-in channel arrays, mono and stereo).

#include "engine/vector/AudioBuffer.h"
#include "engine/core/AlignedClass.h"
#include "vector/detail/NotImplemented.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>

namespace engine {

namespace {

// About -138 dB against a full scale of 1.0. isSilent accepts a sample equal to the bound, while
// the multichannel loops of detectSilenceAndMono want it strictly below.
constexpr float kSilenceBound = 1.1920929e-7f; // 2^-23

// Limits to [-1, 1]; NaN becomes -1 so that no integer conversion sees it.
inline float clampUnit(float x) noexcept {
    float c = x > -1.0f ? x : -1.0f;
    return c < 1.0f ? c : 1.0f;
}

// The map must hold at least channels entries, as each is read until one differs from its own
// index.
inline bool isIdentity(const std::int32_t* map, uint channels) noexcept {
    for (uint k = 0; k < channels; ++k)
        if (map[k] != std::int32_t(k))
            return false;
    return true;
}

// A negative entry or one past the last output channel means the buffer channel is not written
// anywhere.
inline bool dropped(std::int32_t entry, uint outChannels) noexcept {
    return entry < 0 || std::uint32_t(entry) >= outChannels;
}

// Sample i of the whole-block regimes: the buffer's sample i, or sample i mod 8 of a compressed first vector.
inline std::size_t blockMask(const AudioBuffer& b) noexcept { return b.layout == 0 ? 7 : ~std::size_t(0); }

// The whole-block regime of the integer conversions (n a multiple of 8): an expanded buffer converts its n
// samples in one straight loop; a compressed one converts its first vector once and repeats the 8 results,
// each kBytes long.
template <std::size_t kBytes, class Out, class Convert>
inline void convertWholeBlock(const AudioBuffer& b, Out* dst, std::size_t n, Convert convert) noexcept {
    const float* s = b.samples();
    // An expanded buffer has a new value at every position, so each one is converted on its own.
    if (b.layout != 0) {
        for (std::size_t i = 0; i < n; ++i)
            convert(i, s[i]);
        return;
    }
    // The first 8 results hold a whole number of frames for 1, 2, 4 or 8 channels, so repeating
    // them keeps the channels in step.
    for (std::size_t i = 0; i < 8 && i < n; ++i)
        convert(i, s[i]);
    auto* bytes = reinterpret_cast<unsigned char*>(dst);
    // Copies finished output bytes, not samples. For n = 32 that is 8 conversions and 3 copies;
    // every copy is 8 results long, so an n that is not a multiple of 8 would write past the end.
    for (std::size_t i = 8; i < n; i += 8)
        std::memcpy(bytes + i * kBytes, bytes, 8 * kBytes);
}

// The mapped regime: every frame of every kept channel, in buffer-channel order.
template <class Write>
inline void forEachMapped(const AudioBuffer& b, uint frames, uint outChannels, const std::int32_t* map,
                          Write write) noexcept {
    const float* s = b.samples();
    for (uint k = 0; k < b.channels; ++k) {
        // A dropped channel leaves its output untouched rather than zeroed. The signed test also
        // skips frame counts of 2^31 and above.
        if (dropped(map[k], outChannels) || std::int32_t(frames) <= 0)
            continue;
        // A layout of 0 cancels the frame step, so a compressed buffer yields its first frame each
        // time. With the map {1, 0} and two outputs, channel 0 of frame 3 lands at 1 + 2 * 3 = 7.
        for (uint f = 0; f < frames; ++f)
            write(std::size_t(map[k]) + std::size_t(outChannels) * f, s[k + std::size_t(b.layout) * f]);
    }
}

} // namespace

// ---- creation ----

std::size_t AudioBuffer::blockBytes(uint frames, uint channels, std::uint16_t sampleSize) noexcept {
    // Widened before multiplying so that large sizes do not wrap at 32 bits. The samples are
    // rounded up to 32 bytes: 100 mono floats take 400 bytes, become 416, and with the 128 in
    // front the block is 544.
    std::size_t bytes = std::size_t(frames) * channels * sampleSize;
    return 128 + (bytes + 31) / 32 * 32;
}

AudioBuffer* AudioBuffer::create(uint frames, uint channels, std::uint16_t sampleSize) {
    // A buffer without frames is not allocated at all, so callers must expect null here.
    if (frames == 0)
        return nullptr;
    void* block = alignedAllocate(blockBytes(frames, channels, sampleSize), kAlignment);
    // The header is plain data laid over the start of the block; zero it as bytes.
    std::memset(block, 0, kHeaderBytes);
    auto* b = static_cast<AudioBuffer*>(block);
    b->channels = channels;
    b->capacity = frames;
    b->sampleSize = sampleSize;
    // Must follow the assignments above, since it sizes the cleared frame from channels and
    // sampleSize. Samples beyond that first stretch are not written here.
    b->setSilent();
    return b;
}

// Pairs with the alignedAllocate in create; the header is plain data, so no destructor has to run.
void AudioBuffer::destroy(AudioBuffer* buffer) noexcept { alignedFree(buffer); }

void AudioBuffer::setSilent() noexcept {
    // As a compressed buffer, one zero frame stands for a block of any length, so the cost does
    // not grow with capacity.
    layout = 0;
    const std::size_t frameBytes = std::size_t(channels) * sampleSize;
    // At least 32 bytes are cleared because readers of a compressed buffer load a full vector of 8
    // floats. A stereo float frame is only 8 bytes, so 32 are zeroed.
    std::memset(samples(), 0, frameBytes > 32 ? frameBytes : 32);
}

// ---- whole buffer ----

void AudioBuffer::copyFrom(const AudioBuffer& source, uint frames) noexcept {
    const bool compressed = source.layout == 0;
    // The size comes from this buffer, not the source, so both must agree in channel count and
    // sample size.
    const std::size_t frameBytes = std::size_t(channels) * sampleSize;
    auto* dst = reinterpret_cast<char*>(samples());
    // memmove allows the two ranges to overlap, as they do when a buffer is copied onto itself.
    std::memmove(dst, source.samples(), (compressed ? 1 : std::size_t(frames)) * frameBytes);
    layout = compressed ? 0 : channels;
    // Restores the repeats that make up a compressed vector: a stereo float frame of 8 bytes is
    // copied again to offsets 8, 16 and 24.
    if (compressed)
        for (std::size_t off = frameBytes; off < 32; off += frameBytes)
            std::memcpy(dst + off, dst, frameBytes);
}

bool AudioBuffer::isSilent(uint frames) const noexcept { return isSilent(frames, kSilenceBound); }

bool AudioBuffer::isSilent(uint frames, float threshold) const noexcept {
    // One frame speaks for a compressed block. With no samples to test, the result is true.
    const std::size_t n = (layout == 0 ? 1 : std::size_t(frames)) * channels;
    const float* s = samples();
    std::size_t i = 0;
    const __m128 bound = _mm_set1_ps(threshold);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (; i + 4 <= n; i += 4) {
        // Clearing the sign bit gives the absolute value; the unaligned load is enough for any
        // sample address.
        __m128 a = _mm_andnot_ps(signMask, _mm_loadu_ps(s + i));
        if (_mm_movemask_ps(_mm_cmple_ps(a, bound)) != 0xF) // NaN compares false: not silent
            return false;
    }
    for (; i < n; ++i)
        if (!(std::fabs(s[i]) <= threshold))
            return false;
    return true;
}

void AudioBuffer::detectSilenceAndMono(uint frames, bool* silentOut, bool* monoOut) const noexcept {
    // A single channel is mono by definition, so only silence needs testing.
    if (channels == 1) {
        *monoOut = true;
        *silentOut = isSilent(frames);
        return;
    }
    const float* s = samples();
    const std::size_t nFrames = layout == 0 ? 1 : frames;
    // Reads the first sample whatever the frame count, so a buffer asked for zero frames still
    // answers from s[0].
    bool silent = std::fabs(s[0]) < kSilenceBound;
    bool mono = true;
    std::size_t f = 0;
    if (channels == 2) {
        // Takes 4 stereo frames at a time and stops once both answers are false. A compressed
        // buffer has one frame, so it goes straight to the loop below.
        for (; (nFrames - f) * 2 >= 8 && (silent || mono); f += 4) {
            const float* g = s + 2 * f;
            bool allBelow = true, allEqual = true;
            for (int k = 0; k < 8; ++k)
                allBelow = allBelow && std::fabs(g[k]) < kSilenceBound;
            for (int k = 0; k < 4; ++k)
                allEqual = allEqual && g[2 * k] == g[2 * k + 1];
            silent = silent && allBelow;
            // Channels that differ still count as mono while everything so far is silent, so
            // differences below the bound do not matter. A frame of 1e-8 and 2e-8 keeps both
            // flags; a following 0.5 and 0.4 clears both. silent must therefore be updated first.
            mono = mono && (allEqual || silent);
        }
    }
    // Handles the stereo remainder and every other channel count, comparing each channel with the
    // frame's first.
    for (; f < nFrames && (silent || mono); ++f) {
        const float* frame = s + std::size_t(channels) * f;
        silent = silent && std::fabs(frame[0]) < kSilenceBound;
        for (uint k = 1; k < channels; ++k) {
            silent = silent && std::fabs(frame[k]) < kSilenceBound;
            mono = mono && (frame[k] == frame[0] || silent);
        }
    }
    *silentOut = silent;
    *monoOut = mono;
}

// ---- interleaved device arrays ----

void AudioBuffer::toInterleavedArray(float* dst, uint frames, uint outChannels, const std::int32_t* channelMap,
                                     bool clip) const noexcept {
    // Only with equal counts and an identity map do buffer and output positions coincide, which
    // allows one flat index over all samples.
    if (channels == outChannels && isIdentity(channelMap, channels)) {
        const std::size_t n = std::size_t(outChannels) * frames;
        const float* s = samples();
        if (layout != 0 && !clip) {
            std::memcpy(dst, s, n * sizeof(float));
            return;
        }
        // Limits the index to 0-7 for a compressed buffer and leaves it unchanged for an expanded
        // one.
        const std::size_t mask = blockMask(*this);
        std::size_t i = 0;
        if (layout != 0) {
            const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f);
            // Runs only when clipping, since the plain copy has already returned. The sample comes
            // first in _mm_max_ps, which returns its second operand for NaN, so NaN becomes -1 as
            // in clampUnit. The loads need aligned samples; dst may have any alignment.
            for (; i + 4 <= n; i += 4)
                _mm_storeu_ps(dst + i, _mm_min_ps(_mm_max_ps(_mm_load_ps(s + i), lo), hi));
        }
        // Finishes the last 1 to 3 samples of an expanded buffer, or does all the work for a
        // compressed one.
        for (; i < n; ++i) {
            float x = s[i & mask];
            dst[i] = clip ? clampUnit(x) : x;
        }
        return;
    }
    forEachMapped(*this, frames, outChannels, channelMap,
                  [&](std::size_t at, float x) { dst[at] = clip ? clampUnit(x) : x; });
}

void AudioBuffer::toInterleavedInt16(std::int16_t* dst, uint frames, uint outChannels,
                                     const std::int32_t* channelMap) const noexcept {
    // The frame test guarantees a sample count divisible by 8, which convertWholeBlock requires.
    if (channels == outChannels && frames % 8 == 0 && isIdentity(channelMap, channels)) {
        convertWholeBlock<2>(*this, dst, std::size_t(outChannels) * frames, [dst](std::size_t i, float x) {
            float v = x * 32768.0f;
            // Clamped before the cast because 1.0 scales to 32768, one above the range, and
            // becomes 32767. NaN fails the comparison and takes the lower limit.
            v = v > -32768.0f ? v : -32768.0f;
            v = v < 32767.0f ? v : 32767.0f;
            dst[i] = std::int16_t(std::int32_t(v));
        });
        return;
    }
    forEachMapped(*this, frames, outChannels, channelMap, [&](std::size_t at, float x) {
        // Scales by 32767 and truncates toward zero, so 0.5 gives 16383 here but 16384 in the
        // whole-block regime, and -1 gives -32767.
        dst[at] = std::int16_t(std::int32_t(double(clampUnit(x)) * 32767.0));
    });
}

void AudioBuffer::toInterleavedInt24(std::uint8_t* dst, uint frames, uint outChannels,
                                     const std::int32_t* channelMap) const noexcept {
    // Stores the low 24 bits, lowest byte first, with at counted in samples: v = -2 at position 5
    // puts FE FF FF at bytes 15 to 17.
    auto put = [dst](std::size_t at, std::int32_t v) {
        std::uint8_t* p = dst + 3 * at;
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
    };
    if (channels == outChannels && frames % 8 == 0 && isIdentity(channelMap, channels)) {
        convertWholeBlock<3>(*this, dst, std::size_t(outChannels) * frames, [&](std::size_t i, float x) {
            float v = x * 8388608.0f;
            v = v > -8388608.0f ? v : -8388608.0f;
            // Both limits are exact as floats, so the clamped value always fits 24 bits.
            v = v < 8388607.0f ? v : 8388607.0f;
            put(i, std::int32_t(v));
        });
        return;
    }
    forEachMapped(*this, frames, outChannels, channelMap,
                  [&](std::size_t at, float x) { put(at, std::int32_t(clampUnit(x) * 8388607.0f)); });
}

void AudioBuffer::toInterleavedInt32(std::int32_t* dst, uint frames, uint outChannels,
                                     const std::int32_t* channelMap) const noexcept {
    if (channels == outChannels && frames % 8 == 0 && isIdentity(channelMap, channels)) {
        convertWholeBlock<4>(*this, dst, std::size_t(outChannels) * frames, [dst](std::size_t i, float x) {
            float v = x * 2147483648.0f;
            // The lower limit is exactly representable and fits the integer, so this side needs
            // only a clamp, which also catches NaN.
            v = v > -2147483648.0f ? v : -2147483648.0f;
            // 2^31 itself does not fit: saturate instead of wrapping to a negative number.
            dst[i] = v >= 2147483648.0f ? 2147483647 : std::int32_t(v);
        });
        return;
    }
    forEachMapped(*this, frames, outChannels, channelMap, [&](std::size_t at, float x) {
        // Computed in double because 2147483647 as a float rounds up to 2^31, and a full-scale
        // sample would then overflow the cast.
        dst[at] = std::int32_t(double(clampUnit(x)) * 2147483647.0);
    });
}

// ---- plug-in channel arrays, mono and stereo ----

float AudioBuffer::fromChannelArraysStereo(const float* const channelArrays[2], uint frames) noexcept {
    const float* left = channelArrays[0];
    const float* right = channelArrays[1];
    float* s = samples();
    const __m128 signMask = _mm_set1_ps(-0.0f);
    __m128 peak = _mm_setzero_ps();
    uint f = 0;
    // Interleaves 8 frames per round and tracks the largest absolute value alongside. Both channel
    // arrays must be 16-byte aligned for these loads.
    for (; f + 8 <= frames; f += 8) {
        for (uint h = 0; h < 8; h += 4) {
            __m128 l = _mm_load_ps(left + f + h), r = _mm_load_ps(right + f + h);
            // Turns L0-L3 and R0-R3 into L0 R0 L1 R1 and L2 R2 L3 R3.
            __m128 a = _mm_unpacklo_ps(l, r), b = _mm_unpackhi_ps(l, r);
            _mm_store_ps(s + 2 * (f + h), a);
            _mm_store_ps(s + 2 * (f + h) + 4, b);
            peak = _mm_max_ps(peak, _mm_max_ps(_mm_andnot_ps(signMask, l), _mm_andnot_ps(signMask, r)));
        }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    // Reduces the four running maxima to one before the remaining frames, at most 7, are added to
    // it.
    float result = std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3]));
    for (; f < frames; ++f) {
        s[2 * f] = left[f];
        s[2 * f + 1] = right[f];
        result = std::fmax(result, std::fmax(std::fabs(left[f]), std::fabs(right[f])));
    }
    // Marks the samples as expanded even when the peak is 0. Two samples are written per frame, so
    // this buffer must have two channels.
    layout = channels;
    return result;
}

void AudioBuffer::toChannelArrayMono(float* dst, uint frames) const noexcept {
    const float* s = samples();
    if (channels == 1) {
        // One stored value stands for the whole block and is spread over all frames.
        if (layout == 0)
            std::fill(dst, dst + frames, s[0]);
        else
            std::memcpy(dst, s, std::size_t(frames) * sizeof(float));
    } else if (channels == 2) {
        if (layout == 0) {
            // Averaging keeps two full-scale channels at 1.0 instead of letting the sum reach 2.0.
            std::fill(dst, dst + frames, (s[0] + s[1]) * 0.5f);
        } else {
            for (uint f = 0; f < frames; ++f)
                dst[f] = (s[2 * f] + s[2 * f + 1]) * 0.5f;
        }
    } else {
        QUONTA_ENGINE_NOT_IMPLEMENTED("void engine::AudioBuffer::toChannelArrayMono(float *, uint) const",
                                      "tamso/engine/core/src/main/cpp/vector/AudioBuffer");
    }
}

void AudioBuffer::stereoToMonoTo(const AudioBuffer& stereo, uint frames) noexcept {
    const float* s = stereo.samples();
    float* d = samples();
    const __m128 half = _mm_set1_ps(0.5f);
    if (stereo.layout == 0) {
        // The average fills all 8 floats, so the mono result is a valid compressed vector.
        __m128 v = _mm_set1_ps((s[0] + s[1]) * 0.5f);
        _mm_store_ps(d, v);
        _mm_store_ps(d + 4, v);
        layout = 0;
        return;
    }
    // Rounds up to whole groups of 8 frames: 100 frames take 13 rounds and write 104 samples, so
    // both buffers must extend that far.
    const std::size_t vectors = (std::size_t(frames) + 7) / 8;
    for (std::size_t i = 0; i < vectors; ++i) {
        const float* p = s + 16 * i;
        // The horizontal add pairs neighbours, p[0] + p[1] up to p[6] + p[7], so each stereo pair
        // becomes one mono sample after halving.
        _mm_store_ps(d + 8 * i, _mm_mul_ps(_mm_hadd_ps(_mm_load_ps(p), _mm_load_ps(p + 4)), half));
        _mm_store_ps(d + 8 * i + 4, _mm_mul_ps(_mm_hadd_ps(_mm_load_ps(p + 8), _mm_load_ps(p + 12)), half));
    }
    layout = channels;
}

void AudioBuffer::monoToStereoTo(const AudioBuffer& mono, uint frames) noexcept {
    const float* s = mono.samples();
    float* d = samples();
    // The repeated mono value already equals a repeated stereo frame with both sides alike, so the
    // result stays compressed.
    if (mono.layout == 0) {
        __m128 v = _mm_set1_ps(s[0]);
        _mm_store_ps(d, v);
        _mm_store_ps(d + 4, v);
        layout = 0;
        return;
    }
    const std::size_t vectors = (std::size_t(frames) + 7) / 8;
    // Each round reads 8 mono samples and writes 16: for 100 frames, 13 rounds write 208 samples.
    for (std::size_t i = 0; i < vectors; ++i) {
        for (int h = 0; h < 2; ++h) {
            __m128 x = _mm_load_ps(s + 8 * i + 4 * h);
            // Interleaving x with itself doubles each sample: x0 x0 x1 x1 here, x2 x2 x3 x3 in the
            // next store.
            _mm_store_ps(d + 16 * i + 8 * h, _mm_unpacklo_ps(x, x));
            _mm_store_ps(d + 16 * i + 8 * h + 4, _mm_unpackhi_ps(x, x));
        }
    }
    layout = channels;
}

float maxAbs(const float* samples, int count) noexcept {
    const __m128 signMask = _mm_set1_ps(-0.0f);
    // Reads the first sample without testing count, so count must be at least 1.
    float result = std::fabs(samples[0]);
    int i = 0;
    if (count >= 8) {
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        // Two separate maxima each take 4 of the 8 samples and are merged afterwards. With count =
        // 19, two rounds cover 16 samples and the scalar loop the last 3.
        for (; i + 8 <= count; i += 8) {
            a = _mm_max_ps(a, _mm_andnot_ps(signMask, _mm_loadu_ps(samples + i)));
            b = _mm_max_ps(b, _mm_andnot_ps(signMask, _mm_loadu_ps(samples + i + 4)));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(a, b));
        result = std::fmax(result, std::fmax(std::fmax(lanes[0], lanes[1]), std::fmax(lanes[2], lanes[3])));
    }
    for (; i < count; ++i)
        result = std::fmax(result, std::fabs(samples[i]));
    return result;
}

} // namespace engine
