/*
 * Converts one audio channel between float samples, where full scale is 1.0, and the packed sample
 * layouts of an ASIO buffer. asioReadChannel and asioWriteChannel map the sample type to a byte
 * width, a byte order and an IntFormat, then run the matching readInt or writeInt instance; float
 * formats are copied bit for bit. The stride counts floats and applies to the float side, while
 * device samples lie back to back. One call can pass through both a vector loop and a per-sample
 * loop, so the two must give identical results. A type without a conversion returns false and
 * leaves the destination untouched.
 */
#include "tmo/hardware/AsioSampleConversion.h"

#include <cstring>

#include <emmintrin.h>

namespace tmo::preferences {

namespace {

// The integer formats: `Bytes` stored per sample in the given byte order.
struct IntFormat {
    float scale;  // full scale of an output sample
    float lo, hi; // output limits
    int inShift;  // left shift that aligns a read value to the top of 32 bits
};

// The vector unit's max and min: the second operand wins when either is NaN.
inline float maxLike(float a, float b) noexcept
{
    return a > b ? a : b;
}
inline float minLike(float a, float b) noexcept
{
    return a < b ? a : b;
}

// Here k counts from the most significant byte, whatever the byte order in memory. The result is
// right-aligned and not sign-extended: the 24-bit bytes FF FF FF give 0x00FFFFFF, and the caller's
// left shift by 8 then moves the sign to bit 31.
template <int Bytes, bool BigEndian>
inline uint32_t load(const uint8_t* p) noexcept
{
    uint32_t u = 0;
    for (int k = 0; k < Bytes; ++k) {
        u |= uint32_t(p[BigEndian ? k : Bytes - 1 - k]) << (8 * (Bytes - 1 - k));
    }
    return u;
}

template <int Bytes, bool BigEndian>
inline void store(uint8_t* p, uint32_t u) noexcept
{
    for (int k = 0; k < Bytes; ++k) {
        p[BigEndian ? k : Bytes - 1 - k] = uint8_t(u >> (8 * (Bytes - 1 - k)));
    }
}

// The limit is the second operand of maxLike, so a NaN sample becomes lo instead of reaching an
// integer cast that is undefined for it. The cast truncates toward zero. In 16 bits, 1.0 scales to
// 32768 and is clamped to 32767, while -1.0 gives exactly -32768.
inline int32_t toInt(float x, const IntFormat& f) noexcept
{
    return int32_t(minLike(maxLike(x * f.scale, f.lo), f.hi));
}

// Reverses the four bytes of each lane, since SSE2 has no byte shuffle: 0x11223344 becomes
// 0x44332211, the outer bytes by plain shifts and the inner two by shift and mask.
inline __m128i swap32(__m128i v) noexcept
{
    const __m128i mid = _mm_set1_epi32(0x00FF0000);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)),
                        _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), mid),
                                     _mm_and_si128(_mm_srli_epi32(v, 8), _mm_srli_epi32(mid, 8))));
}

inline __m128i swap16(__m128i v) noexcept
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

