#include "dsp/SampleDataFormat.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dsp {
namespace {

static_assert(std::endian::native == std::endian::little, "the formats read little-endian samples natively");

// Storage for a format instance that is never destroyed, so readers released
// by other static destructors can still use it.
template <class T>
union NeverDestroyed {
    constexpr NeverDestroyed() : value() {}
    constexpr ~NeverDestroyed() {}
    T value;
};

template <class T>
inline T load(const uint8_t* p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline int32_t loadInt24(const uint8_t* p) noexcept
{
    // Sign extension from bit 23 through the top byte.
    const uint32_t raw = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return static_cast<int32_t>(raw << 8) >> 8;
}

// The widths callers ask for lie between 8 and 16; one outside is taken as the
// nearer end, so that every result is a sample of a width that exists and no
// shift count is out of range.
inline uint32_t clampWidth(uint32_t bits) noexcept { return bits < 8 ? 8 : bits > 16 ? 16 : bits; }

// value arithmetically shifted right by (from - bits), or left by (bits - from)
// for wider targets (8-bit sources), kept to its low 16 bits. bits is 8 to 16.
inline int16_t toWidth(int32_t value, uint32_t from, uint32_t bits) noexcept
{
    if (bits <= from) {
        return static_cast<int16_t>(value >> (from - bits));
    }
    return static_cast<int16_t>(static_cast<uint32_t>(value) << (bits - from));
}

// x scaled to `bits` bits, clamped to the 16-bit range and truncated toward
// zero; NaN gives -32768.
template <class F>
inline int16_t floatToInt16(F x, F scale) noexcept
{
    F v = x * scale;
    v = v > F(32767) ? F(32767) : v;
    v = v >= F(-32768) ? v : F(-32768);
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

template <class F>
inline F widthScale(uint32_t bits) noexcept
{
    return std::ldexp(F(1), static_cast<int>(bits) - 1);
}

inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept
{
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// Converts count samples of `Bytes` bytes each with `one`. Over disjoint
// buffers the loop has no aliasing and becomes vector code; the results are
// those of the per-sample rule either way. `wide` gives the same value as
// `one` but may read up to 4 bytes from the sample's start, so it serves every
// sample but the last.
template <uint32_t Bytes, class Out, class One, class Wide>
inline void convertBlock(const void* source, Out* destination, uint32_t count, One one, Wide wide) noexcept
{
    const auto* src = static_cast<const uint8_t*>(source);
    if (count == 0) {
        return;
    }
    if (!overlaps(source, std::size_t(count) * Bytes, destination, std::size_t(count) * sizeof(Out))) {
        const uint8_t* __restrict s = src;
        Out* __restrict d = destination;
        for (uint32_t i = 0; i + 1 < count; ++i) {
            d[i] = wide(s + std::size_t(i) * Bytes);
        }
        d[count - 1] = one(s + std::size_t(count - 1) * Bytes);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            destination[i] = one(src + std::size_t(i) * Bytes);
        }
    }
}

template <uint32_t Bytes, class Out, class One>
inline void convertBlock(const void* source, Out* destination, uint32_t count, One one) noexcept
{
    convertBlock<Bytes>(source, destination, count, one, one);
}

// As convertBlock, from frames of channelCount interleaved samples into one
// array per channel.
template <uint32_t Bytes, class One, class Wide>
inline void deinterleave(const void* source, float* const* destination, uint32_t offset, uint32_t frameCount,
                         uint32_t channelCount, One one, Wide wide) noexcept
{
    const auto* src = static_cast<const uint8_t*>(source);
    const std::size_t sourceBytes = std::size_t(frameCount) * channelCount * Bytes;
    const std::size_t channelBytes = std::size_t(frameCount) * sizeof(float);
    // Mono and stereo, the shapes nearly every file has, over disjoint
    // buffers: loops without aliasing that become vector code. The last frame
    // goes through the general loop below, which never reads past a sample.
    uint32_t done = 0;
    if (frameCount > 1 && channelCount == 1 && !overlaps(src, sourceBytes, destination[0] + offset, channelBytes)) {
        const uint8_t* __restrict s = src;
        float* __restrict d = destination[0] + offset;
        for (uint32_t f = 0; f + 1 < frameCount; ++f) {
            d[f] = wide(s + std::size_t(f) * Bytes);
        }
        done = frameCount - 1;
    } else if (frameCount > 1 && channelCount == 2 && !overlaps(src, sourceBytes, destination[0] + offset, channelBytes) &&
               !overlaps(src, sourceBytes, destination[1] + offset, channelBytes) &&
               !overlaps(destination[0] + offset, channelBytes, destination[1] + offset, channelBytes)) {
        const uint8_t* __restrict s = src;
        float* __restrict left = destination[0] + offset;
        float* __restrict right = destination[1] + offset;
        for (uint32_t f = 0; f + 1 < frameCount; ++f) {
            left[f] = wide(s + std::size_t(f) * 2 * Bytes);
            right[f] = wide(s + std::size_t(f) * 2 * Bytes + Bytes);
        }
        done = frameCount - 1;
    }
    src += std::size_t(done) * channelCount * Bytes;
    for (uint32_t f = done; f < frameCount; ++f) {
        for (uint32_t c = 0; c < channelCount; ++c) {
            destination[c][offset + f] = one(src);
            src += Bytes;
        }
    }
}

template <uint32_t Bytes, class One>
inline void deinterleave(const void* source, float* const* destination, uint32_t offset, uint32_t frameCount,
                         uint32_t channelCount, One one) noexcept
{
    deinterleave<Bytes>(source, destination, offset, frameCount, channelCount, one, one);
}

// A 24-bit sample read as the low three bytes of a 32-bit load: one load in
// place of three, for a sample that is followed by at least one more byte.
inline int32_t loadInt24Wide(const uint8_t* p) noexcept { return static_cast<int32_t>(load<uint32_t>(p) << 8) >> 8; }

inline float fromUInt8(const uint8_t* p) noexcept { return float(*p) * 0.0078125f - 1.0f; }
inline float fromInt16(const uint8_t* p) noexcept { return float(load<int16_t>(p)) * 0x1p-15f; }
inline float fromInt24(const uint8_t* p) noexcept { return float(loadInt24(p)) * 0x1p-23f; }
inline float fromInt24Wide(const uint8_t* p) noexcept { return float(loadInt24Wide(p)) * 0x1p-23f; }
inline float fromInt32(const uint8_t* p) noexcept { return float(load<int32_t>(p)) * 0x1p-31f; }
inline float fromFloat32(const uint8_t* p) noexcept { return load<float>(p); }
inline float fromFloat64(const uint8_t* p) noexcept { return static_cast<float>(load<double>(p)); }

#if defined(__x86_64__)
// Stereo float32 frames split into two channels eight frames at a time, for
// processors with 256-bit shuffles (this library is built for the baseline
// instruction set, so the choice is made when the process runs). Only bits
// move: the samples are those of the plain loop. Buffers must not overlap.
__attribute__((target("avx2"))) void splitStereoFloat32Avx2(const uint8_t* source, float* left, float* right,
                                                            uint32_t frameCount) noexcept
{
    const auto* in = reinterpret_cast<const float*>(source);
    uint32_t f = 0;
    for (; f + 8 <= frameCount; f += 8) {
        const __m256 a = _mm256_loadu_ps(in + 2 * std::size_t(f));     // l0 r0 l1 r1 | l2 r2 l3 r3
        const __m256 b = _mm256_loadu_ps(in + 2 * std::size_t(f) + 8); // l4 r4 l5 r5 | l6 r6 l7 r7
        // l0 l1 l4 l5 | l2 l3 l6 l7, then the middle 64-bit lanes swapped.
        const __m256 l = _mm256_shuffle_ps(a, b, 0x88);
        const __m256 r = _mm256_shuffle_ps(a, b, 0xDD);
        _mm256_storeu_ps(left + f, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), 0xD8)));
        _mm256_storeu_ps(right + f, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), 0xD8)));
    }
    for (; f < frameCount; ++f) {
        std::memcpy(left + f, source + 8 * std::size_t(f), 4);
        std::memcpy(right + f, source + 8 * std::size_t(f) + 4, 4);
    }
}

