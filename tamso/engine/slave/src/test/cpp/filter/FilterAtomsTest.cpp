// The biquad, all-pass, moving-window, cut and multimode filter atoms: their
// processors on a test engine's context against plain models of the same
// recurrences, the sizes they take from their atoms, and what their setters
// tell the atoms' nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <random>
#include <vector>

#include "base/core/Assertions.h"
#include "engine/IIRProcessor.h"
#include "engine/dsp/BiquadDesign.h"
#include "engine/dsp/MultimodeFilterProcessor.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/AllpassFilterAtom.h"
#include "tmo/common_atoms/BiquadCoefficientAtom.h"
#include "tmo/common_atoms/BiquadFilterAtom.h"
#include "tmo/common_atoms/BiquadFilterType.h"
#include "tmo/common_atoms/LowCutAtom.h"
#include "tmo/common_atoms/MovingAverageFilterAtom.h"
#include "tmo/common_atoms/MovingMaximumFilterAtom.h"
#include "tmo/common_atoms/MultimodeFilterAtom.h"
#include "tmo/common_atoms/NestedAllpassFilterAtom.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/filter/FilterAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using test::AudioSource;
using test::EventSource;
using test::audioOut;
using test::makeProcessor;

// Signals are fed in blocks of this many frames. Delays and windows longer than 64, such as a
// window of 100 samples, only match their models if the processor carries its state from one run
// to the next.
constexpr std::uint32_t FRAMES = 64;
constexpr engine::PortType MONO = 0, STEREO = 1, QUAD = 2, INT_VALUES = 25, BIQUAD = 27;

// A model object of the engine's schema with its node, held for the test.
class FilterAtomsTest : public ::testing::Test {
protected:
    // The atom stays owned by held, so the returned pointer is good until the fixture goes. T must
    // fit the schema class called name: a failed dynamic_cast gives null, and the node step calls
    // through the pointer.
    template <class T>
    T* make(const char* name, bool withNode = true)
    {
        std::uint32_t nextId = 1;
        auto* c = test::engineModel().findClass(base::core::String(name));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<T*>(held.back().get());
        if (withNode) {
            EXPECT_NE(atom->template createNode<core::EngineObjectNode>(), nullptr);
        }
        // Drops whatever was recorded while the object and its node were made, so that messages()
        // counts just what follows the latest make.
        manager.records.clear();
        return atom;
    }
    // takeNode hands the node over, so it has to be deleted here. This runs before the fixture's
    // members are destroyed, while the node manager is still active.
    void TearDown() override
    {
        for (auto& h : held) {
            delete static_cast<core::EngineObject*>(h.get())->takeNode();
        }
    }
    // Processes one block by calling the process function directly. The tests first connect every
    // inport and then call updateProcessFunc; the function is called only after that.
    void run(engine::Processor& p) { p.processFunc.call(engine.context()); }

    // The order of these members matters, since they are destroyed in reverse: held lets go of its
    // objects first, then active goes before the manager it refers to, and the engine goes last.
    engine::test::TestEngine engine{48000, FRAMES};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
};

// ---- biquads ------------------------------------------------------------------

