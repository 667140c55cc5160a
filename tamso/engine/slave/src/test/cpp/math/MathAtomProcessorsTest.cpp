// The math atoms' processors on a test engine: the functions' edge values,
// a sweep of each against the C library, the value domains there and back,
// the limits' order, a domain change at a block boundary, and layouts of
// another shape than they compute.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/DomainConverterAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/NumericDomain.h"
#include "tmo/math/MathAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::audioOut;
using test::makeProcessor;
using test::sampleAt;

// Feeds single math processors by hand: a test connects an AudioSource to an inport, calls
// processFunc for one block on the fixture's engine context, and reads the outport's buffer.
// Results are judged by their distance in float steps, by a tolerance, or by exact equality. A
// processor keeps its connections and domains between calls, so a test sets the input and any
// domain before it runs the block. Output buffers may be compressed to one constant value, which
// several checks rely on and the sweeps rule out before they index every sample.
constexpr uint32_t FRAMES = 256;
constexpr float INF = std::numeric_limits<float>::infinity();

// The distance of two floats in units of the last place; 0 for equal ones
// (two NaNs included).
int64_t ulps(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) {
        // A single NaN gets the largest distance, so it fails any bound a test sets instead of
        // comparing by its bit pattern.
        return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    }
    auto key = [](float v) {
        int32_t i;
        std::memcpy(&i, &v, sizeof i);
        // Float bits are sign and magnitude, so negative patterns grow the wrong way as integers.
        // Mirroring them gives one ordered line: -1.0f becomes -0x3F800000, and -0.0f becomes 0,
        // the same key as +0.0f. The result is 64 bits wide because the distance from -INF to INF
        // exceeds an int32_t.
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    return std::llabs(key(a) - key(b));
}

class MathAtomProcessorsTest : public ::testing::Test {
protected:
    // Runs one block of `p` and answers frame 0 of its output.
    template <class P>
    float once(P& p)
    {
        // Inputs must be connected and filled before this; each call runs one whole block, though
        // only its first frame is looked at.
        p.processFunc.call(engine.context());
        return sampleAt(audioOut(p, 0), 0);
    }

    engine::test::TestEngine engine{48000, FRAMES};
};

TEST_F(MathAtomProcessorsTest, FunctionsAtTheirEdges)
{
    struct Row {
        const char* what;
        std::function<float(float)> run;
        float input;
        float expected; // NaN: not a number
    };
    auto exp = makeProcessor<ExponentialProcessor>({0}, {0});
    auto log = makeProcessor<LogarithmProcessor>({0}, {0});
    auto sine = makeProcessor<SineProcessor>({0}, {0});
    auto reciprocal = makeProcessor<ReciprocalProcessor>({0}, {0});
    AudioSource source(FRAMES);
    for (engine::Processor* p : std::initializer_list<engine::Processor*>{exp.get(), log.get(), sine.get(), reciprocal.get()}) {
        // The four processors share one source, so whatever was written to it last is what the
        // next processFunc call reads.
        p->connectInport(0, &source.port);
    }
    // Binds a processor into a function of one float. Nothing runs while the table of rows is
    // built; the source is filled and the block processed only when a row's run is called, and
    // source and processors must still be alive then.
    auto with = [&](engine::Processor& processor) {
        return [this, &source, p = &processor](float x) {
            source.constant(x);
            p->processFunc.call(engine.context());
            // A constant input keeps the result constant.
            EXPECT_TRUE(audioOut(*p, 0)->isCompressed());
            return sampleAt(audioOut(*p, 0), 0);
        };
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"e^0", with(*exp), 0.0f, 1.0f},
        {"ln 0", with(*log), 0.0f, -INF},
        {"ln -1", with(*log), -1.0f, NaN},
        {"ln e", with(*log), float(M_E), 1.0f},
        {"sin pi/2", with(*sine), float(M_PI / 2), 1.0f},
        // A constant is divided exactly.
        {"1 / 0", with(*reciprocal), 0.0f, INF},
        {"1 / 4", with(*reciprocal), 4.0f, 0.25f},
    };
    // Per frame, the refinement turns the infinite estimate of 1 / 0 into NaN.
    source.frames([](uint32_t i) { return i % 2 == 0 ? 0.0f : 4.0f; });
    // Runs ahead of the table's rows with alternating inputs 0 and 4, so the buffer is not
    // constant and the per-frame path is taken. The rows put the source back to a constant
    // themselves.
    reciprocal->processFunc.call(engine.context());
    EXPECT_TRUE(std::isnan(sampleAt(audioOut(*reciprocal, 0), 0)));
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*reciprocal, 0), 1), 0.25f);
    for (const Row& row : rows) {
        const float got = row.run(row.input);
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(got)) << row.what << ": " << got;
        } else {
            // One step of slack is needed even for a perfect logarithm: float(M_E) lies about
            // 8.3e-8 below e, so its logarithm is about 1 - 3.04e-8, which rounds to 0.99999994,
            // the float just below 1.
            EXPECT_LE(ulps(got, row.expected), 1) << row.what << ": " << got;
        }
    }
}

