// The sample player's voice: its 48 kernels, the windowed-sinc fetch, loops,
// fades and the two grain families, on float WAV files opened through the
// media manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/dsp/SampleInterpolator.h"
#include "support/TempDir.h"
#include "tmo/sampling/SamplePlayerVoice.h"
#include "tmo/sampling/SamplerResourceData.h"

#include "sampling/SamplerTestSupport.h"

namespace tmo::common_atoms {
namespace {

using sampler_test::kPi;

constexpr double kRate = 48000;
constexpr double kOne = 4294967296.0;

struct Signal {
    std::vector<float> values;
    SampleSignal signal() const { return {values.data(), 1}; }
};

SampleSignal constant(const float& value) { return {&value, 0}; }

// A voice started on `data` with the given trigger.
struct StartedVoice {
    SamplePlayerVoice voice;
    StartedVoice(core::SingleSampleResourceData* data, const SampleZoneStart& trigger, bool oversampled = false,
                 double rate = kRate)
    {
        voice.oversampled = oversampled ? 1 : 0;
        voice.startZone(data, trigger, rate);
        // Kernels called directly page nothing in: load the first blocks.
        voice.setBlockRange(0, 1);
    }
};

class SamplePlayerVoiceTest : public ::testing::Test {
protected:
    base::core::test::TempDir directory;

    // A 48 kHz file of `seconds` with `channels` channels of `value`.
    std::string wave(const char* name, int channels, double seconds, std::function<float(int, int64_t)> value)
    {
        return sampler_test::writeWave(directory.file(name), int(kRate), channels, int64_t(seconds * kRate),
                                       value);
    }
};

float sine440(int, int64_t i) { return float(0.5 * std::sin(2 * kPi * 440 * double(i) / kRate)); }

TEST(SamplePlayerFetchTest, RowAndTapCountFollowTheStep)
{
    struct Row {
        double rate;
        uint32_t row;
        uint32_t taps;
    };
    for (const Row& r : {Row{0.5, 0, 16}, Row{1.0, 0, 16}, Row{1.05, 0, 16}, Row{1.0625, 1, 32}, Row{1.1875, 3, 64},
                         Row{2.0, 16, 64}, Row{16.0, 64, 64}, Row{100.0, 64, 64}}) {
        const uint32_t row = engine::SampleInterpolator::tableForRate(uint64_t(r.rate * kOne));
        EXPECT_EQ(row, r.row) << r.rate;
        EXPECT_EQ(engine::SharedConstants::tapCount(row), r.taps) << r.rate;
    }
}

// Every family and key against the plain kernel of its family: accumulate
// adds the plain output to what the buffer held, stereo of a file whose two
// channels are equal sounds as mono does, x4 equals the plain kernel at four
// times the rate with the pitch offset of each sub-frame.
TEST_F(SamplePlayerVoiceTest, EveryKernelAgreesWithThePlainRulesOfItsFlags)
{
    const auto shape = [](int, int64_t i) {
        return float(0.4 * std::sin(2 * kPi * 440 * double(i) / kRate) + 0.2 * std::sin(2 * kPi * 3100 * double(i) / kRate));
    };
    sampler_test::OpenedSample mono(wave("mono.wav", 1, 0.5, shape));
    sampler_test::OpenedSample stereo(wave("stereo.wav", 2, 0.5, shape));
    core::SingleSampleResourceData* monoData = sampler_test::makeData(mono.handle, 0.5);
    core::SingleSampleResourceData* stereoData = sampler_test::makeData(stereo.handle, 0.5);
    for (auto* data : {monoData, stereoData}) {
        data->loopMode = 1;
        data->loopStart = 0.1;
        data->loopEnd = 0.12;
        data->loopCrossfadeLength = 0.25;
    }

    constexpr uint32_t kFrames = 256;
    Signal pitch;  // four sub-frames a control frame
    Signal speed;
    Signal position;
    for (uint32_t j = 0; j < kFrames * 4; ++j) {
        pitch.values.push_back(float(0.3 * std::sin(double(j) * 0.01)));
    }
    for (uint32_t j = 0; j < kFrames; ++j) {
        speed.values.push_back(float(1.3 + 0.2 * std::sin(double(j) * 0.05)));
        position.values.push_back(float(0.2 + 0.3 * double(j) / kFrames));
    }
    const float key = 2.0f;
    const float grain = 0.004f;
    const float factor = 1.0f;
    const float jitter = 0.0f;

    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (uint32_t k = 0; k < 16; ++k) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << k);
            const bool oversampled = (k & kOversampled4x) != 0;
            const bool positionDriven = (k & kPositionDriven) != 0;
            SampleZoneStart trigger;
            trigger.key = 71;
            trigger.mode = mode;
            trigger.positionDriven = positionDriven;
            StartedVoice tested(k & kStereo ? stereoData : monoData, trigger, oversampled);
            StartedVoice plain(monoData, trigger, false, oversampled ? 4 * kRate : kRate);