TEST_F(FilterAtomsTest, TheCoefficientAtomMapsItsTypesAndSendsNoRecordOfNonFiniteCoefficients)
{
    auto p = makeProcessor<BiquadCoefficientAtomProcessor>({INT_VALUES, MONO, MONO, MONO}, {BIQUAD});
    // The index is the atom's filter type, the value the number expected inside the engine. The
    // two orders differ: peak, type 3, becomes 4, type 7 becomes 3, and 5 is never produced.
    const int expected[8] = {0, 1, 2, 4, 6, 7, 8, 3};
    for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(p->mapEventTypeToInternalType(v), expected[v]) << v;
    }
    {
        // Types outside 0 to 7 fall back to 0. Assertions are off just for these two calls, and
        // exchange hands back the former setting so that it can be restored.
        const bool was = base::core::assertionsEnabled.exchange(false);
        EXPECT_EQ(p->mapEventTypeToInternalType(8), 0);
        EXPECT_EQ(p->mapEventTypeToInternalType(-1), 0);
        base::core::assertionsEnabled.store(was);
    }

    EventSource<engine::IntEvent> type(INT_VALUES);
    AudioSource frequency(FRAMES), gain(FRAMES), q(FRAMES);
    p->connectInport(0, &type.port);
    p->connectInport(1, &frequency.port);
    p->connectInport(2, &gain.port);
    p->connectInport(3, &q.port);
    p->updateProcessFunc();
    // Copies the records of the block just run into a vector, so that they can still be read after
    // the next run has used the port's buffer again.
    auto sent = [&]() {
        std::vector<engine::BiquadEvent> out;
        const engine::EventBufferBase* b = static_cast<engine::EventOutport*>(p->getOutport(0))->getBuffer();
        for (std::uint32_t i = 0; i < b->count; ++i) {
            out.push_back(b->event<engine::BiquadEvent>(i));
        }
        return out;
    };
    // Peak at 1 kHz, gain 4, Q 2: the first record at once, unramped.
    type.set({{0, 3}});
    frequency.constant(1000.0f);
    gain.constant(4.0f);
    q.constant(2.0f);
    run(*p);
    std::vector<engine::BiquadEvent> first = sent();
    ASSERT_EQ(first.size(), 1u);
    // The arguments are the angular frequency, about 0.1309 radians per sample here, then Q, then
    // gain. Q and gain stand the other way round from the inports, where gain is 2 and Q is 3.
    const engine::BiquadCoefficients design =
        engine::designBiquad::peaking(2.0 * std::numbers::pi * 1000.0 / 48000.0, 2.0, 4.0);
    EXPECT_EQ(first[0].rampLength, 0);
    // The comparison is exact, without a tolerance: the processor has to arrive at the very
    // numbers the design function gives for the same inputs.
    EXPECT_EQ(first[0].b0, design.b0);
    EXPECT_EQ(first[0].a2, design.a2);
    // Q 0, a gain of 0 and a NaN frequency give no record: the filter keeps
    // the last one. A sound value afterwards is sent again, ramped.
    struct Row {
        const char* what;
        float f, g, qv;
        bool record;
    };
    // The rows share one processor and depend on their order. The first three must leave the 1 kHz
    // record in force, and the last shows that sending resumes after the NaN.
    const Row rows[] = {
        {"Q 0", 1000.0f, 4.0f, 0.0f, false},
        {"gain 0", 1000.0f, 0.0f, 2.0f, false},
        {"NaN frequency", NAN, 4.0f, 2.0f, false},
        {"2 kHz", 2000.0f, 4.0f, 2.0f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        frequency.constant(row.f);
        gain.constant(row.g);
        q.constant(row.qv);
        std::vector<engine::BiquadEvent> all;
        // Twelve blocks are 768 frames, more than the ramp of 512, so a record repeated once the
        // ramp has ended would be counted too.
        for (int block = 0; block < 12; ++block) {
            run(*p);
            for (const engine::BiquadEvent& e : sent()) {
                // Records stamped with the smallest 32-bit time do not count as sent; every other
                // time does.
                if (e.time != std::int32_t(0x80000000)) {
                    all.push_back(e);
                }
            }
        }
        EXPECT_EQ(all.size(), row.record ? 1u : 0u);
        for (const engine::BiquadEvent& e : all) {
            EXPECT_EQ(e.rampLength, 512);
            EXPECT_TRUE(std::isfinite(e.a1) && std::isfinite(e.b0));
        }
    }
}

// ---- all-pass lines ---------------------------------------------------------------