TEST_F(MathAtomProcessorsTest, SweepsStayWithinTwoUlpsOfTheCLibrary)
{
    auto exp = makeProcessor<ExponentialProcessor>({1}, {1});
    auto log = makeProcessor<LogarithmProcessor>({1}, {1});
    auto sine = makeProcessor<SineProcessor>({1}, {1});
    auto reciprocal = makeProcessor<ReciprocalProcessor>({1}, {1});
    const struct {
        const char* what;
        engine::Processor* p;
        std::function<double(double)> reference;
        double from, to;
        // Chooses the spacing of the inputs. Even steps from 1e-30 to 1e30 would hardly touch the
        // small magnitudes, while a constant factor visits each decade alike; it needs a positive
        // start, so the ranges that begin below zero are swept evenly.
        bool geometric;
    } sweeps[] = {
        {"exp", exp.get(), [](double x) { return std::exp(x); }, -80.0, 80.0, false},
        {"log", log.get(), [](double x) { return std::log(x); }, 1e-30, 1e30, true},
        {"sin", sine.get(), [](double x) { return std::sin(x); }, -100.0, 100.0, false},
        {"reciprocal", reciprocal.get(), [](double x) { return 1.0 / x; }, 1e-30, 1e30, true},
    };
    constexpr int BLOCKS = 64;
    for (const auto& s : sweeps) {
        AudioSource source(FRAMES, 2);
        s.p->connectInport(0, &source.port);
        int64_t worst = 0;
        float worstAt = 0.0f;
        for (int b = 0; b < BLOCKS; ++b) {
            // Stereo: the right channel negated, where the function is defined there.
            std::vector<float> xs(FRAMES);
            for (uint32_t i = 0; i < FRAMES; ++i) {
                // Runs from 0 to 1 with both ends included: 64 blocks of 256 frames are 16384
                // points, and the last, 63 * 256 + 255 = 16383, is divided by 16383. For a
                // geometric sweep t = 0.5 gives 1e-30 * (1e60)^0.5 = 1.
                const double t = double(b * FRAMES + i) / double(BLOCKS * FRAMES - 1);
                xs[i] = float(s.geometric ? s.from * std::pow(s.to / s.from, t) : s.from + (s.to - s.from) * t);
            }
            source.frames([&](uint32_t i, uint32_t c) { return c == 0 || s.geometric ? xs[i] : -xs[i]; });
            s.p->processFunc.call(engine.context());
            const engine::AudioBuffer* out = audioOut(*s.p, 0);
            // The loop below indexes 512 interleaved samples, which a compressed buffer would not
            // hold as separate values.
            ASSERT_FALSE(out->isCompressed()) << s.what;
            for (uint32_t i = 0; i < FRAMES * 2; ++i) {
                const float x = source.port.getBuffer()->samples()[i];
                // The input is read back from the source as a float, so the reference sees exactly
                // what the processor saw. It is computed in double and rounded once, which keeps
                // the reference's own error out of the count.
                const auto expected = float(s.reference(double(x)));
                const int64_t d = ulps(out->samples()[i], expected);
                // Keeps only the largest distance and the first input that reached it, so a bad
                // sweep reports one line rather than one for each of its 32768 samples.
                if (d > worst) {
                    worst = d;
                    worstAt = x;
                }
            }
        }
        EXPECT_LE(worst, 2) << s.what << " at " << worstAt;
    }
}