bool hasAvx2() noexcept
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

} // namespace

constexpr UInt8SampleDataFormat::UInt8SampleDataFormat() : SampleDataFormat("uint8", 1) {}
constexpr Int16LESampleDataFormat::Int16LESampleDataFormat() : SampleDataFormat("int16LE", 2) {}
constexpr Int24LESampleDataFormat::Int24LESampleDataFormat() : SampleDataFormat("int24LE", 3) {}
constexpr Int32LESampleDataFormat::Int32LESampleDataFormat() : SampleDataFormat("int32LE", 4) {}
constexpr Float32LESampleDataFormat::Float32LESampleDataFormat() : SampleDataFormat("float32LE", 4) {}
constexpr Float64LESampleDataFormat::Float64LESampleDataFormat() : SampleDataFormat("float64LE", 8) {}

namespace {

constinit NeverDestroyed<UInt8SampleDataFormat> uint8Format;
constinit NeverDestroyed<Int16LESampleDataFormat> int16Format;
constinit NeverDestroyed<Int24LESampleDataFormat> int24Format;
constinit NeverDestroyed<Int32LESampleDataFormat> int32Format;
constinit NeverDestroyed<Float32LESampleDataFormat> float32Format;
constinit NeverDestroyed<Float64LESampleDataFormat> float64Format;

} // namespace

const UInt8SampleDataFormat& UInt8SampleDataFormat::instance() noexcept { return uint8Format.value; }
const Int16LESampleDataFormat& Int16LESampleDataFormat::instance() noexcept { return int16Format.value; }
const Int24LESampleDataFormat& Int24LESampleDataFormat::instance() noexcept { return int24Format.value; }
const Int32LESampleDataFormat& Int32LESampleDataFormat::instance() noexcept { return int32Format.value; }
const Float32LESampleDataFormat& Float32LESampleDataFormat::instance() noexcept { return float32Format.value; }
const Float64LESampleDataFormat& Float64LESampleDataFormat::instance() noexcept { return float64Format.value; }