// x − g·d into the line, g·v + d out: the Schroeder all-pass in double precision.
std::vector<double> allpassModel(const std::vector<float>& x, int delay, double g)
{
    // The line has an entry for every frame and never wraps, so the model needs no ring
    // arithmetic. Reads from before the first frame give 0.
    std::vector<double> line(x.size() + std::size_t(delay) + 1, 0.0), y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double d = n >= std::size_t(delay) ? line[n - std::size_t(delay)] : 0.0;
        // An impulse of 1 with a delay of 24 and g of 0.3: frame 0 stores 1 and gives 0.3. Frame
        // 24 reads d = 1, stores -0.3 and gives -0.09 + 1 = 0.91. Frame 48 reads -0.3, stores 0.09
        // and gives 0.027 - 0.3 = -0.273.
        const double v = x[n] - g * d;
        y[n] = g * v + d;
        line[n] = v;
    }
    return y;
}

// A fixed seed repeats the same signal on every run. The distribution's exact values may differ
// between standard libraries, which does no harm because results are compared with models fed the
// same signal, not with stored numbers.
std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) {
        v = u(random);
    }
    return x;
}

TEST_F(FilterAtomsTest, TheAllpassLinesAreSizedFromTheAtomAndFollowTheirRecurrencesInEveryChannel)
{
    auto* atom = make<AllpassFilterAtom>("tamso_common_atoms.allpass_filter_atom");
    EXPECT_EQ(atom->getMaxDelayTime(), 0.2);
    // 0.2 s at 48 kHz: 9,700 frames, a line of 16,384 and 8 guard entries.
    {
        auto p = makeProcessor<AllpassFilterAtomProcessor>({MONO, MONO, MONO}, {MONO}, atom);
        EXPECT_EQ(p->line.size, 16384u);
        EXPECT_EQ(p->line.allocated, 16392u);
    }
    // Has to come before the loop makes its processors, because each one sizes its line from the
    // atom when it is made.
    atom->setMaxDelayTime(0.01);
    const std::vector<float> x = noise(40 * FRAMES, 1);
    struct Row {
        float seconds, gain;
        engine::PortType out;
    };
    // 10 ms is 480 frames; a gain of 0 is a pure delay.
    for (const Row& row : {Row{0.01f, 0.5f, MONO}, Row{0.01f, 0.0f, MONO}, Row{0.002f, -0.7f, STEREO},
                           Row{0.0005f, 0.3f, QUAD}}) {
        SCOPED_TRACE(testing::Message() << row.seconds << " s, gain " << row.gain << ", out type " << row.out);
        auto p = makeProcessor<AllpassFilterAtomProcessor>({MONO, MONO, MONO}, {row.out}, atom);
        // 0.01 s at 48 kHz is 480 frames; the margin of 100 makes 580, and the next power of two
        // is 1,024.
        EXPECT_EQ(p->line.size, 1024u);
        AudioSource in(FRAMES), delay(FRAMES), gain(FRAMES);
        delay.constant(row.seconds);
        gain.constant(row.gain);
        p->connectInport(0, &in.port);
        p->connectInport(1, &delay.port);
        p->connectInport(2, &gain.port);
        p->updateProcessFunc();
        // The product is truncated, not rounded, and the model must use the same count as the
        // processor. The float 0.01f lies just under 0.01, giving about 479.99999 and so 479
        // frames; 0.002f lies just above its decimal value and gives 96.
        const int frames = int(double(row.seconds) * 48000.0);
        const std::vector<double> model = allpassModel(x, frames, row.gain);
        double error = 0.0;
        for (std::size_t block = 0; block < x.size() / FRAMES; ++block) {
            in.frames([&](std::uint32_t i) { return x[block * FRAMES + i]; });
            run(*p);
            const engine::AudioBuffer* out = audioOut(*p, 0);
            // The sample index below steps by the channel count, which holds only if the buffer's
            // layout equals it.
            ASSERT_EQ(out->layout, out->channels);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                for (std::uint32_t c = 0; c < out->channels; ++c) {
                    // The input is mono, so each output channel, whether one, two or four, is held
                    // against the same model.
                    error = std::max(error, std::abs(out->samples()[i * out->channels + c] -
                                                     model[block * FRAMES + i]));
                }
            }
        }
        EXPECT_LT(error, 1e-5);
        // Confirms that the processor truncated the delay to the same whole number of frames as
        // the model.
        EXPECT_EQ(p->lastDelay, frames);
        // Deactivation empties the line.
        p->deactivate();
        // The check runs to allocated rather than size, so the guard entries behind the ring must
        // be cleared as well.
        EXPECT_TRUE(std::all_of(p->line.ring.get(), p->line.ring.get() + p->line.allocated,
                                [](float v) { return v == 0.0f; }));
    }
}

