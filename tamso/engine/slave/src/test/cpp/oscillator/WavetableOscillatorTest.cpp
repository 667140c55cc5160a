// The wavetable oscillator's processor on a test engine, over a table of a
// sine, a sawtooth and a square: its pitch, ratio and offset by FFT, table
// scanning, resets, the unison layouts against their worked values, the two
// unison kernels against each other, and the inputs that must not break it
// (voice counts out of range, ratios without a logarithm, oversampling
// without room).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "oscillator/Spectrum.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/WavetableOscillatorAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

using Processor = WavetableOscillatorAtomProcessor;

constexpr double PI = 3.14159265358979323846;
constexpr double RATE = 48000.0;
constexpr std::uint32_t BLOCK = 64;
constexpr std::size_t FFT_FRAMES = 1 << 15;
constexpr double MIDDLE_C = 261.6255653;

// Sine, sawtooth (harmonics 1/k), square, 2048 samples each.
base::core::SmartPtr<core::WavetableData> threeCycles(std::int32_t n = 2048)
{
    base::core::SmartPtr<core::WavetableData> data(new core::WavetableData());
    data->cycleSize = n;
    data->tableCount = 3;
    for (int shape = 0; shape < 3; ++shape) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double t = double(i) / n;
            data->samples.push_back(shape == 0   ? float(std::sin(2 * PI * t))
                                    : shape == 1 ? float(1.0 - 2.0 * t)
                                                 : (t < 0.5 ? 0.5f : -0.5f));
        }
    }
    return data;
}

base::core::SmartPtr<core::PlaybackWavetableData> tables(bool spread = false)
{
    static const base::core::SmartPtr<core::WavetableData> data = threeCycles();
    return core::buildPlaybackWavetableData(*data, core::WavetablePhaseMode::original, spread);
}

// An audio source: compressed (one value per channel) or per frame.
struct Source {
    explicit Source(std::uint32_t frames) : port(frames, 2) { set(0.0f); }
    void set(float left, float right)
    {
        engine::AudioBuffer* b = port.getBuffer();
        b->layout = 0;
        for (int i = 0; i < 8; i += 2) {
            b->samples()[i] = left;
            b->samples()[i + 1] = right;
        }
    }
    void set(float value) { set(value, value); }
    void setFrames(const std::vector<float>& left, const std::vector<float>* right = nullptr)
    {
        engine::AudioBuffer* b = port.getBuffer();
        b->layout = 2;
        for (std::size_t i = 0; i < left.size(); ++i) {
            b->samples()[2 * i] = left[i];
            b->samples()[2 * i + 1] = right != nullptr ? (*right)[i] : left[i];
        }
    }
    engine::AudioOutport port;
};

struct Value {
    explicit Value(std::int32_t value, engine::PortType type = 25) : port(type, 8) { set(value); }
    void set(std::int32_t value)
    {
        port.getBuffer()->clear();
        port.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, value});
    }
    engine::DiscreteParameterOutport port;
};

// A processor with every inport connected: position 0, no modulation, ratio
// 1/1, pitch 0, no offset, no reset, one voice, detune 0, width 1.
struct Rig {
    explicit Rig(WavetableOscillatorSettings settings = {}, std::uint32_t outFrames = BLOCK, bool withData = true)
        : engine(RATE, BLOCK)
    {
        layout.inportTypes = {1, 1, 1, 25, 25, 0, 26, 0, 1, 25, 0, 0};
        layout.outportTypes = {1};
        // Four times the block where asked: the layout's 4x oversampling.
        layout.oversampling = engine::getOversampling(outFrames == 4 * BLOCK ? 2 : 0);
        if (withData && settings.playbackData == nullptr) {
            settings.playbackData = tables(settings.enableUnisonPhaseSpread);
        }
        processor = std::make_unique<Processor>(&layout, std::move(settings));
        width.set(1.0f);
        Source* audio[] = {&position, &pitchModulation, &phaseModulation, nullptr, nullptr, &pitch,
                           nullptr,   &offset,          &reset,           nullptr, &detune,  &width};
        for (int i = 0; i < 12; ++i) {
            if (audio[i] != nullptr) {
                processor->getInport(i)->connect(&audio[i]->port);
            }
        }
        processor->getInport(3)->connect(&numerator.port);
        processor->getInport(4)->connect(&denominator.port);
        processor->getInport(6)->connect(&mirror.port);
        processor->getInport(9)->connect(&voices.port);
        processor->processFunc = processor->chooseProcessFunc(nullptr);
        for (float& p : processor->voicePhases) {
            p = 0.0f;
        }
    }
    const engine::AudioBuffer* output() const
    {
        return static_cast<engine::AudioOutport*>(processor->getOutport(0))->getBuffer();
    }
    // One block; the output's interleaved frames.
    std::vector<float> block(std::uint32_t frames = BLOCK)
    {
        processor->processFunc.call(engine.context());
        const engine::AudioBuffer* out = output();
        return std::vector<float>(out->samples(), out->samples() + 2 * frames);
    }
    // `count` frames over whole blocks.
    std::vector<float> render(std::size_t count)
    {
        std::vector<float> all;
        while (all.size() < 2 * count) {
            const std::vector<float> b = block();
            all.insert(all.end(), b.begin(), b.end());
        }
        all.resize(2 * count);
        return all;
    }
    std::vector<float> channel(std::size_t count, std::size_t c) { return test::channel(render(count), 2, c); }

