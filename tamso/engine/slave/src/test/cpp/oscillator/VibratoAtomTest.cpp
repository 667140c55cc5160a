// The vibrato delay-time atom's processor: the
// triangle's swing and period, its return to zero at depth 0, and depths and
// rates that would let it run away.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/Arguments.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/VibratoAtomProcessor.h"
#include "tmo/test/AtomProcessorRig.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::makeProcessor;

constexpr std::uint32_t BLOCK = 512;
constexpr engine::PortType MONO = 0;

// The processor lives as long as this struct, so a second run() goes on from where the first
// stopped. Tests that need a fresh triangle make a new one.
struct Vibrato {
    explicit Vibrato(core::Atom* atom = nullptr)
        : p(makeProcessor<VibratoDelaytimeModulationAtomProcessor>({MONO, MONO}, {MONO}, atom))
    {
        p->connectInport(0, &rate.port);
        p->connectInport(1, &depth.port);
        p->updateProcessFunc();
    }
    // `blocks` blocks at `hz` and `semitones`, every output frame appended.
    std::vector<float> run(engine::test::TestEngine& engine, std::size_t blocks, float hz, float semitones,
                           std::vector<bool>* compressed = nullptr)
    {
        rate.constant(hz);
        depth.constant(semitones);
        std::vector<float> out;
        for (std::size_t b = 0; b < blocks; ++b) {
            p->processFunc.call(engine.context());
            const engine::AudioBuffer* buffer = test::audioOut(*p, 0);
            if (compressed != nullptr) {
                // One flag per block, taken before the samples are expanded, so frame i belongs to
                // flag i / BLOCK.
                compressed->push_back(buffer->isCompressed());
            }
            for (std::uint32_t i = 0; i < BLOCK; ++i) {
                out.push_back(test::sampleAt(buffer, i));
            }
        }
        return out;
    }
    test::MadeProcessor<VibratoDelaytimeModulationAtomProcessor> p;
    AudioSource rate{BLOCK}, depth{BLOCK};
};

// Peak, trough and the mean distance between rising zero crossings.
struct Shape {
    // Both start at 0, so a signal that stays on one side of zero reports 0 for the other.
    float peak = 0.0f, trough = 0.0f;
    double period = 0.0;
};

// `from` must be at least 1, as the crossing test looks one sample back. Crossings at 100, 9700
// and 19300 give 19200 / 2 = 9600; fewer than two leave the period 0.
Shape shapeOf(const std::vector<float>& y, std::size_t from)
{
    Shape s;
    std::vector<std::size_t> rising;
    for (std::size_t i = from; i < y.size(); ++i) {
        s.peak = std::max(s.peak, y[i]);
        s.trough = std::min(s.trough, y[i]);
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            rising.push_back(i);
        }
    }
    if (rising.size() > 1) {
        s.period = double(rising.back() - rising.front()) / double(rising.size() - 1);
    }
    return s;
}

TEST(VibratoAtomTest, ASemitoneAtFiveHertzSwingsThreeMillisecondsEachWayEveryFifthOfASecond)
{
    engine::test::TestEngine engine(48000, BLOCK);
    struct Row {
        const char* what;
        float hz, semitones;
        double swing, period;
    };
    // The slope stays k = 2^(1/24) - 2^(-1/24); a rate of 0 or a time range
    // below k / 2f limits the swing to half the range and speeds the triangle up.
    const double k = std::pow(2.0, 1.0 / 24.0) - std::pow(2.0, -1.0 / 24.0);
    // The swing is a quarter period at slope k: k is about 0.05777, and 0.05 s of it at 5 Hz gives
    // 0.00289 s. At rate 0 the triangle turns at 0.025 s each way, so a period covers 0.1 s of
    // delay at that slope, about 83088 frames.
    const Row rows[] = {
        {"1 semitone, 5 Hz", 5.0f, 1.0f, 0.00289, 9600.0},
        {"a negative depth", 5.0f, -1.0f, 0.00289, 9600.0},
        {"a negative rate", -5.0f, 1.0f, 0.00289, 9600.0},
        {"rate 0: the time range", 0.0f, 1.0f, 0.025, 2.0 * 0.05 / k * 48000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Vibrato v;
        // 500 blocks are 256000 frames, enough for about three periods of the slowest row, and
        // shapeOf needs two rising crossings to measure one.
        const std::vector<float> y = v.run(engine, 500, row.hz, row.semitones);
        const Shape s = shapeOf(y, 1);
        EXPECT_NEAR(s.peak, row.swing, 2e-6);
        EXPECT_NEAR(s.trough, -row.swing, 2e-6);
        EXPECT_NEAR(s.period, row.period, 2.0);
    }
}

TEST(VibratoAtomTest, DepthZeroReturnsToZeroAtAHundredthOfASecondPerSecondThenFallsSilent)
{
    engine::test::TestEngine engine(48000, BLOCK);
    {
        Vibrato v;
        std::vector<bool> compressed;
        const std::vector<float> y = v.run(engine, 4, 5.0f, 0.0f, &compressed);
        EXPECT_EQ(compressed, std::vector<bool>(4, true));
        EXPECT_EQ(*std::max_element(y.begin(), y.end()), 0.0f);
    }
    // A depth that is NaN or infinite has to behave exactly as depth 0 does.
    for (float nonFinite : {0.0f, float(NAN), INFINITY}) {
        SCOPED_TRACE(nonFinite);
        Vibrato v;
        // Puts the delay at 4 ms directly, without first running a triangle up to it.
        v.p->value = 0.004;
        std::vector<bool> compressed;
        const std::vector<float> y = v.run(engine, 40, 5.0f, nonFinite, &compressed);
        const auto zero = std::size_t(std::find(y.begin(), y.end(), 0.0f) - y.begin());
        // 0.004 s at 0.01 s per second takes 0.4 s, or 19200 frames. The search is for an exact 0,
        // so the ramp has to land on zero and not step past it.
        EXPECT_NEAR(double(zero), 0.4 * 48000.0, 2.0);
        // The first frame already has one step taken off.
        EXPECT_NEAR(y[0], 0.004 - 0.01 / 48000.0, 1e-9);
        EXPECT_TRUE(std::all_of(y.begin() + std::ptrdiff_t(zero), y.end(), [](float f) { return f == 0.0f; }));
        // Frame 19200 falls in the middle of block 37, which still carries the ramp and so must be
        // written per frame. Block 38 is constant and must be compressed; 40 blocks leave room for
        // it.
        EXPECT_FALSE(compressed[zero / BLOCK]);
        EXPECT_TRUE(compressed[zero / BLOCK + 1]);
    }
}

} // namespace
} // namespace tmo::common_atoms