TEST_F(FilterAtomsTest, TheNestedAllpassHoldsItsInnerAllpassInTheOuterDelay)
{
    auto* atom = make<NestedAllpassFilterAtom>("tamso_common_atoms.nested_allpass_filter_atom");
    atom->setMaxDelayTime(0.05);
    const std::vector<float> x = noise(30 * FRAMES, 2);
    struct Row {
        float d1, d2, g1, g2;
    };
    for (const Row& row : {Row{0.005f, 0.001f, 0.6f, -0.4f}, Row{0.004f, 0.0005f, 0.0f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << "g1 " << row.g1);
        auto p = makeProcessor<NestedAllpassFilterAtomProcessor>({MONO, MONO, MONO, MONO, MONO}, {STEREO}, atom);
        EXPECT_EQ(p->line.size, 4096u); // 0.05 s · 48 kHz + 100 = 2,500
        AudioSource in(FRAMES), d1(FRAMES), d2(FRAMES), g1(FRAMES), g2(FRAMES);
        d1.constant(row.d1);
        d2.constant(row.d2);
        g1.constant(row.g1);
        g2.constant(row.g2);
        // Listed in inport order: the signal, both delay times in seconds, then both gains. The
        // loop connects them by index.
        AudioSource* sources[5] = {&in, &d1, &d2, &g1, &g2};
        for (std::uint32_t i = 0; i < 5; ++i) {
            p->connectInport(i, &sources[i]->port);
        }
        p->updateProcessFunc();
        // Truncated as for the single all-pass: the first row gives 239 and 48 frames, as 0.005f
        // lies just under its decimal value, and the second gives 192 and 24.
        const std::size_t D1 = std::size_t(double(row.d1) * 48000.0), D2 = std::size_t(double(row.d2) * 48000.0);
        // outer is what enters the outer delay and inner what enters the inner one. Both keep
        // every frame, so a delayed value is a plain look back.
        std::vector<double> outer(x.size()), inner(x.size());
        double error = 0.0;
        for (std::size_t block = 0; block < x.size() / FRAMES; ++block) {
            in.frames([&](std::uint32_t i) { return x[block * FRAMES + i]; });
            run(*p);
            const engine::AudioBuffer* out = audioOut(*p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                const std::size_t n = block * FRAMES + i;
                const double c = n >= D1 ? outer[n - D1] : 0.0, d = n >= D2 ? inner[n - D2] : 0.0;
                // v is the outer all-pass's input to its delay and passes through the inner
                // all-pass first. In the second row an impulse of 1 gives y = 0 and u = 1 at frame
                // 0, so outer gets 0.5; at frame 24 d is 1, u is -0.5 and outer gets 0.75. The
                // output repeats these at frames 192 and 216.
                const double v = x[n] - row.g1 * c, y = row.g1 * v + c, u = v - row.g2 * d;
                outer[n] = row.g2 * u + d;
                inner[n] = u;
                error = std::max({error, std::abs(out->samples()[2 * i] - y), std::abs(out->samples()[2 * i + 1] - y)});
            }
        }
        EXPECT_LT(error, 1e-5);
        if (row.g1 == 0.0f) {
            // The outer line holds the inner all-pass alone, which the
            // output repeats D1 later.
            const std::vector<double> alone = allpassModel(x, int(D2), row.g2);
            // This checks the test's own model, not the processor: with g1 at 0, v is just x.
            // Frame 100 lies beyond four inner delays of 24, so the feedback has already gone
            // round several times.
            EXPECT_NEAR(outer[100], alone[100], 1e-9);
        }
    }
}

// ---- moving windows ----------------------------------------------------------------

TEST(MovingWindowsTest, TheWindowScalesWithTheProcessingRate)
{
    struct Row {
        std::int32_t length;
        std::uint32_t rate, n;
    };
    // The length is multiplied by whole steps, not by the exact ratio of the rates: by 1 below
    // 64,000, by 2 from there and by 4 from 128,000. The rows at 63,999 and 64,000 pin the first
    // edge.
    const Row rows[] = {{32, 44100, 32}, {32, 48000, 32}, {32, 96000, 64}, {32, 192000, 128}, {5, 48000, 5},
                        {32, 63999, 32}, {32, 64000, 64}, {32, 128000, 128}};
    for (const Row& row : rows) {
        EXPECT_EQ(movingWindowLength(row.length, row.rate), row.n) << row.length << " at " << row.rate;
    }
    // A processor without an atom takes 32 samples at its engine's rate.
    for (const Row& row : {Row{32, 44100, 32}, Row{32, 96000, 64}, Row{32, 192000, 128}}) {
        // The engine is passed to nothing below, yet it must exist before the processors are made,
        // as they take their rate from it. The windows are powers of two here, so the average's
        // history is as long as its window.
        engine::test::TestEngine e(row.rate, FRAMES);
        EXPECT_EQ(makeProcessor<MovingAverageFilterAtomProcessor>({MONO}, {MONO})->historyLength(), row.n);
        EXPECT_EQ(makeProcessor<MovingMaximumFilterAtomProcessor>({MONO}, {MONO})->windowLength(), row.n);
    }
}

// The mean of the last n inputs, the history primed with the first one.
std::vector<double> meanModel(const std::vector<float>& x, std::size_t n)
{
    // Filling the window with the first input makes the first mean equal to that input. With n = 5
    // and inputs 1 and 6, the sum starts at 5, the first output is 1 and the second is (5 - 1 + 6)
    // / 5 = 2. x must not be empty and n must not be 0.
    std::deque<double> window(n, x[0]);
    double sum = double(x[0]) * double(n);
    std::vector<double> y;
    for (float v : x) {
        sum += double(v) - window.front();
        window.pop_front();
        window.push_back(v);
        y.push_back(sum / double(n));
    }
    return y;
}

TEST_F(FilterAtomsTest, TheMovingAverageIsTheMeanOfItsWindowFromTheFirstFrameInBothPrecisions)
{
    auto* atom = make<MovingAverageFilterAtom>("tamso_common_atoms.moving_average_filter_atom");
    EXPECT_EQ(atom->getLengthInSamplesAt44khz(), 32);
    EXPECT_FALSE(atom->getInternalDoublePrecision());
    const std::vector<float> left = noise(20 * FRAMES, 3), right = noise(20 * FRAMES, 4);
    struct Row {
        std::int32_t length;
        bool doublePrecision;
        engine::PortType in, out;
        double tolerance;
    };
    // The tolerance follows the precision of the running sum: 2e-6 in single, 1e-7 in double.
    // Lengths 5 and 7 cover windows that are not powers of two.
    const Row rows[] = {{32, false, MONO, MONO, 2e-6}, {32, true, STEREO, STEREO, 1e-7},
                        {5, true, MONO, MONO, 1e-7},   {7, false, QUAD, QUAD, 2e-6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "length " << row.length << " double " << row.doublePrecision);
        atom->setLengthInSamplesAt44khz(row.length);
        atom->setInternalDoublePrecision(row.doublePrecision);
        auto p = makeProcessor<MovingAverageFilterAtomProcessor>({row.in}, {row.out}, atom);
        EXPECT_EQ(p->windowLength(), std::uint32_t(row.length));
        // The history is a power of two of at least 16 that holds the window: 5 and 7 both take
        // 16, and 32 takes 32.
        EXPECT_EQ(p->historyLength(), row.length == 5 ? 16u : std::max(16u, std::uint32_t(row.length == 7 ? 8 : 32)));
        AudioSource in(FRAMES, engine::port_type::audioChannels(row.in));
        p->connectInport(0, &in.port);
        p->updateProcessFunc();
        // Starting away from 0: the first window is right at once.
        std::vector<float> l = left, r = right;
        // With the history zeroed instead of primed, the first output for a window of 32 would be
        // a 32nd of the first input, far outside the tolerance.
        for (float& v : l) {
            v += 0.5f;
        }
        const std::vector<double> ml = meanModel(l, std::size_t(row.length)), mr = meanModel(r, std::size_t(row.length));
        double error = 0.0;
        for (std::size_t block = 0; block < l.size() / FRAMES; ++block) {
            // Channel 1 gets the right signal and every other channel the left. In the
            // four-channel row the right signal must therefore leave no trace in the output.
            in.frames([&](std::uint32_t i, std::uint32_t c) { return c == 1 ? r[block * FRAMES + i] : l[block * FRAMES + i]; });
            run(*p);
            const engine::AudioBuffer* out = audioOut(*p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                for (std::uint32_t c = 0; c < out->channels; ++c) {
                    // Stereo keeps its channels apart; wider layouts average the first.
                    const double expected = (c == 1 && row.in == STEREO ? mr : ml)[block * FRAMES + i];
                    error = std::max(error, std::abs(out->samples()[i * out->channels + c] - expected));
                }
            }
        }
        EXPECT_LT(error, row.tolerance);
    }
}

TEST_F(FilterAtomsTest, TheMovingMaximumIsTheMaximumOfItsWindowIncludingTheZeroedHistory)
{
    auto* atom = make<MovingMaximumFilterAtom>("tamso_common_atoms.moving_maximum_filter_atom");
    EXPECT_EQ(atom->getLengthInSamplesAt44khz(), 32);
    const std::vector<float> x = noise(30 * FRAMES, 5);
    // W of 3 covers the last 4 samples (the fixed reads wrap the history);
    // powers of two and 8 or more are exact.
    struct Row {
        std::int32_t length;
        std::size_t covered;
        float offset;
    };
    for (const Row& row : {Row{32, 32, 0.0f}, Row{8, 8, 0.0f}, Row{100, 100, 0.0f}, Row{3, 4, 0.0f},
                           Row{37, 37, -2.0f}}) {
        SCOPED_TRACE(testing::Message() << "length " << row.length);
        atom->setLengthInSamplesAt44khz(row.length);
        auto p = makeProcessor<MovingMaximumFilterAtomProcessor>({MONO}, {STEREO}, atom);
        AudioSource in(FRAMES);
        p->connectInport(0, &in.port);
        p->updateProcessFunc();
        std::vector<float> h(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The offset of -2 puts the whole signal between -3 and -1. Any zero still in the
            // window then wins the maximum, which noise around 0 would mostly hide.
            h[i] = x[i] + row.offset;
        }
        int mismatches = 0;
        for (std::size_t block = 0; block < x.size() / FRAMES; ++block) {
            in.frames([&](std::uint32_t i) { return h[block * FRAMES + i]; });
            run(*p);
            const engine::AudioBuffer* out = audioOut(*p, 0);
            for (std::uint32_t i = 0; i < FRAMES; ++i) {
                const std::size_t n = block * FRAMES + i;
                // While the window reaches back before the first frame, the zeroed history takes
                // part. For 37 samples that is frames 0 to 35; at frame 36 the window is full of
                // input, and the start value of -1e30 loses to any sample.
                float expected = n + 1 < row.covered ? 0.0f : -1e30f;
                for (std::size_t k = 0; k < row.covered && k <= n; ++k) {
                    expected = std::max(expected, h[n - k]);
                }
                // A maximum picks one of its inputs without arithmetic, so the comparison is
                // exact. A frame counts once, even if both channels differ.
                mismatches += out->samples()[2 * i] != expected || out->samples()[2 * i + 1] != expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// ---- cut and multimode filters --------------------------------------------------------

TEST_F(FilterAtomsTest, TheLowCutTellsItsPoleCountOnEveryCallAndStaysSilent)
{
    auto* atom = make<LowCutAtom>("tamso_common_atoms.low_cut_atom");
    EXPECT_EQ(atom->getPoleCount(), 1);
    // 3 comes twice on purpose: setting an unchanged count must still send one message.
    for (std::int32_t poles : {3, 3, 4}) {
        atom->setPoleCount(poles);
        ASSERT_EQ(manager.messages().size(), 1u);
        EXPECT_EQ(manager.messages()[0].kindOrMessageId, 0u);
        EXPECT_EQ(manager.messages()[0].arguments[0].integer, poles);
        manager.records.clear();
    }
    auto p = makeProcessor<LowCutAtomProcessor>({STEREO, MONO}, {STEREO}, atom);
    EXPECT_EQ(p->poleCount, 4);
    engine::Arguments* none = nullptr;
    // The pole count travels as message 0. Message 1 must leave it at the 4 taken from the atom,
    // and must cope with a null argument pointer.
    p->processMessage(1, none);
    EXPECT_EQ(p->poleCount, 4);
    AudioSource in(FRAMES, 2), cutoff(FRAMES);
    // The input is not 0, so the silence checked below comes from the processor and not from its
    // source.
    in.constant(0.5f);
    p->connectInport(0, &in.port);
    p->connectInport(1, &cutoff.port);
    p->updateProcessFunc();
    // Silence is not the same as having no process function: one must be set, and run calls it.
    ASSERT_FALSE(p->processFunc.isEmpty());
    run(*p);
    EXPECT_TRUE(audioOut(*p, 0)->isSilent(FRAMES));

    // The other filters' setters only store.
    auto* average = make<MovingAverageFilterAtom>("tamso_common_atoms.moving_average_filter_atom");
    average->setLengthInSamplesAt44khz(64);
    auto* coefficients = make<BiquadCoefficientAtom>("tamso_common_atoms.biquad_coefficient_atom");
    EXPECT_EQ(coefficients->getFilterType(), BiquadFilterType::peak);
    coefficients->setFilterType(BiquadFilterType::allpass);
    make<AllpassFilterAtom>("tamso_common_atoms.allpass_filter_atom")->setMaxDelayTime(0.5);
    EXPECT_TRUE(manager.messages().empty());
}

TEST_F(FilterAtomsTest, EveryFilterAtomMakesItsOwnProcessor)
{
    struct Row {
        const char* schemaClass;
        const char* processor;
    };
    // Most atoms here have a processor of this namespace, but the biquad and multimode filters use
    // the engine's own classes directly.
    const Row rows[] = {
        {"tamso_common_atoms.biquad_coefficient_atom", "tmo::common_atoms::BiquadCoefficientAtomProcessor"},
        {"tamso_common_atoms.biquad_filter_atom", "engine::IIRProcessor"},
        {"tamso_common_atoms.allpass_filter_atom", "tmo::common_atoms::AllpassFilterAtomProcessor"},
        {"tamso_common_atoms.nested_allpass_filter_atom", "tmo::common_atoms::NestedAllpassFilterAtomProcessor"},
        {"tamso_common_atoms.moving_average_filter_atom", "tmo::common_atoms::MovingAverageFilterAtomProcessor"},
        {"tamso_common_atoms.moving_maximum_filter_atom", "tmo::common_atoms::MovingMaximumFilterAtomProcessor"},
        {"tamso_common_atoms.low_cut_atom", "tmo::common_atoms::LowCutAtomProcessor"},
        {"tamso_common_atoms.multimode_filter_atom", "engine::MultimodeFilterProcessor"},
    };
    for (const Row& row : rows) {
        // No node: without ports the processors would have no channels.
        auto* atom = make<core::Atom>(row.schemaClass, false);
        // Stops before the null pointer would be used. With core::Atom as the type asked for, the
        // cast shows only that the class is an atom; the processor's name tells which one.
        ASSERT_NE(atom, nullptr) << row.schemaClass;
        EXPECT_STREQ(atom->getProcessorCreator()->getTypeName(), row.processor);
    }
}

} // namespace
} // namespace tmo::common_atoms