// --- uint8 -------------------------------------------------------------------

void UInt8SampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination, uint32_t offset,
                                                uint32_t frameCount, uint32_t channelCount) const
{
    deinterleave<1>(source, destination, offset, frameCount, channelCount, fromUInt8);
}

void UInt8SampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    convertBlock<1>(source, destination, sampleCount, fromUInt8);
}

void UInt8SampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                          uint32_t bits) const
{
    bits = clampWidth(bits);
    convertBlock<1>(source, destination, sampleCount,
                    [bits](const uint8_t* p) { return toWidth(int32_t(*p) - 128, 8, bits); });
}

// --- int16LE -----------------------------------------------------------------

void Int16LESampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination, uint32_t offset,
                                                  uint32_t frameCount, uint32_t channelCount) const
{
    deinterleave<2>(source, destination, offset, frameCount, channelCount, fromInt16);
}

void Int16LESampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    convertBlock<2>(source, destination, sampleCount, fromInt16);
}

void Int16LESampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                            uint32_t bits) const
{
    bits = clampWidth(bits);
    if (bits == 16) {
        std::memmove(destination, source, std::size_t(sampleCount) * 2);
        return;
    }
    convertBlock<2>(source, destination, sampleCount,
                    [bits](const uint8_t* p) { return toWidth(load<int16_t>(p), 16, bits); });
}

// --- int24LE -----------------------------------------------------------------

void Int24LESampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination, uint32_t offset,
                                                  uint32_t frameCount, uint32_t channelCount) const
{
    deinterleave<3>(source, destination, offset, frameCount, channelCount, fromInt24, fromInt24Wide);
}

void Int24LESampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    convertBlock<3>(source, destination, sampleCount, fromInt24, fromInt24Wide);
}

void Int24LESampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                            uint32_t bits) const
{
    bits = clampWidth(bits);
    convertBlock<3>(
        source, destination, sampleCount, [bits](const uint8_t* p) { return toWidth(loadInt24(p), 24, bits); },
        [bits](const uint8_t* p) { return toWidth(loadInt24Wide(p), 24, bits); });
}

// --- int32LE -----------------------------------------------------------------

void Int32LESampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination, uint32_t offset,
                                                  uint32_t frameCount, uint32_t channelCount) const
{
    deinterleave<4>(source, destination, offset, frameCount, channelCount, fromInt32);
}

void Int32LESampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    convertBlock<4>(source, destination, sampleCount, fromInt32);
}

void Int32LESampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                            uint32_t bits) const
{
    bits = clampWidth(bits);
    convertBlock<4>(source, destination, sampleCount,
                    [bits](const uint8_t* p) { return toWidth(load<int32_t>(p), 32, bits); });
}

// --- float32LE ---------------------------------------------------------------

void Float32LESampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination,
                                                    uint32_t offset, uint32_t frameCount,
                                                    uint32_t channelCount) const
{
#if defined(__x86_64__)
    // Stereo blocks of a sample: the split is all their load costs past the
    // read itself.
    if (channelCount == 2 && frameCount >= 8 && hasAvx2()) {
        const std::size_t sourceBytes = std::size_t(frameCount) * 8;
        const std::size_t channelBytes = std::size_t(frameCount) * 4;
        float* const left = destination[0] + offset;
        float* const right = destination[1] + offset;
        if (!overlaps(source, sourceBytes, left, channelBytes) && !overlaps(source, sourceBytes, right, channelBytes) &&
            !overlaps(left, channelBytes, right, channelBytes)) {
            return splitStereoFloat32Avx2(static_cast<const uint8_t*>(source), left, right, frameCount);
        }
    }
#endif
    deinterleave<4>(source, destination, offset, frameCount, channelCount, fromFloat32);
}

void Float32LESampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    std::memmove(destination, source, std::size_t(sampleCount) * 4);
}

void Float32LESampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                              uint32_t bits) const
{
    bits = clampWidth(bits);
    const float scale = widthScale<float>(bits);
    convertBlock<4>(source, destination, sampleCount,
                    [scale](const uint8_t* p) { return floatToInt16(load<float>(p), scale); });
}

// --- float64LE ---------------------------------------------------------------

void Float64LESampleDataFormat::decodeDeinterleaved(const void* source, float* const* destination,
                                                    uint32_t offset, uint32_t frameCount,
                                                    uint32_t channelCount) const
{
    deinterleave<8>(source, destination, offset, frameCount, channelCount, fromFloat64);
}

void Float64LESampleDataFormat::decode(const void* source, float* destination, uint32_t sampleCount) const
{
    convertBlock<8>(source, destination, sampleCount, fromFloat64);
}

void Float64LESampleDataFormat::decodeToInt16(const void* source, int16_t* destination, uint32_t sampleCount,
                                              uint32_t bits) const
{
    bits = clampWidth(bits);
    const double scale = widthScale<double>(bits);
    convertBlock<8>(source, destination, sampleCount,
                    [scale](const uint8_t* p) { return floatToInt16(load<double>(p), scale); });
}

} // namespace dsp
