// Conversions between the numeric domains, through the linear value.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/vector/AudioBuffer.h"
#include "tmo/core/ValueDomain.h"

namespace tmo::core {
namespace {

using engine::AudioBuffer;
using Buffer = std::unique_ptr<AudioBuffer, engine::AudioBufferDeleter>;

// Makes a mono buffer with one stored sample per frame: layout 1 marks it as expanded, so a kernel
// has to convert each of the samples instead of one repeated group of eight.
Buffer expandedMono(float value, uint32_t frames = 8)
{
    Buffer buffer(AudioBuffer::create(frames, 1));
    buffer->layout = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        buffer->samples()[i] = value;
    }
    return buffer;
}

TEST(ValueDomainTest, ConvertsThroughTheLinearValue)
{
    struct Row {
        const char* what;
        uint32_t from;
        uint32_t to;
        float value;
        float expected;
        float tolerance;
    };
    // Each expectation follows from going to linear first and then to the target. For decibel to
    // pitch_relative, 6.0206 dB is 10^(6.0206 / 20) = 2, and 12 * log2(2) = 12 semitones. One
    // second of damping is 0.001^(1 / 48000) = 0.99985609, a fall of 60 dB over 48000 frames. The
    // way back has a wide tolerance because a float step there is about 6e-8 against a distance of
    // 1.44e-4 from 1, which shifts the result by about 0.0004 s. Linear 0 gives the finite floor
    // of -300 dB, not minus infinity.
    const Row rows[] = {
        {"0 dB", decibelDomain, linearDomain, 0.0f, 1.0f, 1e-6f},
        {"-6.0206 dB", decibelDomain, linearDomain, -6.0206f, 0.5f, 1e-5f},
        {"linear 0 in dB", linearDomain, decibelDomain, 0.0f, -300.0f, 1e-3f},
        {"pitch 69", pitchDomain, linearDomain, 69.0f, 440.0f, 0.01f},
        {"440 Hz as pitch", linearDomain, pitchDomain, 440.0f, 69.0f, 1e-3f},
        {"pitch_relative 12", pitchRelativeDomain, linearDomain, 12.0f, 2.0f, 1e-5f},
        {"ratio 2 in semitones", linearDomain, pitchRelativeDomain, 2.0f, 12.0f, 1e-4f},
        {"1 s of damping at 48 kHz", linearDomain, dampCoefficient60Domain, 1.0f, 0.99985609f, 1e-6f},
        {"damping back to seconds", dampCoefficient60Domain, linearDomain, 0.99985609f, 1.0f, 2e-3f},
        {"log10 2", log10Domain, linearDomain, 2.0f, 100.0f, 1e-3f},
        {"reciprocal 4", reciprocalDomain, linearDomain, 4.0f, 0.25f, 1e-6f},
        {"cube root 3", cubeRootDomain, linearDomain, 3.0f, 27.0f, 1e-5f},
        {"27 as cube root", linearDomain, cubeRootDomain, 27.0f, 3.0f, 1e-6f},
        {"log 1", logDomain, linearDomain, 1.0f, 2.7182817f, 1e-6f},
        {"decibel to pitch_relative", decibelDomain, pitchRelativeDomain, 6.0206f, 12.0f, 1e-3f},
        {"unknown source: only the destination step", 9, decibelDomain, 1.0f, 0.0f, 1e-6f},
        {"unknown destination: the linear value", decibelDomain, 9, 20.0f, 10.0f, 1e-4f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (bool inPlace : {false, true}) {
            Buffer source = expandedMono(row.value);
            // No row expects -1, so a sample the conversion failed to write shows up. In the
            // in-place pass this buffer is unused and the source is overwritten.
            Buffer separate = expandedMono(-1.0f);
            AudioBuffer& destination = inPlace ? *source : *separate;
            convertValueDomain(row.from, row.to, destination, *source, 8, 48000.0f);
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_NEAR(destination.samples()[i], row.expected, row.tolerance) << (inPlace ? "in place" : "");
            }
        }
    }
}

TEST(ValueDomainTest, UnknownDomainsOnBothSidesChangeNothing)
{
    Buffer source = expandedMono(3.0f);
    Buffer destination = expandedMono(-1.0f);
    // With neither step known there is not even a copy: the destination keeps its -1 and does not
    // take the source's 3.
    convertValueDomain(9, 12, *destination, *source, 8, 48000.0f);
    EXPECT_EQ(destination->samples()[0], -1.0f);
}

TEST(ValueDomainTest, EqualDomainsCopyAndKeepCompression)
{
    Buffer source(AudioBuffer::create(16, 2));
    for (int i = 0; i < 8; ++i) {
        // Eight samples hold four copies of the pair (0.25, -0.5) and stand for all 16 frames, the
        // compressed form.
        source->samples()[i] = (i % 2) == 0 ? 0.25f : -0.5f; // one stereo frame, repeated
    }
    Buffer destination = nullptr;
    destination.reset(AudioBuffer::create(16, 2));
    // The destination starts with a different layout, so the compressed state checked below has to
    // come from the call.
    destination->layout = 2;
    convertValueDomain(linearDomain, linearDomain, *destination, *source, 16, 48000.0f);
    EXPECT_TRUE(destination->isCompressed());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(destination->samples()[i], (i % 2) == 0 ? 0.25f : -0.5f) << i;
    }
}

TEST(ValueDomainTest, DoubleBuffersConvertAlike)
{
    // The last argument selects 8-byte samples, which are reached through samples64(). Source and
    // destination are the same buffer here, so the double path is also checked in place.
    Buffer buffer(AudioBuffer::create(4, 1, 8));
    buffer->layout = 1;
    for (int i = 0; i < 4; ++i) {
        buffer->samples64()[i] = 69.0;
    }
    convertValueDomain(pitchDomain, linearDomain, *buffer, *buffer, 4, 48000.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(buffer->samples64()[i], 440.0, 0.01);
    }
}

} // namespace
} // namespace tmo::core
