// The metronome's processor: click tables against a double-precision
// reference, when a queued click sounds (frame, alignment delay, later
// chunks), the render against a frame-by-frame reading, ticks, accents, the
// pre-roll rule, a full click ring and the silence of skipped chunks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/master/MetronomeProcessor.h"
#include "tmo/configuration/EngineSettings.h"

namespace tmo::core {
namespace {

// Builds a beat event for the tests. The event time is 32.32 fixed point with the whole frame in
// the upper half, so the cast to 64 bits must come before the shift. The defaults, beat 0 and tick
// 0, give a downbeat without accent.
engine::BeatEvent event(int32_t frame, int16_t beat = 0, int16_t tick = 0, float accent = 0.0f)
{
    engine::BeatEvent e{};
    e.beatInBar = beat;
    e.tickInBeat = tick;
    e.sampleTime = uint64_t(frame) << 32;
    e.accent = accent;
    return e;
}

class MetronomeProcessorTest : public ::testing::Test {
protected:
    // The fixture is mono at 48 kHz, and its metronome is switched on before the first chunk.
    MetronomeProcessorTest() : processor(48000.0, 1, 1024)
    {
        processor.enabled = true;
        processor.updateProcessFunc();
    }

    // One chunk with `events`; the output's samples.
    std::vector<float> run(uint32_t frames, std::vector<engine::BeatEvent> events = {}, bool playing = true,
                           bool preRoll = false)
    {
        // The context takes a raw pointer to the events, so they are moved into a member that
        // outlives the call and stays put until the next run.
        beats = std::move(events);
        engine::Context context;
        context.chunkLength = frames;
        context.advancing = playing;
        context.preRollPending = preRoll;
        context.beatEvents = beats.data();
        context.beatEventCount = int32_t(beats.size());
        processor.process(&context);
        const engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(processor.getOutport(0))->getBuffer();
        std::vector<float> out(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            // A compressed buffer stands for a whole chunk with its first sample, so that sample
            // is repeated. Indexing by the frame alone fits because the fixture has one channel.
            out[i] = buffer.isCompressed() ? buffer.samples()[0] : buffer.samples()[i];
        }
        return out;
    }
    // Index of the first sample that is not exactly zero, or -1 for a silent chunk. There is no
    // threshold, so even the faint end of a click's fade counts as sound.
    static int32_t firstSound(const std::vector<float>& samples)
    {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] != 0.0f) {
                return int32_t(i);
            }
        }
        return -1;
    }

    std::vector<engine::BeatEvent> beats;
    MetronomeProcessor processor;
};