// Linear values through "linear" -> domain -> "linear", on two converters.
TEST_F(MathAtomProcessorsTest, EveryDomainConvertsToLinearAndBackWithin1e5)
{
    auto to = makeProcessor<DomainConverterAtomProcessor>({0}, {0});
    auto back = makeProcessor<DomainConverterAtomProcessor>({0}, {0});
    AudioSource source(FRAMES);
    to->connectInport(0, &source.port);
    // The second converter reads the first one's outport directly, so in each row `to` has to run
    // before `back`.
    back->connectInport(0, to->getOutport(0));
    struct Row {
        int32_t domain;
        float from, to; // linear values swept
    };
    // The decay domain's ratios lie near 1, where a float keeps fewer digits of
    // the logarithm: its times stay short.
    const Row rows[] = {{1, 1e-6f, 100.0f}, {2, 8.0f, 20000.0f}, {3, 1e-6f, 1e6f},      {4, 1e-6f, 1e6f},
                        {5, -1000.0f, 1000.0f}, {6, 0.01f, 100.0f}, {7, 1e-6f, 1e6f}, {8, 1e-4f, 2e-3f}};
    for (const Row& row : rows) {
        to->destinationDomain = row.domain;
        back->sourceDomain = row.domain;
        source.frames([&](uint32_t i) {
            const double t = double(i) / (FRAMES - 1);
            // Positive ranges are swept by a constant factor; the range from -1000 to 1000 has no
            // such factor and goes in even steps.
            return row.from > 0 ? row.from * std::pow(double(row.to) / row.from, t) : row.from + (row.to - row.from) * t;
        });
        to->processFunc.call(engine.context());
        back->processFunc.call(engine.context());
        for (uint32_t i = 0; i < FRAMES; ++i) {
            const float x = sampleAt(source.port.getBuffer(), i);
            const float y = sampleAt(audioOut(*back, 0), i);
            // The tolerance is relative above 1 and absolute below: 0.2 at 20000, but 1e-5 at
            // 0.01.
            EXPECT_NEAR(y, x, 1e-5 * std::max(1.0f, std::fabs(x))) << "domain " << row.domain << " at " << x;
        }
    }
}