    engine::test::TestEngine engine;
    engine::PortLayout layout;
    Source position{BLOCK}, pitchModulation{BLOCK}, phaseModulation{BLOCK}, pitch{BLOCK}, offset{BLOCK},
        reset{BLOCK}, detune{BLOCK}, width{BLOCK};
    Value numerator{1}, denominator{1}, mirror{0, 26}, voices{1};
    std::unique_ptr<Processor> processor;
};

TEST(WavetableOscillator, PlaysAtThePitchRatioAndOffsetItIsGiven)
{
    const struct {
        float pitch;
        std::int32_t numerator, denominator;
        float offset;
        double hz;
    } rows[] = {
        {0.0f, 1, 1, 0.0f, MIDDLE_C},   {12.0f, 1, 1, 0.0f, 2 * MIDDLE_C}, {0.0f, 2, 1, 0.0f, 2 * MIDDLE_C},
        {0.0f, 3, 2, 0.0f, 1.5 * MIDDLE_C}, {5.0f, 0, 1, 100.0f, 100.0},   {0.0f, 1, 1, 50.0f, MIDDLE_C + 50.0},
    };
    for (const auto& r : rows) {
        Rig rig;
        rig.pitch.set(r.pitch);
        rig.numerator.set(r.numerator);
        rig.denominator.set(r.denominator);
        rig.offset.set(r.offset);
        const test::Spectrum spectrum(rig.channel(FFT_FRAMES, 0), RATE);
        EXPECT_NEAR(spectrum.peakFrequency(r.hz, 10.0), r.hz, 0.1) << "pitch " << r.pitch << " ratio " << r.numerator
                                                                     << "/" << r.denominator << " offset " << r.offset;
    }
}

TEST(WavetableOscillator, MirrorOffsetMovesTheSidesApartAndEqualInputsGiveEqualSides)
{
    Rig rig;
    rig.offset.set(5.0f);
    rig.mirror.set(1);
    const std::vector<float> both = rig.render(FFT_FRAMES);
    EXPECT_NEAR(test::Spectrum(test::channel(both, 2, 0), RATE).peakFrequency(MIDDLE_C + 5, 4), MIDDLE_C + 5, 0.1);
    EXPECT_NEAR(test::Spectrum(test::channel(both, 2, 1), RATE).peakFrequency(MIDDLE_C - 5, 4), MIDDLE_C - 5, 0.1);
    Rig same;
    same.position.set(0.3f);
    const std::vector<float> equal = same.render(4 * BLOCK);
    for (std::size_t i = 0; i < equal.size(); i += 2) {
        ASSERT_EQ(equal[i], equal[i + 1]) << "frame " << i / 2;
    }
}

// The first `harmonics` partials of a wave with partial k at amplitude
// amplitude(k), measured as the oscillator is.
template <class Amplitude>
test::Spectrum additive(double hz, int harmonics, Amplitude amplitude)
{
    std::vector<float> out(FFT_FRAMES);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k) {
            v += amplitude(k) * std::sin(2 * PI * k * hz * double(i) / RATE);
        }
        out[i] = float(v);
    }
    return test::Spectrum(out, RATE);
}