TEST(MetronomeClickTest, TablesMatchTheirLengthAndADoubleReference)
{
    struct Case {
        float rate;
        uint32_t length;
    };
    // The click lasts about 5.8 ms at each rate: 256 frames at 44.1 kHz scale to 256 x 48000 /
    // 44100 = 278.6, cut to 278, and to 557 at 96 kHz.
    for (const Case& c : {Case{44100.0f, 256}, Case{48000.0f, 278}, Case{96000.0f, 557}}) {
        EXPECT_EQ(MetronomeProcessor::clickLength(c.rate), c.length);
        // The second argument is the angular frequency of the oscillator, 2 pi x 1200 Hz =
        // 7539.82.
        MetronomeProcessor::Table table = MetronomeProcessor::makeClick(c.rate, 7539.822368615503f, 1.0f);
        // This must stop the test on a mismatch, because the loop below reads the table up to the
        // expected length.
        ASSERT_EQ(table.length, c.length);
        EXPECT_EQ(table.samples[0], -1.0f);
        int mismatches = 0;
        for (uint32_t i = 0; i < c.length; ++i) {
            // Half a cosine period fades the click from 1 at frame 0 through 0.5 in the middle to
            // almost 0 at its last frame.
            const double fade = 0.5 + 0.5 * std::cos(double(i) * M_PI / c.length);
            const double oscillator = std::sin(double(i) * 2.0 * M_PI * 1200.0 / c.rate);
            // The click is a square wave with the opposite sign of the sine. At frame 0 the sine
            // is 0, which counts as not negative, and gives the -1 checked above.
            const double expected = oscillator < 0 ? fade : -fade;
            // Where the oscillator crosses zero on a frame the sign is the
            // rounding's; elsewhere the single-precision phasors follow the
            // reference closely.
            if (std::abs(oscillator) > 1e-3 && std::abs(table.samples[i] - expected) > 1e-3) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.rate;
        // The table came straight from makeClick and belongs to no processor here, so the test
        // releases it itself.
        MetronomeProcessor::freeTable(table);
    }
}

TEST_F(MetronomeProcessorTest, AClickSoundsTheFrameAfterItsEventPlusTheDelay)
{
    std::vector<float> out = run(256, {event(10)});
    EXPECT_EQ(firstSound(out), 11);
    EXPECT_FLOAT_EQ(out[11], -1.0f * processor.level) << "a downbeat at 0 dB";
    // The -1 opens the first half-period of 1200 Hz (20 frames at 48 kHz)
    // on the same side: no lone spike before it.
    EXPECT_NEAR(out[12], -0.99997f * processor.level, 1e-4f);
    // One period is 48000 / 1200 = 40 frames. Click samples 1 to 19 lie on the negative side and
    // 21 to 39 on the positive side. Sample 20 is left out because the sine crosses zero there and
    // rounding decides its sign.
    for (int i = 1; i < 40; ++i) {
        if (i < 20) {
            EXPECT_LE(out[11 + i], 0.0f) << "click sample " << i;
        } else if (i > 20) {
            EXPECT_GE(out[11 + i], 0.0f) << "click sample " << i;
        }
    }

    // A delay of 100 frames in chunks of 64: frame 111 lies in the second chunk.
    run(512);
    // The first click began at frame 11 and is 278 long, so 33 of its samples were left after 256
    // frames. The long empty run has played them out, and what sounds from here on is the delayed
    // click.
    processor.timeAlignmentDelay = 100;
    EXPECT_EQ(firstSound(run(64, {event(10)})), -1);
    // The click is due at 10 + 100 + 1 = 111, which is frame 47 of the second chunk.
    EXPECT_EQ(firstSound(run(64)), 111 - 64);
}

TEST_F(MetronomeProcessorTest, TicksAccentsAndKindsScaleTheClick)
{
    EXPECT_EQ(firstSound(run(512, {event(0, 1, 2)})), -1) << "ticks are off";
    processor.playTicks = true;
    struct Case {
        engine::BeatEvent click;
        float gain;
        const MetronomeProcessor::Table* table;
    };
    // The gain is 1 + 0.5 x accent, so -1 halves the click and 1 raises it to 1.5. A tick other
    // than 0 picks the tick table whatever the beat is; otherwise beat 0 picks the downbeat table.
    for (const Case& c : {Case{event(0, 1, 2), 1.0f, &processor.clickTick},
                          Case{event(0, 0, 0, -1.0f), 0.5f, &processor.clickDownbeat},
                          Case{event(0, 2, 0, 1.0f), 1.5f, &processor.clickBeat}}) {
        // 512 frames hold the whole click of 278, so each case starts from silence.
        std::vector<float> out = run(512, {c.click});
        ASSERT_EQ(firstSound(out), 1);
        for (int i = 1; i < 40; ++i) {
            EXPECT_FLOAT_EQ(out[i], c.gain * c.table->samples[i - 1]);
        }
    }
    EXPECT_FLOAT_EQ(std::abs(processor.clickTick.samples[0]), 0.1f);
}

TEST_F(MetronomeProcessorTest, PreRollClicksOnlyWhileThePreRollIsPending)
{
    // With the metronome itself off, the pre-roll rule alone can let a click through.
    processor.enabled = false;
    auto& always = engine_configuration::alwaysPlayMetronomeDuringPreRoll;
    // The setting is global to the process, so its value is kept and put back at the end for the
    // tests that run later.
    const bool saved = always.load();
    always.store(true);
    EXPECT_NE(firstSound(run(256, {event(5)}, true, true)), -1);
    // The chunk in which the pre-roll ends is silent and drops what waits.
    processor.timeAlignmentDelay = 300;
    // The click would sound at 5 + 300 + 1 = 306, past this chunk of 256, so it is still queued
    // when the next chunk ends the pre-roll.
    run(256, {event(5)}, true, true);
    EXPECT_EQ(firstSound(run(256, {event(5)}, true, false)), -1);
    EXPECT_EQ(processor.queuedClicks(), 0u);
    always.store(false);
    EXPECT_EQ(firstSound(run(256, {event(5)}, true, true)), -1);
    always.store(saved);
}

TEST_F(MetronomeProcessorTest, AFullRingDropsNewClicksAndWarnsOnce)
{
    processor.playTicks = true;
    // A delay of about a million frames keeps every click waiting through the few short chunks
    // below, so the ring can only fill.
    processor.timeAlignmentDelay = 1 << 20;
    std::vector<engine::BeatEvent> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back(event(i % 64, 1, 1));
    }
    for (int k = 0; k < 3; ++k) {
        run(64, many);
    }
    // One slot of the ring stays empty, so it holds one click less than its size; the rest of the
    // 3000 are counted as dropped.
    EXPECT_EQ(processor.queuedClicks(), MetronomeProcessor::QUEUE_SIZE - 1);
    EXPECT_EQ(processor.droppedClicks, 3000u - (MetronomeProcessor::QUEUE_SIZE - 1));
    // Taking the flag down here lets the next check show that a further overrun does not raise it
    // again.
    EXPECT_TRUE(processor.overrunPending.exchange(false));
    run(64, many);
    EXPECT_FALSE(processor.overrunPending.load()) << "one warning";
    // The earliest click still plays first.
    processor.timeAlignmentDelay = 0;
    // The delay is applied when a click is played, not when it is queued, so lowering it makes the
    // waiting clicks due at once.
    std::vector<float> out = run(64);
    EXPECT_NE(firstSound(out), -1);
}