            SampleKernelInputs in;
            in.keyPitch = constant(key);
            in.speedOrPosition = positionDriven ? position.signal() : speed.signal();
            in.grainSize = constant(grain);
            in.grainFactor = constant(factor);
            in.grainJitter = constant(jitter);
            SampleKernelInputs plainIn = in;
            std::vector<float> expandedSpeed;
            if (oversampled) {
                in.pitchOffset = {pitch.values.data(), 4};
                plainIn.pitchOffset = pitch.signal();
                for (float v : (positionDriven ? position : speed).values) {
                    expandedSpeed.insert(expandedSpeed.end(), 4, v);
                }
                plainIn.speedOrPosition = {expandedSpeed.data(), 1};
            } else {
                in.pitchOffset = {pitch.values.data(), 4};
                plainIn.pitchOffset = {pitch.values.data(), 4};
            }

            const uint32_t frames = oversampled ? 4 * kFrames : kFrames;
            std::vector<float> expected(2 * frames, 0.0f);
            std::vector<float> actual(2 * frames, 0.0f);
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                actual[i] = k & kAccumulate ? 0.25f * float(i % 7) : 99.0f;
            }
            const std::vector<float> before = actual;
            float plainPosition = -1;
            float testedPosition = -1;
            const uint32_t plainKey = positionDriven ? uint32_t(kPositionDriven) : 0u;
            SamplePlayerVoice::kernelFor(mode, plainKey)(plain.voice, &plain.voice.sample, 0, frames, expected.data(),
                                                         &plainPosition, plainIn);
            SamplePlayerVoice::kernelFor(mode, k)(tested.voice, &tested.voice.sample, 0, kFrames, actual.data(),
                                                  &testedPosition, in);
            float peak = 0;
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                const float want = expected[i] + (k & kAccumulate ? before[i] : 0.0f);
                ASSERT_NEAR(actual[i], want, 1e-6f) << "sample " << i;
                peak = std::max(peak, std::abs(expected[i]));
            }
            EXPECT_GT(peak, 0.05f);
            EXPECT_FLOAT_EQ(testedPosition, plainPosition);
        }
    }
    monoData->decrementRefCount();
    stereoData->decrementRefCount();
}

TEST_F(SamplePlayerVoiceTest, TheRootKeyGivesTheSampleBackAndAnOctaveUpDoublesItsPitch)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    const float one = 1.0f;
    const float zero = 0.0f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);

    SampleZoneStart trigger;
    trigger.key = 69;
    StartedVoice root(data, trigger);
    std::vector<float> out(2 * 4096);
    EXPECT_TRUE(root.voice.render(false, 0, 4096, out.data(), nullptr, in, false));
    double signal = 0;
    double noise = 0;
    for (int64_t i = 0; i < 4096; ++i) {
        const double want = sine440(0, i);
        signal += want * want;
        noise += (double(out[2 * i]) - want) * (double(out[2 * i]) - want);
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 120.0);

    trigger.key = 81;
    StartedVoice octave(data, trigger);
    EXPECT_TRUE(octave.voice.render(false, 0, 4096, out.data(), nullptr, in, false));
    EXPECT_NEAR(sampler_test::toneAmplitude(out, 0, 4096, 880, kRate), 0.5, 0.01);
    EXPECT_LT(sampler_test::toneAmplitude(out, 0, 4096, 440, kRate), 0.01);
    data->decrementRefCount();
}

TEST_F(SamplePlayerVoiceTest, OversampledRunsWriteFourSubFramesAControlFrameAndReadTheirSubFramesPitch)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    SampleZoneStart trigger;
    trigger.key = 69;
    StartedVoice voice(data, trigger, true);
    std::vector<float> out(2 * 32, 7.0f);
    // Control frame 3 stands still; the last sub-frame of frame 4 plays an
    // octave up.
    std::vector<float> speed = {1, 1, 1, 0, 1, 1};
    std::vector<float> pitch(4 * 6, 0.0f);
    pitch[4 * 4 + 3] = 12.0f;
    const float zero = 0.0f;
    SampleKernelInputs in;
    in.pitchOffset = {pitch.data(), 4};
    in.keyPitch = constant(zero);
    in.speedOrPosition = {speed.data(), 1};
    SamplePlayerVoice::kernelFor(Repitch, kOversampled4x)(voice.voice, &voice.voice.sample, 3, 5, out.data(), nullptr,
                                                         in);
    for (int i = 0; i < 32; ++i) {
        const bool written = i >= 12 && i <= 19;
        EXPECT_EQ(out[2 * i] != 7.0f, written) << i;
    }
    EXPECT_EQ(voice.voice.lastPitch, 12.0f);
    EXPECT_EQ(voice.voice.heads[0].position, int64_t(1.25 * kOne));
    data->decrementRefCount();
}