TEST(WavetableOscillator, PositionScansTheFramesAndHalfwayReadsTheSawtooth)
{
    // Each harmonic's level under the fundamental as a sum of sines at 1/k
    // gives it, within 0.2 dB.
    const test::Spectrum reference = additive(MIDDLE_C, 40, [](int k) { return 1.0 / k; });
    auto relative = [](const test::Spectrum& s, int k) {
        return s.peakLevel(k * MIDDLE_C, 5.0) - s.peakLevel(MIDDLE_C, 5.0);
    };
    Rig rig;
    rig.position.set(0.5f);
    const test::Spectrum saw(rig.channel(FFT_FRAMES, 0), RATE);
    for (int k : {2, 3, 4, 5, 7}) {
        EXPECT_NEAR(relative(saw, k), relative(reference, k), 0.2) << "harmonic " << k;
        EXPECT_NEAR(relative(reference, k), -20.0 * std::log10(double(k)), 0.6) << "harmonic " << k;
    }
    // Position 0 the sine: no third harmonic to speak of; without
    // interpolation position 1 reads the square: no even harmonics.
    Rig sine;
    const test::Spectrum s(sine.channel(FFT_FRAMES, 0), RATE);
    EXPECT_LT(relative(s, 3), -60.0);
    WavetableOscillatorSettings nearest;
    nearest.disableIndexInterpolation = true;
    Rig square(nearest);
    square.position.set(1.0f);
    const test::Spectrum q(square.channel(FFT_FRAMES, 0), RATE);
    EXPECT_NEAR(relative(q, 3), relative(reference, 3), 0.2);
    EXPECT_LT(relative(q, 2), -50.0);
}

TEST(WavetableOscillator, AResetAboveOneHalfZeroesThePhaseOfItsSide)
{
    // A step of the left reset at frame 10: from there the left side sounds
    // as a fresh start does; exactly 0.5 is no reset.
    Rig rig;
    rig.position.set(0.5f);
    rig.processor->voicePhases[0] = 0.37f;
    rig.processor->voicePhases[1] = 0.37f;
    std::vector<float> resets(BLOCK, 0.0f);
    resets[10] = 1.0f;
    const std::vector<float> none(BLOCK, 0.0f);
    rig.reset.setFrames(resets, &none);
    const std::vector<float> first = rig.block();
    Rig fresh;
    fresh.position.set(0.5f);
    const std::vector<float> start = fresh.block();
    // From the frame after it (the reset frame itself reads the jump's wider band).
    for (std::uint32_t j = 1; j < 20; ++j) {
        EXPECT_EQ(first[2 * (10 + j)], start[2 * j]) << "frame " << 10 + j;
    }
    EXPECT_NE(first[23], start[3]) << "the right side goes on";
    Rig half;
    half.processor->voicePhases[0] = half.processor->voicePhases[1] = 0.37f;
    half.reset.set(0.5f);
    half.block();
    EXPECT_NEAR(half.processor->voicePhases[0], 0.37f + 64.0f * float(MIDDLE_C / RATE), 1e-4f);
}

TEST(WavetableOscillator, WithoutTablesNothingRunsAndTheOutputIsSilence)
{
    Rig rig({}, BLOCK, false);
    EXPECT_TRUE(rig.processor->processFunc.isEmpty());
    EXPECT_EQ(rig.output()->layout, 0u);
    EXPECT_EQ(rig.output()->samples()[0], 0.0f);
    engine::ArgumentsToNode* message = new engine::ArgumentsToNode();
    base::core::SmartPtr<core::PlaybackWavetableData> data = tables();
    message->addObject(data.get());
    rig.processor->processMessage(0, message);
    delete message;
    ASSERT_FALSE(rig.processor->processFunc.isEmpty());
    EXPECT_EQ(rig.processor->playbackData.get(), data.get());
    rig.block();
    EXPECT_EQ(rig.output()->layout, 2u);
    engine::ArgumentsToNode* none = new engine::ArgumentsToNode();
    none->addObject(nullptr);
    rig.processor->processMessage(0, none);
    delete none;
    EXPECT_TRUE(rig.processor->processFunc.isEmpty());
    EXPECT_EQ(rig.output()->layout, 0u);
}