// The click render against a frame-by-frame reading of the same clicks: a
// due click starts one frame after its event plus the delay (at most one per
// frame), cuts off the sounding one, and the table's end falls silent. Dense
// clicks (some on the same frame, some overlapping, some across chunks), in
// chunks of many lengths, mono and stereo.
TEST(MetronomeRenderTest, DenseClicksInAnyChunkLengthMatchAFrameByFrameReading)
{
    struct Case {
        uint32_t channels;
        int32_t delay;
    };
    // The delay of 1500 is longer than the longest chunk, so those clicks always wait across at
    // least one chunk border.
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{2, 37}, Case{1, 1500}}) {
        MetronomeProcessor processor(48000.0, c.channels, 1024);
        processor.enabled = true;
        processor.playTicks = true;
        processor.timeAlignmentDelay = c.delay;
        processor.level = 0.75f;
        struct Waiting {
            int64_t frame;
            const MetronomeProcessor::Table* table;
            float gain;
        };
        std::vector<Waiting> waiting;
        const MetronomeProcessor::Table* sounding = nullptr;
        float gain = 0.0f;
        uint32_t index = 0;
        uint32_t seed = 12345;
        // A linear congruential generator with a fixed seed gives the same clicks on each run. The
        // low eight bits are shifted out because they repeat after short periods.
        auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        int64_t chunkStart = 0;
        int mismatches = 0;
        for (uint32_t length : {1u, 7u, 64u, 300u, 1024u, 5u, 512u, 999u, 2u, 1024u, 128u, 1000u}) {
            std::vector<engine::BeatEvent> events;
            // A step of 0 puts two events on one frame, and a step below 278 makes a click start
            // before the last one has ended.
            for (uint32_t frame = next(150); frame < length; frame += next(400)) {
                const int16_t tick = int16_t(next(3) == 0 ? 1 : 0);
                const int16_t beat = int16_t(next(2));
                const float accent = float(int32_t(next(5)) - 2) * 0.5f;
                events.push_back(event(int32_t(frame), beat, tick, accent));
                waiting.push_back({chunkStart + frame,
                                   tick != 0   ? &processor.clickTick
                                   : beat == 0 ? &processor.clickDownbeat
                                               : &processor.clickBeat,
                                   processor.level * (1.0f + 0.5f * accent)});
            }
            engine::Context context;
            context.chunkLength = length;
            context.advancing = true;
            context.beatEvents = events.data();
            context.beatEventCount = int32_t(events.size());
            processor.process(&context);
            const engine::AudioBuffer& buffer =
                *static_cast<engine::AudioOutport*>(processor.getOutport(0))->getBuffer();
            for (uint32_t i = 0; i < length; ++i) {
                const int64_t t = chunkStart + i;
                // An event at frame 10 without delay is first due at frame 11. Taking one click
                // per frame makes a second event on the same frame start a frame later and cut off
                // the first.
                if (!waiting.empty() && waiting.front().frame < t - c.delay) {
                    sounding = waiting.front().table;
                    gain = waiting.front().gain;
                    index = 0;
                    waiting.erase(waiting.begin());
                }
                float expected = 0.0f;
                if (sounding != nullptr) {
                    if (index < sounding->length) {
                        expected = gain * sounding->samples[index++];
                    } else {
                        sounding = nullptr;
                    }
                }
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    // The comparison is exact, so the reference multiplies level, accent gain and
                    // table sample in an order that must match the render to the last bit.
                    mismatches += buffer.samples()[std::size_t(i) * buffer.frameStride() + ch] != expected;
                }
            }
            chunkStart += length;
        }
        EXPECT_EQ(mismatches, 0) << c.channels << " channels, delay " << c.delay;
        // With a delay, clicks from the last frames may still be waiting when the chunks end.
        EXPECT_TRUE(waiting.empty() || c.delay > 0);
    }
}

TEST_F(MetronomeProcessorTest, StoppedOrSkippedChunksAreCompressedSilence)
{
    run(256, {event(0)});
    // The click begun at frame 1 still has 23 samples to go, so the stopped chunk has a sounding
    // tail to silence.
    run(256, {}, false);
    // The reference is taken once and read again after later chunks, which relies on the outport
    // keeping the same buffer.
    const engine::AudioBuffer& buffer = *static_cast<engine::AudioOutport*>(processor.getOutport(0))->getBuffer();
    EXPECT_TRUE(buffer.isCompressed());
    EXPECT_EQ(buffer.samples()[0], 0.0f);
    run(16, {event(0)});
    processor.writeSilence();
    EXPECT_TRUE(buffer.isCompressed());
    EXPECT_EQ(buffer.samples()[0], 0.0f);
}

TEST_F(MetronomeProcessorTest, MessagesSetTheSettings)
{
    engine::ArgumentsToNode level;
    level.addDouble(-6.0);
    processor.applyMessage(MetronomeProcessor::levelMessage, &level);
    // The message carries decibels and the field holds a factor: 10^(-6 / 20) = 0.501187.
    EXPECT_NEAR(processor.level, 0.501187f, 1e-6);
    engine::ArgumentsToNode delay;
    delay.addInt(7);
    processor.applyMessage(MetronomeProcessor::delayMessage, &delay);
    EXPECT_EQ(processor.timeAlignmentDelay, 7);
}

} // namespace
} // namespace tmo::core