// A voice of one head placed by hand inside a loop of the sample.
struct LoopVoice : SamplePlayerVoice {
    LoopVoice(int32_t mode, double loopStartFrames, double loopEndFrames, double crossfadeFrames)
    {
        loopMode = mode;
        loopStart = int64_t(loopStartFrames * kOne);
        loopEnd = int64_t(loopEndFrames * kOne);
        crossfadeLength = int64_t(crossfadeFrames * kOne);
        start = 0;
        reverseStart = int64_t(1000 * kOne);
        stopPoint = reverseStart;
        rateRatio = 1.0f;
        rateRatio64 = 1.0;
        sampleRate = float(kRate);
        sampleRate64 = kRate;
        heads[0].gain = 1.0f;
    }
    void run(float speedValue, uint32_t frames = 1)
    {
        const float zero = 0.0f;
        SampleKernelInputs in;
        in.pitchOffset = constant(zero);
        in.keyPitch = constant(zero);
        in.speedOrPosition = constant(speedValue);
        std::vector<float> out(2 * frames);
        SamplePlayerVoice::kernelFor(Repitch, 0)(*this, nullptr, 0, frames, out.data(), nullptr, in);
    }
};

TEST(SamplePlayerLoopTest, AForwardLoopWrapsKeepingItsOvershoot)
{
    LoopVoice voice(1, 100, 200, 0);
    voice.heads[0].position = int64_t(199.5 * kOne);
    voice.loopEntered = 1;
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 1u);
    EXPECT_EQ(voice.heads[1].position, int64_t(100.5 * kOne));
    EXPECT_EQ(voice.heads[1].gain, 1.0f);
    EXPECT_EQ(voice.crossfadeRemaining, 0.0f);

    // With a crossfade of 10 the wrap fires 10 before the end, the new head
    // starts 10 before the loop start plus the overshoot, and the blend lasts
    // 10 frames of travel.
    LoopVoice faded(1, 100, 200, 10);
    faded.heads[0].position = int64_t(189.5 * kOne);
    faded.loopEntered = 1;
    faded.run(1.0f);
    EXPECT_EQ(faded.currentHead, 1u);
    EXPECT_EQ(faded.heads[1].position, int64_t(90.5 * kOne));
    EXPECT_NEAR(faded.crossfadeRemaining, 0.9f, 1e-6f);
    faded.run(1.0f, 8);
    EXPECT_NEAR(faded.crossfadeRemaining, 0.1f, 1e-5f);
    faded.run(1.0f);
    EXPECT_LE(faded.crossfadeRemaining, 1e-6f);
    EXPECT_EQ(faded.heads[1].position, int64_t(99.5 * kOne));
}

TEST(SamplePlayerLoopTest, APingPongLoopTurnsAtBothEndsWithoutInvertingTheBackwardPass)
{
    LoopVoice voice(2, 100, 200, 0);
    voice.heads[0].position = int64_t(199.5 * kOne);
    voice.loopEntered = 1;
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 1u);
    EXPECT_EQ(voice.heads[1].backwards, 1);
    EXPECT_EQ(voice.passDirection, 1);
    EXPECT_EQ(voice.heads[1].gain, 1.0f);
    EXPECT_EQ(voice.heads[1].position, int64_t(199.5 * kOne));
    voice.run(1.0f, 99);
    EXPECT_EQ(voice.heads[1].position, int64_t(100.5 * kOne));
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 0u);
    EXPECT_EQ(voice.heads[0].backwards, 0);
    EXPECT_EQ(voice.passDirection, 0);
    EXPECT_EQ(voice.heads[0].gain, 1.0f);
    EXPECT_EQ(voice.heads[0].position, int64_t(100.5 * kOne));
}