template <int Bytes, bool BigEndian>
void writeInt(const IntFormat& f, const float* src, uint32_t stride, uint8_t* dst, uint32_t frames) noexcept
{
    uint32_t i = 0;
    // Three-byte samples have no vector path, and neither have strides other than 1 and 2; they go
    // entirely through the per-sample loop.
    if constexpr (Bytes == 2 || Bytes == 4) {
        if (stride == 1 || stride == 2) {
            const __m128 scale = _mm_set1_ps(f.scale);
            const __m128 lo = _mm_set1_ps(f.lo);
            const __m128 hi = _mm_set1_ps(f.hi);
            // A channel of a stereo buffer: every other sample of two loads;
            // the second load reads one sample past the group, so the last
            // group is left to the per-sample loop.
            const uint32_t end = stride == 1 ? frames : (frames > 0 ? frames - 1 : 0);
            // With 8 frames, stride 1 converts two groups here, while stride 2 converts one and
            // leaves frames 4 to 7 to the loop below. The zero test above keeps the unsigned
            // frames - 1 from wrapping.
            for (; i + 4 <= end; i += 4) {
                const __m128 loaded =
                    stride == 1 ? _mm_loadu_ps(src + i)
                                : _mm_shuffle_ps(_mm_loadu_ps(src + 2 * i), _mm_loadu_ps(src + 2 * i + 4),
                                                 _MM_SHUFFLE(2, 0, 2, 0));
                __m128 x = _mm_mul_ps(loaded, scale);
                x = _mm_min_ps(_mm_max_ps(x, lo), hi);
                __m128i v = _mm_cvttps_epi32(x);
                if constexpr (Bytes == 4) {
                    if constexpr (BigEndian) {
                        v = swap32(v);
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), v);
                } else {
                    // The values are already clamped to 16 bits, so the saturating pack changes
                    // none of them. It duplicates the four results, and the 8-byte store below
                    // takes one copy.
                    v = _mm_packs_epi32(v, v);
                    if constexpr (BigEndian) {
                        v = swap16(v);
                    }
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * i), v);
                }
            }
        }
    }
    for (; i < frames; ++i) {
        store<Bytes, BigEndian>(dst + Bytes * i, uint32_t(toInt(src[size_t(i) * stride], f)));
    }
}

// Each sample is shifted to the top of a signed 32-bit value and multiplied by 2^-31, so one
// factor serves every width. The 16-bit value 0x4000 becomes 0x40000000 and then 0.5. The shift
// also discards whatever lies above the significant bits of a container.
template <int Bytes, bool BigEndian>
void readInt(const IntFormat& f, const uint8_t* src, float* dst, uint32_t stride, uint32_t frames) noexcept
{
    constexpr float unit = 1.0f / 2147483648.0f;
    uint32_t i = 0;
    if constexpr (Bytes == 2 || Bytes == 4) {
        if (stride == 1) {
            const __m128 scale = _mm_set1_ps(unit);
            const __m128i shift = _mm_cvtsi32_si128(f.inShift);
            for (; i + 4 <= frames; i += 4) {
                __m128i v;
                if constexpr (Bytes == 4) {
                    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
                    if constexpr (BigEndian) {
                        v = swap32(v);
                    }
                    v = _mm_sll_epi32(v, shift);
                } else {
                    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * i));
                    if constexpr (BigEndian) {
                        v = swap16(v);
                    }
                    // Interleaving with zeros below each sample puts it in the upper half of a
                    // 32-bit lane. That equals the left shift by 16 in the per-sample loop, so
                    // inShift is not used on this path.
                    v = _mm_unpacklo_epi16(_mm_setzero_si128(), v);
                }
                _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
            }
        }
    }
    for (; i < frames; ++i) {
        const int32_t v = int32_t(load<Bytes, BigEndian>(src + Bytes * i) << f.inShift);
        dst[size_t(i) * stride] = float(v) * unit;
    }
}

// For a format of n significant bits, scale is 2^(n-1) and inShift is 32 - n. The two must change
// together, or a written sample reads back at another level.
constexpr IntFormat int16Format{32768.0f, -32768.0f, 32767.0f, 16};
constexpr IntFormat int24Format{8388608.0f, -8388608.0f, 8388607.0f, 8};
// 2147483520 is the largest float below 2^31.
constexpr IntFormat int32Format{2147483648.0f, -2147483648.0f, 2147483520.0f, 0};
// Containers hold their significant bits right-aligned in four bytes. In container18, 0.5 is
// written as 65536; reading shifts that left by 14 to 2^30, which is 0.5 again.
constexpr IntFormat container16{32768.0f, -32768.0f, 32767.0f, 16};
constexpr IntFormat container18{131072.0f, -131072.0f, 131071.0f, 14};
constexpr IntFormat container20{524288.0f, -524288.0f, 524287.0f, 12};
constexpr IntFormat container24{8388608.0f, -8388608.0f, 8388607.0f, 8};

