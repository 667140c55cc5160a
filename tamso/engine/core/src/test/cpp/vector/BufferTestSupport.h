#pragma once
// Test support for the buffer operations: buffers with known contents, the engine's floating-point mode,
// a recording assertion handler, and the skip of the AVX2 test program on processors without AVX2.

#include "base/core/Assertions.h"
#include "engine/vector/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace engine::test {

// Flush-to-zero, denormals-are-zero, all exceptions masked, round to nearest: the mode every block runs in.
class ScopedEngineFpMode {
public:
    ScopedEngineFpMode() : saved_(_mm_getcsr()) { _mm_setcsr(0x1F80u | 0x8000u | 0x0040u); }
    ~ScopedEngineFpMode() { _mm_setcsr(saved_); }
    ScopedEngineFpMode(const ScopedEngineFpMode&) = delete;
    ScopedEngineFpMode& operator=(const ScopedEngineFpMode&) = delete;

private:
    unsigned saved_;
};

// Pushes a recording assertion handler for one test; pops it and puts the process-wide assertion switch back
// as it was, also when the test fails half-way. The test turns assertions on or off itself.
class ScopedAssertionHandler {
public:
    explicit ScopedAssertionHandler(::base::core::AssertionHandler handler)
        : enabled_(::base::core::assertionsEnabled.load()) {
        ::base::core::pushAssertionHandler(handler);
    }
    ~ScopedAssertionHandler() {
        ::base::core::popAssertionHandler();
        ::base::core::assertionsEnabled.store(enabled_);
    }
    ScopedAssertionHandler(const ScopedAssertionHandler&) = delete;
    ScopedAssertionHandler& operator=(const ScopedAssertionHandler&) = delete;

private:
    bool enabled_;
};

// Floats per step: a 32-byte vector (two halves in the SSE4.1 build), or an eight-channel frame.
inline unsigned stepFloats(unsigned channels) { return channels > 8 ? channels : 8; }
// Floats an expanded operation writes for `frames` frames.
inline std::size_t writtenFloats(unsigned channels, std::uint32_t frames) {
    std::size_t step = stepFloats(channels);
    return (std::size_t(frames) * channels + step - 1) / step * step;
}

inline AudioBufferPtr makeBuffer(unsigned channels, std::uint32_t capacity = 64) {
    return AudioBufferPtr(AudioBuffer::create(capacity, channels));
}

// Floats of the sample area (rounded to whole vectors).
inline std::size_t sampleFloats(const AudioBuffer& b) {
    return (std::size_t(b.capacity) * b.channels + 7) / 8 * 8;
}

// An expanded buffer holding `values` (frame-interleaved) followed by `fill`.
inline AudioBufferPtr expanded(unsigned channels, std::initializer_list<float> values, std::uint32_t capacity = 64,
                               float fill = 0.0f) {
    AudioBufferPtr b = makeBuffer(channels, capacity);
    float* s = b->samples();
    std::fill(s, s + sampleFloats(*b), fill);
    std::copy(values.begin(), values.end(), s);
    b->layout = channels;
    return b;
}

// A compressed buffer holding `frame` replicated through its first vector.
inline AudioBufferPtr compressed(unsigned channels, std::initializer_list<float> frame, std::uint32_t capacity = 64) {
    AudioBufferPtr b = makeBuffer(channels, capacity);
    float* s = b->samples();
    std::vector<float> f(frame);
    for (unsigned i = 0; i < 8; ++i)
        s[i] = f[i % channels];
    b->layout = 0;
    return b;
}

inline std::vector<float> firstSamples(const AudioBuffer& b, std::size_t n) {
    return std::vector<float>(b.samples(), b.samples() + n);
}

// The whole block (header and samples) for "nothing changed" checks.
inline std::vector<unsigned char> blockBytes(const AudioBuffer& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(&b);
    return std::vector<unsigned char>(p, p + AudioBuffer::kHeaderBytes + sampleFloats(b) * sizeof(float));
}

inline std::uint32_t bitsOf(float x) { return __builtin_bit_cast(std::uint32_t, x); }

// Same value bit for bit, or both NaN (payload propagation is not pinned).
inline bool sameFloat(float a, float b) { return (a != a && b != b) || bitsOf(a) == bitsOf(b); }

} // namespace engine::test

namespace engine::test {
// Whether the build under test fuses multiply-adds.
inline bool simdFused() {
#if defined(QUONTA_ISA_AVX2)
    return true;
#else
    return false;
#endif
}
} // namespace engine::test