TEST(SamplePlayerLoopTest, NegativeSpeedStopsAtTheStartAndReleasesAOneShot)
{
    LoopVoice voice(0, 100, 200, 0);
    voice.start = int64_t(50 * kOne);
    voice.heads[0].position = int64_t(52 * kOne);
    voice.run(-1.0f, 5);
    EXPECT_EQ(voice.heads[0].position, voice.start);
    EXPECT_EQ(voice.releasing, 0);

    LoopVoice oneShot(0, 100, 200, 0);
    oneShot.oneShot = 1;
    oneShot.start = int64_t(50 * kOne);
    oneShot.heads[0].position = int64_t(52 * kOne);
    oneShot.run(-1.0f, 2);
    EXPECT_EQ(oneShot.releasing, 1);
    EXPECT_EQ(oneShot.heads[0].position, oneShot.start);
}

TEST(SamplePlayerLoopTest, PassingTheStopPointReleasesByTheStepTravelled)
{
    LoopVoice voice(0, 100, 200, 0);
    voice.stopPoint = int64_t(300 * kOne);
    voice.fadeOutRate = -0.01f;
    voice.heads[0].position = int64_t(299 * kOne);
    voice.run(2.0f);
    EXPECT_EQ(voice.releasing, 1);
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.02f, 1e-6f);
    voice.run(2.0f, 10);
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.22f, 1e-5f);
    voice.run(0.0f, 10); // standing still does not fade
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.22f, 1e-5f);
    voice.run(2.0f, 100);
    EXPECT_EQ(voice.amplitude, 0.0f);
}

TEST_F(SamplePlayerVoiceTest, GranularGrainsStartEveryGrainPeriodAndBlendWithConstantPower)
{
    sampler_test::OpenedSample file(wave("dc.wav", 1, 1.0, [](int, int64_t) { return 0.5f; }));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    SampleZoneStart trigger;
    trigger.key = 69;
    trigger.mode = Granular;
    StartedVoice voice(data, trigger);
    const float zero = 0.0f;
    const float one = 1.0f;
    const float size = 0.1f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);
    in.grainSize = constant(size);
    in.grainJitter = constant(zero);
    std::vector<float> out(2 * 9601);
    EXPECT_TRUE(voice.voice.render(false, 0, 9601, out.data(), nullptr, in, false));
    EXPECT_NEAR(voice.voice.grainPhaseIncrement, 1.0f / 4800, 1e-9f);
    // Frame 0 starts the first grain from silence; grains then start at 4800
    // and 9600, where the sum is the sample, and halfway between it is
    // 1.4142 times the sample.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[2 * 4801], 0.5f, 2e-3f);
    EXPECT_NEAR(out[2 * 9601 - 2], 0.5f, 2e-3f);
    EXPECT_NEAR(out[2 * (4801 + 2400)], 0.5f * 1.4142f, 2e-3f);

    // A grain shorter than a frame: a new grain every frame.
    StartedVoice tiny(data, trigger);
    const float small = 1e-7f;
    in.grainSize = constant(small);
    tiny.voice.render(false, 0, 4, out.data(), nullptr, in, false);
    EXPECT_EQ(tiny.voice.grainPhaseIncrement, 1.0f);
    data->decrementRefCount();
}

TEST_F(SamplePlayerVoiceTest, PitchSynchronousGrainsLastOnePeriodOfThePlayedNote)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    data->keytrack = 0.0;
    const float zero = 0.0f;
    const float one = 1.0f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);
    in.grainFactor = constant(one);
    struct Case {
        int key;
        float offset;
        float period;
    };
    for (const Case& c : {Case{69, 0, 48000.0f / 440.0f}, Case{-60, 0, 8000.0f}, Case{127, 36, 2.0f}}) {
        SampleZoneStart trigger;
        trigger.key = c.key;
        trigger.mode = PitchSynchronous;
        StartedVoice voice(data, trigger);
        in.pitchOffset = constant(c.offset);
        std::vector<float> out(2 * 4);
        voice.voice.render(false, 0, 1, out.data(), nullptr, in, false);
        EXPECT_NEAR(1.0f / voice.voice.grainPhaseIncrement, c.period, c.period * 1e-5f) << c.key;
    }
    // A grain factor of 0 keeps the spacing of the pair before.
    in.pitchOffset = constant(zero);
    SampleZoneStart trigger;
    trigger.key = 69;
    trigger.mode = PitchSynchronous;
    StartedVoice voice(data, trigger);
    std::vector<float> out(2 * 400);
    voice.voice.render(false, 0, 200, out.data(), nullptr, in, false);
    const float spacing = voice.voice.gridSpacing;
    EXPECT_NEAR(spacing, 2 * 48000.0f / 440.0f, 0.01f);
    in.grainFactor = constant(zero);
    voice.voice.render(false, 0, 200, out.data(), nullptr, in, false);
    EXPECT_EQ(voice.voice.gridSpacing, spacing);
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
    }
    data->decrementRefCount();
}

} // namespace
} // namespace tmo::common_atoms