TEST_F(MathAtomProcessorsTest, DomainsLimitsAndAChangeAtTheNextBlock)
{
    test::engineModel();
    uint32_t nextId = 1;
    auto object = test::makeWithRequiredTargets(TamsoCommonAtomsModule::instance->domainConverterAtomClass.get(), nextId);
    auto* atom = static_cast<DomainConverterAtom*>(object.get());
    // Set before the processor is made, since the processor takes its domains from the atom then:
    // decibel arrives as 1, and the destination left alone as 0.
    atom->setSourceDomain(core::NumericDomain::decibel);
    auto converter = makeProcessor<DomainConverterAtomProcessor>({0}, {0}, atom);
    EXPECT_EQ(converter->sourceDomain, 1);
    EXPECT_EQ(converter->destinationDomain, 0);
    AudioSource source(FRAMES);
    converter->connectInport(0, &source.port);
    struct Row {
        int32_t from, to;
        double rate;
        float input, expected;
    };
    // Zero has no finite logarithm, so the third row expects the floor of -300 instead of -INF.
    // The last row's ratio multiplied 48000 times leaves e^-6.9077554 = 0.001, which at 48000
    // frames a second takes the expected 1.0.
    const Row rows[] = {
        {1, 0, 48000, -6.0206f, 0.5f},
        {2, 0, 48000, 69.0f, 440.0f},
        {0, 1, 48000, 0.0f, -300.0f},
        {6, 0, 48000, 12.0f, 2.0f},
        {8, 0, 48000, float(std::exp(-6.9077554 / 48000)), 1.0f},
    };
    for (const Row& row : rows) {
        converter->sourceDomain = row.from;
        converter->destinationDomain = row.to;
        engine.context()->sampleRate = row.rate;
        source.constant(row.input);
        // The ratio near 1 needs this width: its logarithm is only about 1.4e-4, so rounding the
        // ratio to a float, up to 3e-8, can shift the result by about 2 parts in 10000.
        EXPECT_NEAR(once(*converter), row.expected, 2e-4 * std::max(1.0f, std::fabs(row.expected)))
            << row.from << " -> " << row.to;
    }
    // Message 1 turns the conversion from the block it is applied in.
    converter->sourceDomain = 1;
    converter->destinationDomain = 0;
    source.constant(-6.0206f);
    EXPECT_NEAR(once(*converter), 0.5f, 1e-5);
    engine::ArgumentsToNode decibels;
    decibels.addInt(1);
    converter->processMessage(DomainConverterAtomProcessor::DESTINATION_DOMAIN_MESSAGE, &decibels);
    // Source and destination are now both 1, so the unchanged input passes through as it is.
    EXPECT_FLOAT_EQ(once(*converter), -6.0206f);

    auto limit = makeProcessor<LimitRangeProcessor>({1, 0, 0}, {1});
    AudioSource x(FRAMES, 2), lower(FRAMES), upper(FRAMES);
    limit->connectInport(0, &x.port);
    limit->connectInport(1, &lower.port);
    limit->connectInport(2, &upper.port);
    const float values[] = {-0.5f, 0.3f, 7.0f};
    // One value below, one inside and one above the range 0 to 1. The right channel runs one step
    // ahead of the left, so mixed-up channels or frames show.
    x.frames([&](uint32_t i, uint32_t c) { return values[(i + c) % 3]; });
    // Every frame of both channels, against the limits of that frame.
    auto limited = [&](float lo, float hi, bool perFrameUpper = false) {
        lower.constant(lo);
        if (perFrameUpper) {
            upper.frames([&](uint32_t i) { return i % 2 == 0 ? hi : 100.0f; });
        } else {
            upper.constant(hi);
        }
        limit->processFunc.call(engine.context());
        const engine::AudioBuffer* out = audioOut(*limit, 0);
        for (uint32_t i = 0; i < FRAMES; ++i) {
            for (uint32_t c = 0; c < 2; ++c) {
                const float top = perFrameUpper && i % 2 == 1 ? 100.0f : hi;
                // The lower limit is applied first and the upper last, so the upper one wins when
                // they cross: with 1 and 0, -0.5 is raised to 1 and then cut to 0. std::clamp is
                // undefined for such limits.
                const float expected = std::min(std::max(values[(i + c) % 3], lo), top);
                // The layout serves as the stride: 2 for stereo, and 0 for a constant buffer,
                // where each frame reads the same samples.
                EXPECT_EQ(out->samples()[std::size_t(out->layout) * i + c], expected) << "frame " << i << ", channel " << c;
            }
        }
        std::vector<float> got;
        for (uint32_t i = 0; i < 3; ++i) {
            got.push_back(out->samples()[i * 2]);
        }
        return got;
    };
    EXPECT_EQ(limited(0.0f, 1.0f), (std::vector<float>{0.0f, 0.3f, 1.0f}));
    // The returned values are not needed here; the comparisons inside the lambda do the checking.
    limited(0.0f, 1.0f, true);
    EXPECT_EQ(limited(1.0f, 0.0f), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(MathAtomProcessorsTest, LayoutsOfAnotherShapeStaySilentAndShapelessInputsReadAsSilence)
{
    // An outport of no audio channels, an input of another channel count, a limit of four channels.
    EXPECT_TRUE(makeProcessor<ExponentialProcessor>({0}, {13})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<SineProcessor>({0}, {1})->processFunc.isEmpty());
    EXPECT_TRUE(makeProcessor<LimitRangeProcessor>({1, 2, 0}, {1})->processFunc.isEmpty());
    // No inport at all, where the converter needs one to read from.
    EXPECT_TRUE(makeProcessor<DomainConverterAtomProcessor>({}, {0})->processFunc.isEmpty());

    // A mono buffer where the layout said stereo: read as silence, e^0 = 1.
    auto exp = makeProcessor<ExponentialProcessor>({1}, {1});
    AudioSource mono(FRAMES);
    mono.frames([](uint32_t i) { return float(i); });
    exp->connectInport(0, &mono.port);
    EXPECT_EQ(once(*exp), 1.0f);
    // Frame 0 of the ramp is 0 and gives 1 even if it is read. Only the constant output shows that
    // the later frames, 1, 2, 3 and so on, were left out.
    EXPECT_TRUE(audioOut(*exp, 0)->isCompressed());
    // Unconnected, the same.
    auto unconnected = makeProcessor<ExponentialProcessor>({1}, {1});
    EXPECT_EQ(once(*unconnected), 1.0f);
}

} // namespace
} // namespace tmo::common_atoms