const IntFormat* containerFormat(AsioSampleType type) noexcept
{
    switch (type) {
    case AsioSampleType::int32MSB16:
    case AsioSampleType::int32LSB16:
        return &container16;
    case AsioSampleType::int32MSB18:
    case AsioSampleType::int32LSB18:
        return &container18;
    case AsioSampleType::int32MSB20:
    case AsioSampleType::int32LSB20:
        return &container20;
    case AsioSampleType::int32MSB24:
    case AsioSampleType::int32LSB24:
        return &container24;
    default:
        return nullptr;
    }
}

} // namespace

// Returns 0 for an unknown type code. A nonzero size does not promise a conversion: the 8-byte and
// 1-byte formats have a size here but no case in the read and write functions.
int32_t asioBytesPerSample(AsioSampleType type) noexcept
{
    const int32_t t = int32_t(type);
    switch (t) {
    case 0:
    case 16:
        return 2;
    case 1:
    case 17:
        return 3;
    case 2:
    case 3:
    case 18:
    case 19:
        return 4;
    case 4:
    case 20:
        return 8;
    case 32:
    case 33:
    case 40:
        return 1;
    default:
        return (t >= 8 && t <= 11) || (t >= 24 && t <= 27) ? 4 : 0;
    }
}

bool asioReadChannel(AsioSampleType type, const void* source, float* dst, uint32_t stride,
                     uint32_t frames) noexcept
{
    const auto* src = static_cast<const uint8_t*>(source);
    switch (type) {
    case AsioSampleType::int16MSB:
        readInt<2, true>(int16Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::int16LSB:
        readInt<2, false>(int16Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::int24MSB:
        readInt<3, true>(int24Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::int24LSB:
        readInt<3, false>(int24Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::int32MSB:
        readInt<4, true>(int32Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::int32LSB:
        readInt<4, false>(int32Format, src, dst, stride, frames);
        return true;
    case AsioSampleType::float32MSB:
        for (uint32_t i = 0; i < frames; ++i) {
            // The bytes are reordered as an integer and copied as bits, so float samples are
            // neither scaled nor clamped, and values beyond full scale pass through.
            const uint32_t bits = load<4, true>(src + 4 * i);
            std::memcpy(dst + size_t(i) * stride, &bits, 4);
        }
        return true;
    case AsioSampleType::float32LSB:
        for (uint32_t i = 0; i < frames; ++i) {
            std::memcpy(dst + size_t(i) * stride, src + 4 * i, 4);
        }
        return true;
    default:
        break;
    }
    if (const IntFormat* f = containerFormat(type)) {
        // Among the container types, the big-endian codes are 8 to 11 and the little-endian ones
        // 24 to 27, so comparing with 16 settles the byte order.
        if (int32_t(type) < 16) {
            readInt<4, true>(*f, src, dst, stride, frames);
        } else {
            readInt<4, false>(*f, src, dst, stride, frames);
        }
        return true;
    }
    return false;
}

bool asioWriteChannel(AsioSampleType type, const float* src, uint32_t stride, void* dest, uint32_t frames) noexcept
{
    auto* dst = static_cast<uint8_t*>(dest);
    switch (type) {
    case AsioSampleType::int16MSB:
        writeInt<2, true>(int16Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::int16LSB:
        writeInt<2, false>(int16Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::int24MSB:
        writeInt<3, true>(int24Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::int24LSB:
        writeInt<3, false>(int24Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::int32MSB:
        writeInt<4, true>(int32Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::int32LSB:
        writeInt<4, false>(int32Format, src, stride, dst, frames);
        return true;
    case AsioSampleType::float32LSB:
        for (uint32_t i = 0; i < frames; ++i) {
            std::memcpy(dst + 4 * i, src + size_t(i) * stride, 4);
        }
        return true;
    default:
        break;
    }
    if (const IntFormat* f = containerFormat(type)) {
        if (int32_t(type) < 16) {
            writeInt<4, true>(*f, src, stride, dst, frames);
        } else {
            writeInt<4, false>(*f, src, stride, dst, frames);
        }
        return true;
    }
    return false;
}

} // namespace tmo::preferences
