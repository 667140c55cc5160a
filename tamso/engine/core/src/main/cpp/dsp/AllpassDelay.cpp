/*
 * Filters mono blocks through all-pass delays, either a single one or one nested in the loop of
 * another, eight frames at a time. Each ring has a power-of-two size, so positions wrap by
 * masking, plus eight extra entries repeating its start, so that a group near the end needs no
 * split. A group reads the rings, computes output and new ring values, stores them, then restores
 * the repeat. The write index carries over between blocks.
 */
#include "engine/dsp/AllpassDelay.h"

#include "vector/kernel/Simd.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

using simd::V;
constexpr unsigned kVectors = 8 / simd::kLanes; // vectors per group of eight frames

// Smallest power of two not below frames, capped at 2^30: 580 gives 1024, and zero or less gives
// 1.
std::uint32_t ringSize(double frames) {
    std::uint32_t size = 1;
    while (double(size) < frames && size < (1u << 30))
        size <<= 1;
    return size;
}

void allocateZeroed(AlignedArray<float>& ring, std::uint32_t floats) {
    ring.allocate(floats);
    std::memset(ring.get(), 0, floats * sizeof(float));
}

// Unaligned eight-float access: ring positions are arbitrary.
inline V loadAt(const float* p) noexcept {
#if defined(QUONTA_ISA_AVX2)
    return _mm256_loadu_ps(p);
#else
    return _mm_loadu_ps(p);
#endif
}
inline void storeAt(float* p, V v) noexcept {
#if defined(QUONTA_ISA_AVX2)
    _mm256_storeu_ps(p, v);
#else
    _mm_storeu_ps(p, v);
#endif
}

// Keeps entries size .. size + 7 equal to 0 .. 7 after eight floats were written at i.
inline void mirror(float* ring, std::uint32_t i, std::uint32_t size) noexcept {
    // A write running past size leaves its newest values in the extra entries, so they go back to
    // the start; a write at 0 to 7 is copied the other way. With size 128, a write at 125 fills
    // 125 to 132, and 128 to 132 must reach 0 to 4.
    if (i + 8 > size)
        std::memcpy(ring, ring + size, 8 * sizeof(float));
    else if (i <= 7)
        std::memcpy(ring + size, ring, 8 * sizeof(float));
}

// A compressed operand repeats its value through its first eight floats: the same group for every offset.
inline const float* groupSource(const AudioBuffer& buffer) noexcept { return buffer.samples(); }
inline std::uint32_t groupStride(const AudioBuffer& buffer) noexcept { return buffer.isCompressed() ? 0 : 8; }

} // namespace

AllpassDelayLine::AllpassDelayLine(double maximumDelaySeconds, double rate)
    : size(ringSize(maximumDelaySeconds * rate + 100.0)) {
    allocated = size + 8;
    allocateZeroed(ring, allocated);
}

// Computes w = x - g d and y = g w + d, where d is the w of delay frames ago. With g = 0.5 an
// impulse gives 0.5 at once and 0.75 one delay later. Work is done in whole groups, so 12 frames
// touch 16 in y.
void AllpassDelayLine::process(const AudioBuffer& g, const AudioBuffer& x, AudioBuffer& y, uint frames) noexcept {
    const std::uint32_t m = size - 1;
    float* r = ring.get();
    const float *gp = groupSource(g), *xp = x.samples();
    const std::uint32_t gs = groupStride(g), xs = groupStride(x);
    y.layout = y.channels;
    float* yp = y.samples();
    for (std::uint32_t o = 0; o < frames; o += 8, gp += gs, xp += xs, yp += 8) {
        // A negative sum wraps modulo 2^32 and the mask still finds its entry: size 128, index 5
        // and delay 20 give 113.
        const std::uint32_t read = std::uint32_t(writeIndex + std::int32_t(o) - delay) & m;
        const std::uint32_t write = std::uint32_t(writeIndex + std::int32_t(o)) & m;
        V w[kVectors];
        for (unsigned k = 0; k < kVectors; ++k) {
            const V d = loadAt(r + read + k * simd::kLanes);
            const V gv = simd::load(gp + k * simd::kLanes);
            w[k] = simd::fusedMulAdd(simd::neg(gv), d, simd::load(xp + k * simd::kLanes));
            simd::store(yp + k * simd::kLanes, simd::fusedMulAdd(w[k], gv, d));
        }
        // The whole group is read before any of it is stored, so the recursion is exact for delays
        // of eight frames or more.
        for (unsigned k = 0; k < kVectors; ++k)
            storeAt(r + write + k * simd::kLanes, w[k]);
        mirror(r, write, size);
    }
    // Advances by frames, not by whole groups, so the next block overwrites the surplus entries.
    writeIndex = std::int32_t((std::uint32_t(writeIndex) + frames) & m);
}

// The size is taken as given: it must be a power of two for the mask, and at least 16 so that one
// group cannot touch both ends.
NestedAllpassDelayLine::NestedAllpassDelayLine(std::uint32_t ringSize) : size(ringSize) {
    outerAllocated = innerAllocated = size + 8;
    allocateZeroed(outerRing, outerAllocated);
    allocateZeroed(innerRing, innerAllocated);
}

void NestedAllpassDelayLine::process(const AudioBuffer& x, AudioBuffer& y, const AudioBuffer& g1,
                                     const AudioBuffer& g2, uint frames) noexcept {
    const std::uint32_t m = size - 1;
    float* outer = outerRing.get();
    float* inner = innerRing.get();
    const float *xp = x.samples(), *g1p = groupSource(g1), *g2p = groupSource(g2);
    const std::uint32_t xs = groupStride(x), g1s = groupStride(g1), g2s = groupStride(g2);
    y.layout = y.channels;
    float* yp = y.samples();
    for (std::uint32_t o = 0; o < frames; o += 8, xp += xs, g1p += g1s, g2p += g2s, yp += 8) {
        const std::uint32_t outerRead = std::uint32_t(writeIndex + std::int32_t(o) - outerDelay) & m;
        const std::uint32_t innerRead = std::uint32_t(writeIndex + std::int32_t(o) - innerDelay) & m;
        const std::uint32_t write = std::uint32_t(writeIndex + std::int32_t(o)) & m;
        V outerValue[kVectors], innerValue[kVectors];
        for (unsigned k = 0; k < kVectors; ++k) {
            const unsigned l = k * simd::kLanes;
            const V c = loadAt(outer + outerRead + l);
            const V d = loadAt(inner + innerRead + l);
            const V a = simd::load(g1p + l), b = simd::load(g2p + l);
            // The inner all-pass filters v on its way into the outer ring, which therefore stores
            // g2 h + d rather than v itself. The output needs only v and the outer read c.
            const V v = simd::fusedMulAdd(simd::neg(a), c, simd::load(xp + l));
            simd::store(yp + l, simd::fusedMulAdd(v, a, c));
            const V h = simd::fusedMulAdd(simd::neg(b), d, v);
            outerValue[k] = simd::fusedMulAdd(b, h, d);
            innerValue[k] = h;
        }
        for (unsigned k = 0; k < kVectors; ++k) {
            storeAt(outer + write + k * simd::kLanes, outerValue[k]);
            storeAt(inner + write + k * simd::kLanes, innerValue[k]);
        }
        mirror(outer, write, size);
        mirror(inner, write, size);
    }
    writeIndex = std::int32_t((std::uint32_t(writeIndex) + frames) & m);
}

} // namespace engine
