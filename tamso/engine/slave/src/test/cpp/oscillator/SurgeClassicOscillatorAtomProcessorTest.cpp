// The classic oscillator's processor on a test engine: the voice count it
// takes from its discrete inport, and the resets its event inport brings,
// each restarting every voice in phase at its frame.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/SurgeClassicOscillatorAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

constexpr std::uint32_t FRAMES = 256;

struct ConstantPort {
    explicit ConstantPort(float value) : port(FRAMES, 1)
    {
        port.getBuffer()->layout = 0;
        for (int i = 0; i < 8; ++i) {
            port.getBuffer()->samples()[i] = value;
        }
    }
    engine::AudioOutport port;
};

// A processor with pitch 69, shape 0, widths 0.5, sub 0, sync 0 and detune
// 0.1 connected, and an event source at its reset inport.
struct Rig {
    Rig()
    {
        layout.outportTypes = {1};
        layout.oversampling = engine::getOversamplingOneX();
        processor = std::make_unique<SurgeClassicOscillatorAtomProcessor>(&layout, nullptr);
        processor->processFunc = processor->chooseProcessFunc(nullptr);
        const float values[7] = {69.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.1f};
        for (int i = 0; i < 7; ++i) {
            inputs.push_back(std::make_unique<ConstantPort>(values[i]));
            processor->getInport(i)->connect(&inputs.back()->port);
        }
        processor->getInport(8)->connect(&resets);
    }

    // One block with resets at `frames` (time stamps frame << 8).
    std::vector<float> block(engine::test::TestEngine& engine, const std::vector<engine::time_fx1616>& stamps)
    {
        resets.getBuffer()->clear();
        for (engine::time_fx1616 stamp : stamps) {
            resets.getBuffer()->append(engine::Event{stamp, 0});
        }
        processor->processFunc.call(engine.context());
        const engine::AudioBuffer* out =
            static_cast<engine::AudioOutport*>(processor->getOutport(0))->getBuffer();
        EXPECT_EQ(out->layout, 2u);
        return std::vector<float>(out->samples(), out->samples() + 2 * FRAMES);
    }

    engine::PortLayout layout;
    std::vector<std::unique_ptr<ConstantPort>> inputs;
    engine::EventOutport resets{8, 16};
    std::unique_ptr<SurgeClassicOscillatorAtomProcessor> processor;
};

TEST(SurgeClassicOscillatorAtomProcessor, TakesTheLastVoiceCountWithinOneToSixteen)
{
    engine::test::TestEngine engine(48000, FRAMES);
    engine.context()->chunkLength = FRAMES;
    const struct {
        std::vector<std::int32_t> counts;
        std::int32_t voices;
    } rows[] = {{{}, 1}, {{0}, 1}, {{1}, 1}, {{-7}, 1}, {{2}, 2}, {{5, 9}, 9}, {{16}, 16}, {{17}, 16}, {{INT32_MAX}, 16}};
    for (const auto& r : rows) {
        Rig rig;
        engine::DiscreteParameterOutport counts(25, 8);
        for (std::size_t i = 0; i < r.counts.size(); ++i) {
            counts.getBuffer()->append(engine::IntEvent{engine::frameToTime(std::int32_t(i)), r.counts[i]});
        }
        rig.processor->getInport(7)->connect(&counts);
        rig.block(engine, {});
        EXPECT_EQ(rig.processor->oscillator.voiceCount, r.voices) << "last count " << (r.counts.empty() ? -1 : r.counts.back());
        EXPECT_FLOAT_EQ(rig.processor->oscillator.voiceGain, 1.0f / std::sqrt(float(r.voices)));
    }
}

TEST(SurgeClassicOscillatorAtomProcessor, AResetRestartsEveryVoiceInPhaseAtItsFrame)
{
    engine::test::TestEngine engine(48000, FRAMES);
    engine.context()->chunkLength = FRAMES;
    // Two processors start with their own random phases; a reset at frame 0
    // brings both into one phase, and events at the block's end or carried
    // over from an earlier block change nothing.
    Rig a, b;
    const std::vector<float> first = a.block(engine, {0});
    EXPECT_EQ(b.block(engine, {0, engine::frameToTime(FRAMES), engine::frameToTime(FRAMES + 3)}), first);
    EXPECT_EQ(a.block(engine, {}), b.block(engine, {engine::kCarriedOver}));
    // A reset within the block: from there on the block sounds as a block
    // that a reset starts does (to rounding; the render calls split apart).
    Rig c;
    const std::vector<float> late = c.block(engine, {0, engine::frameToTime(100)});
    double worst = 0.0;
    for (std::uint32_t i = 0; i < 2 * (FRAMES - 100); ++i) {
        worst = std::max(worst, double(std::fabs(late[200 + i] - first[i])));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(std::vector<float>(late.begin(), late.begin() + 200), std::vector<float>(first.begin(), first.begin() + 200));
    EXPECT_GT(std::fabs(late[220] - first[220]), 0.01f) << "without the reset it would go on";
}

TEST(SurgeClassicOscillatorAtomProcessor, DeactivatingStartsTheNextBlockAfresh)
{
    engine::test::TestEngine engine(48000, FRAMES);
    engine.context()->chunkLength = FRAMES;
    Rig rig;
    rig.block(engine, {});
    EXPECT_FALSE(rig.processor->needsStart);
    rig.processor->deactivate();
    EXPECT_TRUE(rig.processor->needsStart);
    const std::vector<float> out = rig.block(engine, {});
    EXPECT_EQ(out[0], 0.0f) << "the rings start empty";
    EXPECT_FALSE(rig.processor->needsStart);
}

} // namespace
} // namespace tmo::common_atoms