TEST(WavetableOscillator, OutOfRangeVoiceCountsAndRatiosGiveSilenceOrTheUnscaledPitch)
{
    // A voice count outside 1 .. 16 makes the output compressed silence (it
    // would otherwise repeat the last block), with no other state changed.
    for (std::int32_t count : {0, 17, -3}) {
        Rig rig;
        rig.block();
        const float phase = rig.processor->voicePhases[0];
        rig.voices.set(count);
        rig.block();
        EXPECT_EQ(rig.output()->layout, 0u) << count;
        EXPECT_EQ(rig.output()->samples()[0], 0.0f) << count;
        EXPECT_EQ(rig.processor->voicePhases[0], phase) << count;
    }
    // A denominator of 0 or a negative ratio has no octaves: the pitch alone.
    for (auto [a, b] : {std::pair{1, 0}, std::pair{-2, 1}, std::pair{3, -1}}) {
        for (std::int32_t voices : {1, 3}) {
            Rig rig;
            rig.numerator.set(a);
            rig.denominator.set(b);
            rig.voices.set(voices);
            const std::vector<float> left = rig.channel(FFT_FRAMES, 0);
            for (float v : left) {
                ASSERT_TRUE(std::isfinite(v)) << a << "/" << b;
            }
            EXPECT_NEAR(test::Spectrum(left, RATE).peakFrequency(MIDDLE_C, 20.0), MIDDLE_C, 0.2) << a << "/" << b;
        }
    }
}

TEST(WavetableOscillator, ModuleOversamplingRunsFourFramesPerEngineFrameOnlyWhereTheyFit)
{
    WavetableOscillatorSettings settings;
    settings.moduleOversampling = true;
    // Room for four times the block: a quarter of the step per frame.
    Rig wide(settings, 4 * BLOCK);
    wide.block(4 * BLOCK);
    EXPECT_NEAR(wide.processor->voicePhases[0], float(4 * BLOCK) * float(MIDDLE_C / RATE) / 4.0f, 1e-4f);
    // Room for one block (ASan sees any write past it): the engine rate.
    Rig narrow(settings);
    narrow.block();
    EXPECT_NEAR(narrow.processor->voicePhases[0], float(BLOCK) * float(MIDDLE_C / RATE), 1e-4f);
}

// ---- unison ----

