/*
 * Checks the three coefficient buffers g, k and c that computeCoefficients derives from pitch and
 * resonance buffers, against a table of expected values. Each row runs twice, once with a
 * compressed pitch buffer and once with one pitch value per frame, and both runs must give the
 * same numbers. The output layout has to follow the pitch input.
 */
#include "engine/dsp/MultimodeFilterProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

constexpr uint kFrames = 64;

// Only what computeCoefficients reads of the processing context.
struct TestContext {
    uint chunkLength;
    double inverseSampleRate;
};

// A compressed buffer carries its constant in the first 8 samples and has layout 0; a per-frame
// mono buffer needs all 64 samples written and layout 1.
AudioBufferPtr input(float value, bool perFrame) {
    AudioBufferPtr buffer(AudioBuffer::create(kFrames, 1));
    for (uint i = 0; i < (perFrame ? kFrames : 8u); ++i) {
        buffer->samples()[i] = value;
    }
    buffer->layout = perFrame ? 1 : 0;
    return buffer;
}

TEST(MultimodeFilterCoefficientsTest, CoefficientsForPitchAndResonance) {
    struct Row {
        const char* what;
        float pitch, resonance;
        double sampleRate;
        float g, k, c;
    };
    // The values fit g = 1 - exp(-2π f / rate): 440 Hz at 48 kHz gives 0.05597. k is 2.15 times
    // the resonance held to 0..1, and c = 1 / (1 - k / 3), so k = 1.075 gives 1.5584. At the
    // highest g, 0.5 / g^4 is about 2.19, just above 2.15, so full resonance is not limited there.
    const Row rows[] = {
        {"note 69, no resonance", 69.0f, 0.0f, 48000.0, 0.0559686f, 0.0f, 1.0f},
        {"note 69, full resonance", 69.0f, 1.0f, 48000.0, 0.0559686f, 2.15f, 3.5294118f},
        {"note 69, half resonance at 44.1 kHz", 69.0f, 0.5f, 44100.0, 0.0607648f, 1.075f, 1.5584416f},
        {"the cut-off ceiling", 125.0f, 1.0f, 48000.0, 0.6911674f, 2.15f, 3.5294118f},
        {"note 160", 160.0f, 0.5f, 48000.0, 0.6911674f, 1.075f, 1.5584416f},
        {"note 200 counts as 160", 200.0f, 0.5f, 48000.0, 0.6911674f, 1.075f, 1.5584416f},
        {"negative resonance", 69.0f, -0.5f, 48000.0, 0.0559686f, 0.0f, 1.0f},
        {"resonance above 1", 69.0f, 1.5f, 48000.0, 0.0559686f, 2.15f, 3.5294118f},
        // Far below note 0 g is 0: the bound 0.5 / g^4 is not finite and must not limit k.
        {"far below note 0, full resonance", -1000.0f, 1.0f, 48000.0, 0.0f, 2.15f, 3.5294118f},
        {"far below note 0, half resonance", -1000.0f, 0.5f, 48000.0, 0.0f, 1.075f, 1.5584416f},
    };
    for (bool perFrame : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (perFrame ? ", per frame" : ", compressed"));
            AudioBufferPtr pitch = input(row.pitch, perFrame);
            // Resonance stays compressed in both runs, so the per-frame run also covers inputs of
            // mixed layout.
            AudioBufferPtr resonance = input(row.resonance, false);
            AudioBufferPtr g(AudioBuffer::create(kFrames, 1)), k(AudioBuffer::create(kFrames, 1)),
                c(AudioBuffer::create(kFrames, 1));
            TestContext context{kFrames, 1.0 / row.sampleRate};
            MultimodeFilterProcessor::computeCoefficients(&context, *g, *k, *c, *pitch, *resonance);
            uint frames = perFrame ? kFrames : 1;
            for (const AudioBuffer* buffer : {g.get(), k.get(), c.get()}) {
                EXPECT_EQ(buffer->layout, perFrame ? 1u : 0u);
            }
            for (uint i = 0; i < frames; ++i) {
                // The added 1e-30 keeps the tolerance above zero in rows that expect 0. c is at
                // least 1 in the table and needs no such floor.
                ASSERT_NEAR(g->samples()[i], row.g, 1e-5 * row.g + 1e-30) << i;
                ASSERT_NEAR(k->samples()[i], row.k, 1e-5 * row.k + 1e-30) << i;
                ASSERT_NEAR(c->samples()[i], row.c, 1e-5 * row.c) << i;
            }
        }
    }
}

} // namespace
} // namespace engine