TEST(WavetableOscillatorUnison, LayoutsMatchTheirWorkedValues)
{
    Rig rig;
    Processor& p = *rig.processor;
    const struct {
        int n;
        std::int32_t model;
        std::vector<double> detune, pans;
    } rows[] = {
        {2, 0, {-1, 1}, {0, 1}},
        {2, 2, {1, 0.5}, {1, 0}},
        {3, 1, {-1, 0, 1}, {0, 0.5, 1}},
        {3, 2, {1, 0.5, 1.0 / 3}, {0.5, 0, 1}},
        {4, 0, {-1, -1.0 / 3, 1.0 / 3, 1}, {1, 1.0 / 3, 2.0 / 3, 0}},
        {5, 1, {-1, -0.5, 0, 0.5, 1}, {1, 0.25, 0.5, 0.75, 0}},
        {5, 2, {1, 0.5, 1.0 / 3, 0.2, 1.0 / 7}, {0.5, 0, 1, 0, 1}},
        {6, 0, {-1, -0.6, -0.2, 0.2, 0.6, 1}, {0, 0.8, 0.4, 0.6, 0.2, 1}},
        {8, 2, {1, 0.5, 1.0 / 3, 0.2, 1.0 / 7, 1.0 / 11, 1.0 / 13, 1.0 / 17}, {1, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const auto& r : rows) {
        switch (r.n) {
        case 2: p.updateUnisonLayout<2>(r.model); break;
        case 3: p.updateUnisonLayout<3>(r.model); break;
        case 4: p.updateUnisonLayout<4>(r.model); break;
        case 5: p.updateUnisonLayout<5>(r.model); break;
        case 6: p.updateUnisonLayout<6>(r.model); break;
        case 8: p.updateUnisonLayout<8>(r.model); break;
        }
        for (int j = 0; j < r.n; ++j) {
            EXPECT_NEAR(p.voiceDetuneFactors[j], r.detune[j], 1e-6) << r.n << " voices, model " << r.model << ", voice " << j;
            EXPECT_NEAR(p.voicePanAngles[j], r.pans[j] * PI / 2, 1e-6) << r.n << " voices, model " << r.model << ", voice " << j;
        }
    }
    p.updateUnisonLayout<9>(2);
    EXPECT_FLOAT_EQ(p.voiceDetuneFactors[8], float(1.0 / 23));
    // Pyramid weights, through the gains of centred or one-sided voices.
    p.updateUnisonLayout<5>(1);
    const double five[] = {0.076438, 0.276474, 0.424394, 0.276474, 0.076438};
    for (int j = 0; j < 5; ++j) {
        const double a = std::hypot(double(p.voiceGains[j][0]), double(p.voiceGains[j][1]));
        EXPECT_NEAR(a / std::sqrt(2.0) * std::sqrt(2.0), a, 1e-12);
        EXPECT_NEAR(a / (std::sqrt(2.0) / std::sqrt(2 * (five[0] * five[0] + five[1] * five[1]) + five[2] * five[2])),
                    five[j], 2e-6)
            << "voice " << j;
    }
    p.updateUnisonLayout<2>(1);
    EXPECT_NEAR(p.voiceGains[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(p.voiceGains[1][1], 1.0f, 1e-6f);
}

template <int N>
void expectPowerOfTwoEverywhere(Processor& p)
{
    for (std::int32_t model = 0; model < 3; ++model) {
        p.updateUnisonLayout<N>(model);
        double power = 0.0;
        int centred = 0;
        for (int j = 0; j < N; ++j) {
            power += double(p.voiceGains[j][0]) * p.voiceGains[j][0] + double(p.voiceGains[j][1]) * p.voiceGains[j][1];
            centred += std::fabs(p.voiceGains[j][0] - p.voiceGains[j][1]) < 1e-6f ? 1 : 0;
        }
        EXPECT_NEAR(power, 2.0, 1e-5) << N << " voices, model " << model;
        EXPECT_EQ(centred, N % 2) << N << " voices, model " << model;
    }
    if constexpr (N < 16) {
        expectPowerOfTwoEverywhere<N + 1>(p);
    }
}

TEST(WavetableOscillatorUnison, EveryLayoutSumsToAPowerOfTwoWithOneCentredVoiceWhenOdd)
{
    Rig rig;
    expectPowerOfTwoEverywhere<2>(*rig.processor);
}

TEST(WavetableOscillatorUnison, ThreeFlatVoicesDetunedBySemitoneSoundASemitoneApart)
{
    Rig rig;
    rig.voices.set(3);
    rig.detune.set(1.0f);
    // The outer voices sit on opposite sides: measure the sum.
    std::vector<float> mid = rig.channel(FFT_FRAMES, 0);
    const std::vector<float> both = rig.render(FFT_FRAMES);
    for (std::size_t i = 0; i < mid.size(); ++i) {
        mid[i] = both[2 * i] + both[2 * i + 1];
    }
    const test::Spectrum spectrum(mid, RATE);
    for (double hz : {MIDDLE_C * std::pow(2.0, -1.0 / 12), MIDDLE_C, MIDDLE_C * std::pow(2.0, 1.0 / 12)}) {
        EXPECT_NEAR(spectrum.peakFrequency(hz, 4.0), hz, 0.1);
    }
}

TEST(WavetableOscillatorUnison, TheLayoutIsRebuiltOnlyWhenTheCountOrModelChanges)
{
    Rig rig;
    rig.voices.set(4);
    rig.block();
    EXPECT_EQ(rig.processor->layoutVoiceCount, 4);
    rig.processor->voiceDetuneFactors[0] = 42.0f; // a marker the next rebuild overwrites
    rig.block();
    EXPECT_EQ(rig.processor->voiceDetuneFactors[0], 42.0f);
    engine::ArgumentsToNode* model = new engine::ArgumentsToNode();
    model->addInt(1);
    rig.processor->processMessage(2, model);
    delete model;
    rig.block();
    EXPECT_EQ(rig.processor->layoutUnisonModel, 1);
    EXPECT_EQ(rig.processor->voiceDetuneFactors[0], -1.0f);
    // One voice and back: the single voice starts with both sides in phase,
    // and the unison layout is built again.
    rig.processor->voicePhases[1] = 0.9f;
    rig.voices.set(1);
    rig.block();
    EXPECT_EQ(rig.processor->layoutVoiceCount, 1);
    EXPECT_EQ(rig.processor->voicePhases[0], rig.processor->voicePhases[1]);
    rig.processor->voiceDetuneFactors[0] = 42.0f;
    rig.voices.set(4);
    rig.block();
    EXPECT_EQ(rig.processor->voiceDetuneFactors[0], -1.0f);
}

TEST(WavetableOscillatorUnison, WidthZeroIsMonoAndMinusOneSwapsTheSides)
{
    const std::vector<std::int32_t> counts{2, 5, 12};
    for (std::int32_t count : counts) {
        std::vector<float> sides[3];
        const float widths[] = {1.0f, 0.0f, -1.0f};
        for (int w = 0; w < 3; ++w) {
            Rig rig;
            rig.voices.set(count);
            rig.detune.set(0.3f);
            rig.width.set(widths[w]);
            for (int v = 0; v < 16; ++v) {
                rig.processor->voicePhases[v] = 0.05f * float(v);
            }
            sides[w] = rig.render(2 * BLOCK);
        }
        for (std::size_t i = 0; i < sides[0].size(); i += 2) {
            const float l = sides[0][i], r = sides[0][i + 1];
            ASSERT_NEAR(sides[1][i], 0.5f * (l + r), 1e-5f) << count << " voices";
            ASSERT_EQ(sides[1][i], sides[1][i + 1]);
            ASSERT_NEAR(sides[2][i], r, 1e-5f);
            ASSERT_NEAR(sides[2][i + 1], l, 1e-5f);
        }
    }
}

TEST(WavetableOscillatorUnison, TheControlRateKernelEqualsTheBlockRateOneOnConstantInputs)
{
    for (std::int32_t count : {2, 7, 8, 9, 16}) {
        Rig blockRate, controlRate;
        for (Rig* rig : {&blockRate, &controlRate}) {
            rig->voices.set(count);
            rig->detune.set(0.25f);
            rig->pitch.set(3.0f);
            rig->position.set(0.2f, 0.7f);
            rig->phaseModulation.set(0.1f, -0.2f);
            rig->pitchModulation.set(0.01f, -0.01f);
            for (int v = 0; v < 16; ++v) {
                rig->processor->voicePhases[v] = 0.061f * float(v);
            }
        }
        // The same pitch, but per frame: the control-rate kernel.
        controlRate.pitch.setFrames(std::vector<float>(BLOCK, 3.0f));
        EXPECT_EQ(blockRate.render(4 * BLOCK), controlRate.render(4 * BLOCK)) << count << " voices";
    }
}

TEST(WavetableOscillatorUnison, EachVoiceBlendsTheTwoSidesByItsPanAngle)
{
    // Two flat voices sit at angles 0 and pi/2: the first takes the left
    // pitch modulation (an octave up), the second weights the right side by
    // pi/2 and the left by 1 - pi/2, past the right input.
    Rig rig;
    rig.voices.set(2);
    rig.pitchModulation.set(0.1f, 0.0f);
    rig.block();
    const double step = MIDDLE_C / RATE;
    EXPECT_NEAR(rig.processor->voicePhases[0], BLOCK * 2 * step, 1e-4);
    EXPECT_NEAR(rig.processor->voicePhases[1], BLOCK * step * std::exp2(1.0 - PI / 2), 1e-4);
}

TEST(WavetableOscillatorUnison, PerFramePitchIsFollowedEveryThirtyTwoFramesAndAtResets)
{
    // A pitch step at frame 5 changes the increments at frame 32.
    Rig rig;
    rig.voices.set(2);
    std::vector<float> pitch(BLOCK, 0.0f);
    for (std::uint32_t i = 5; i < BLOCK; ++i) {
        pitch[i] = 12.0f;
    }
    rig.pitch.setFrames(pitch);
    rig.block();
    const float step = float(MIDDLE_C / RATE);
    // Voice 0 and 1 are detuned by 0: 32 frames at the old pitch, 32 at the new one.
    EXPECT_NEAR(rig.processor->voicePhases[0], 32 * step + 32 * 2 * step, 1e-4f);
    // A reset at frame 17 recomputes there.
    Rig reset;
    reset.voices.set(2);
    reset.pitch.setFrames(pitch);
    std::vector<float> resets(BLOCK, 0.0f);
    resets[17] = 1.0f;
    reset.reset.setFrames(resets);
    reset.block();
    EXPECT_NEAR(reset.processor->voicePhases[0], (BLOCK - 17) * 2 * step, 1e-4f);
    // Four frames per engine frame: a step at pitch frame 3 is first read at
    // loop frame 32 (pitch frame 8), a quarter of the step per loop frame.
    WavetableOscillatorSettings oversampled;
    oversampled.moduleOversampling = true;
    Rig fast(oversampled, 4 * BLOCK);
    fast.voices.set(2);
    std::vector<float> early(BLOCK, 12.0f);
    early[0] = early[1] = early[2] = 0.0f;
    fast.pitch.setFrames(early);
    fast.block(4 * BLOCK);
    EXPECT_NEAR(fast.processor->voicePhases[0], (32 * step + (4 * BLOCK - 32) * 2 * step) / 4, 1e-4f);
}

} // namespace
} // namespace tmo::common_atoms
