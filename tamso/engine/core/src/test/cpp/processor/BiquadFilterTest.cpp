// The biquad coefficient processor feeding the IIR processor: designs through the filter against their
// transfer functions, event pacing and ramps, the identity and silence rules, pass-through.

#include "engine/IIRProcessor.h"
#include "engine/processor/BiquadCoeffProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"

#include "support/PortFixtures.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace engine::test {
namespace {

// Couples two processors through one event outport: the first turns type, frequency, gain and Q
// into coefficient events, and the second applies them to audio. The coefficient side has to run
// first in each block, because the filter reads the events from its buffer. The tests measure the
// audio, the events sent in between and the processors' own counters. The last group leaves the
// first processor out and feeds handwritten events to the filter, to pin down its ramps and its
// pass-through. Samples are indexed by frame × layout, which also works for compressed output,
// where layout is 0.
constexpr uint kBlock = 256;

// The biquad coefficient atom's mapping of its filter-type values.
class AtomBiquad : public BiquadCoeffProcessor {
public:
    // The base class is default-constructed, so the layout and argument reach it only through this
    // call.
    AtomBiquad(const PortLayout* layout, const ProcessorCreationArgument* argument) { configurePorts(layout, argument); }
    // The tests speak in the atom's numbers, which differ from the internal ones: 3 becomes 4 and
    // 7 becomes 3. Values outside 0 to 7 fall back to 0, and no value maps to internal type 5.
    int mapEventTypeToInternalType(int value) override {
        static const int table[8] = {0, 1, 2, 4, 6, 7, 8, 3};
        return value >= 0 && value < 8 ? table[value] : 0;
    }
};

// The filter's third inport, the on/off switch, stays unconnected here, and the filter still
// filters.
struct Chain {
    TestEngine engine{48000, kBlock};
    PortLayout coefficientLayout{nullptr, {25, 0, 0, 0}, {27}, getOversamplingOneX()};
    PortLayout filterLayout{nullptr, {0, 27, 26}, {0}, getOversamplingOneX()};
    AtomBiquad coefficients{&coefficientLayout, nullptr};
    IIRProcessor filter{&filterLayout, nullptr};
    EventSource type{25};
    AudioSource frequency{1, kBlock}, gain{1, kBlock}, q{1, kBlock}, input{1, kBlock};

    Chain() {
        coefficients.connectInport(0, type.port.get());
        coefficients.connectInport(1, frequency.port.get());
        coefficients.connectInport(2, gain.port.get());
        coefficients.connectInport(3, q.port.get());
        filter.connectInport(0, input.port.get());
        // The filter reads the outport of the coefficient processor directly, so events pass
        // without a copy in between.
        filter.connectInport(1, coefficients.getOutport(0));
        coefficients.setParent(nullptr);
        filter.setParent(nullptr);
    }
    void set(int atomType, float f, float g, float qv) {
        type.send({IntEvent{0, atomType}});
        frequency.constant(f);
        gain.constant(g);
        q.constant(qv);
    }
    // Includes a carried-over event from the previous block, so callers counting new sets must
    // skip that stamp.
    const EventBufferBase& sent() { return *static_cast<EventOutport*>(coefficients.getOutport(0))->getBuffer(); }
    // In the other order the filter would be a block behind the coefficients.
    void run() {
        coefficients.processFunc.call(engine.context());
        filter.processFunc.call(engine.context());
    }
    const AudioBuffer& out() { return *filter.output.getBuffer(); }
};

// Evaluates the transfer function at angle omega on the unit circle. The denominator starts with
// an implied 1, so a1 and a2 are the feedback terms with that sign convention; at omega 0 the
// result is (b0 + b1 + b2) / (1 + a1 + a2).
std::complex<double> transfer(const BiquadEvent& e, double omega) {
    const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
    return (e.b0 + e.b1 * z1 + e.b2 * z2) / (1.0 + e.a1 * z1 + e.a2 * z2);
}

TEST(BiquadFilterTest, EveryDesignThroughTheFilterMatchesItsTransferFunction) {
    struct Row {
        int atomType;
        float frequency, gain, q;
    } rows[] = {
        {0, 1000, 1, 0.7f},   {0, 9000, 1, 3},      {1, 200, 1, 0.7f},   {1, 5000, 1, 2},
        {2, 3000, 1, 1},      {2, 12000, 1, 5},     {7, 700, 1, 0.5f},   {7, 15000, 1, 2},
        {3, 2000, 2, 1},      {3, 8000, 0.3f, 4},   {4, 1000, 1, 1},     {4, 10000, 1, 8},
        {5, 300, 3, 0.7f},    {5, 4000, 0.5f, 1},   {6, 6000, 2.5f, 0.7f}, {6, 12000, 0.2f, 1.5f},
    };
    // The transform below covers just these 2,048 frames, so a row whose response rings longer
    // would miss the tolerance. Narrower filters need a longer run.
    constexpr int kLength = 8 * kBlock;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.atomType << " at " << row.frequency << " Hz");
        Chain chain;
        chain.set(row.atomType, row.frequency, row.gain, row.q);
        std::vector<double> impulse;
        for (int block = 0; block < kLength / int(kBlock); ++block) {
            std::vector<float> x(kBlock, 0.0f);
            if (block == 0)
                x[0] = 1.0f;
            chain.input.set(x);
            chain.run();
            if (block == 0) {
                ASSERT_EQ(chain.sent().count, 1);
                // The first set must apply without a ramp, or the impulse in frame 0 would pass
                // through coefficients still on the move.
                EXPECT_EQ(chain.sent().event<BiquadEvent>(0).rampLength, 0);
            }
            for (uint f = 0; f < kBlock; ++f)
                impulse.push_back(chain.out().samples()[f * chain.out().layout]);
        }
        // Read after the last block. The inputs were constant, so the buffer still holds the first
        // set, carried over.
        const BiquadEvent e = chain.sent().event<BiquadEvent>(0);
        for (double omega : {0.0, 0.1, 0.5, 1.0, 2.0, 3.0}) {
            std::complex<double> dft = 0;
            for (int t = 0; t < kLength; ++t)
                dft += impulse[t] * std::polar(1.0, -omega * t);
            const std::complex<double> h = transfer(e, omega);
            // Single-precision output samples: the match holds to float resolution.
            EXPECT_NEAR(std::abs(dft - h), 0.0, 2e-5 * std::max(1.0, std::abs(h))) << "omega " << omega;
        }
    }
}

TEST(BiquadFilterTest, LimitsAndUnityGainSendTheirSets) {
    // At 48 kHz the limit is 24,000 Hz, so 30,000 lies above it. The gain of 1 in the last three
    // rows leaves peak and shelves with nothing to do.
    struct Row {
        int atomType;
        float frequency, gain;
        BiquadCoefficients expected;
    } rows[] = {
        {0, 30000, 1, designBiquad::identity()},     // low-pass above Nyquist
        {1, 30000, 1, {0, 0, 0, 0, 0}},              // high-pass above Nyquist: silence
        {3, 1000, 1, designBiquad::identity()},      // peak at gain 1
        {5, 1000, 1, designBiquad::identity()},      // low shelf at gain 1
        {6, 1000, 1, designBiquad::identity()},      // high shelf at gain 1
    };
    for (const Row& row : rows) {
        Chain chain;
        chain.set(row.atomType, row.frequency, row.gain, 0.7f);
        chain.input.constant(0.5f);
        chain.run();
        ASSERT_EQ(chain.sent().count, 1);
        const BiquadEvent& e = chain.sent().event<BiquadEvent>(0);
        // The comparison is exact, so these sets must come out as the precise constants, not
        // merely close to them.
        EXPECT_EQ((BiquadCoefficients{e.a1, e.a2, e.b0, e.b1, e.b2}), row.expected) << row.atomType;
    }
}

TEST(BiquadFilterTest, ZeroHertzKeepsTheFilterFinite) {
    for (int atomType : {2, 4, 5, 6, 7}) {
        Chain chain;
        // The gain of 2 keeps the peak-free unity case out of the way, so that the shelves really
        // compute a design at 0 Hz.
        chain.set(atomType, 0.0f, 2.0f, 0.7f);
        chain.input.constant(0.5f);
        chain.run();
        // The second block runs on the filter state left by the first, so a bad value stored there
        // would show up.
        chain.run();
        for (uint f = 0; f < kBlock; ++f)
            ASSERT_TRUE(std::isfinite(chain.out().samples()[f * chain.out().layout])) << atomType;
    }
}

// A Q not above 0 (or not a number), or a gain not above 0 where the type uses one, sends no set: the filter keeps
// the last. So does a set whose poles leave the unit circle (Q −1 rings up to inf within 6,000 frames) or sit on
// it (Q +inf: no damping at all). A tiny positive Q is a narrow but stable filter and is sent.
TEST(BiquadFilterTest, NoSetOutsideTheDomainOrWithPolesOffTheUnitDiscReachesTheFilter) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The last two columns tell whether a set is expected for types that use the gain and for
    // those that do not.
    struct Row {
        float q, gain;
        bool sentToGainTypes, sentToOthers;
    } rows[] = {
        {-1.0f, 2.0f, false, false},  {-1e-9f, 2.0f, false, false}, {0.0f, 2.0f, false, false},
        {1e-9f, 2.0f, true, true},    {nan, 2.0f, false, false},     {inf, 2.0f, false, false},
        {-inf, 2.0f, false, false},   {0.7f, 0.0f, false, true},     {0.7f, -1.0f, false, true},
    };
    constexpr int kBlocks = 32; // 8,192 frames
    for (int atomType = 0; atomType < 8; ++atomType) {
        const bool usesGain = atomType == 3 || atomType == 5 || atomType == 6;
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "type " << atomType << ", Q " << row.q << ", gain " << row.gain);
            Chain chain;
            // A valid set comes first, so that a rejected one has something to leave in force.
            chain.set(atomType, 1000, 2, 0.7f);
            std::vector<float> x(kBlock);
            int sent = 0;
            bool finite = true;
            // Runs 33 blocks: block 0 with the valid set and 32 with the row's values.
            for (int block = 0; block <= kBlocks; ++block) {
                if (block == 1) {
                    chain.q.constant(row.q);
                    chain.gain.constant(row.gain);
                }
                // The phase counts frames over all blocks, which keeps the sine continuous across
                // block borders.
                for (uint f = 0; f < kBlock; ++f)
                    x[f] = float(std::sin(0.05 * double(block * int(kBlock) + int(f))));
                chain.input.set(x);
                chain.run();
                for (uint i = 0; i < chain.sent().count; ++i)
                    if (block > 0 && chain.sent().timeAt(i) != kCarriedOver)
                        ++sent;
                for (uint f = 0; f < kBlock; ++f)
                    finite = finite && std::isfinite(chain.out().samples()[f * chain.out().layout]);
            }
            // The changed inputs send one set and no more, as they then stay constant. For types
            // without a gain the rows with Q 0.7 change nothing but the gain, and a set is
            // expected all the same: a changed input triggers a send even if the design ignores
            // it.
            EXPECT_EQ(sent, (usesGain ? row.sentToGainTypes : row.sentToOthers) ? 1 : 0);
            EXPECT_TRUE(finite);
        }
    }
}

TEST(BiquadFilterTest, ChangingFrequencySendsAtMostOneEventPerInterval) {
    Chain chain;
    chain.set(0, 1000, 1, 0.7f);
    chain.input.constant(0.0f);
    std::vector<int> times, ramps;
    for (int block = 0; block < 8; ++block) {
        std::vector<float> sweep(kBlock);
        // Rises by 1 Hz per frame, so the frequency differs at each point where the processor may
        // look.
        for (uint f = 0; f < kBlock; ++f)
            sweep[f] = 1000.0f + float(block * kBlock + f);
        chain.frequency.set(sweep);
        chain.run();
        const EventBufferBase& sent = chain.sent();
        for (uint i = 0; i < sent.count; ++i) {
            const BiquadEvent& e = sent.event<BiquadEvent>(i);
            if (e.time == kCarriedOver)
                continue;
            // Converted from 1/256 frames to an absolute frame, so that distances hold across
            // block borders.
            times.push_back(block * int(kBlock) + (e.time >> 8));
            ramps.push_back(e.rampLength);
        }
    }
    ASSERT_GE(times.size(), 3u);
    // The first set has nothing to ramp from and applies at once.
    EXPECT_EQ(ramps[0], 0);
    for (std::size_t i = 1; i < times.size(); ++i) {
        // A ramp lasts as long as the shortest distance between events, so each one can finish
        // before the next begins.
        EXPECT_GE(times[i] - times[i - 1], 512);
        EXPECT_EQ(ramps[i], 512);
    }
}

TEST(BiquadFilterTest, UnchangedConstantInputsSendNothing) {
    Chain chain;
    chain.set(0, 1000, 1, 0.7f);
    chain.input.constant(0.0f);
    chain.run();
    chain.run();
    const EventBufferBase& sent = chain.sent();
    ASSERT_EQ(sent.count, 1);
    // The second block holds only the set of the first, restamped.
    EXPECT_EQ(sent.timeAt(0), kCarriedOver);
    // No waiting time is left running, so a later change need not wait for an old interval to
    // pass.
    EXPECT_EQ(chain.coefficients.countdown, 0u);
}

// The IIR processor on its own, fed coefficient events directly.
struct Filter {
    TestEngine engine{48000, kBlock};
    PortLayout layout;
    IIRProcessor filter;
    EventSource coefficients{27}, enable{26};
    AudioSource input;
    explicit Filter(uint channels)
        : layout{nullptr, {PortType(channels == 1 ? 0 : 1), 27, 26}, {PortType(channels == 1 ? 0 : 1)},
                 getOversamplingOneX()},
          filter(&layout, nullptr), input(channels, kBlock) {
        filter.connectInport(0, input.port.get());
        filter.connectInport(1, coefficients.port.get());
        filter.connectInport(2, enable.port.get());
        filter.setParent(nullptr);
    }
    void run() { filter.processFunc.call(engine.context()); }
    const AudioBuffer& out() { return *filter.output.getBuffer(); }
};

TEST(IIRProcessorTest, SilentBeforeTheFirstEventThenIdentityPassesCompressedBuffers) {
    Filter f(2);
    f.input.constant(0.5f);
    f.run();
    EXPECT_EQ(f.out().layout, 2u);
    // Right channel of frame 100. Before any set has arrived the output is zeros written out in
    // full, not compressed silence.
    EXPECT_EQ(f.out().samples()[2 * 100 + 1], 0.0f);
    // After time and ramp length the fields are a1, a2, b0, b1, b2, so the lone 1 is b0: the
    // identity.
    f.coefficients.send({BiquadEvent{0, 0, 0, 0, 1, 0, 0}});
    f.run();
    EXPECT_EQ(f.out().layout, 0u);
    EXPECT_EQ(f.out().samples()[1], 0.5f);
    // One event at the block-start stamp is no news.
    f.coefficients.send({BiquadEvent{kCarriedOver, 0, 0.5, 0, 0.5, 0, 0}});
    f.run();
    EXPECT_EQ(f.out().layout, 0u);
}

TEST(IIRProcessorTest, RampOfFiveHundredTwelveFramesArrivesAcrossBlocks) {
    Filter f(1);
    f.input.constant(1.0f);
    f.coefficients.send({BiquadEvent{0, 0, 0, 0, 1, 0, 0}});
    f.run();
    // Several events: the last one counts, from the block start.
    f.coefficients.send({BiquadEvent{0, 0, 0.9, 0, 0, 0, 0}, BiquadEvent{256, 512, -0.5, 0.25, 0.5, 0.2, 0.1}});
    f.run();
    // One block covers 256 of the 512 frames, so each coefficient is halfway: a1 from 0 to -0.5
    // gives -0.25, b0 from 1 to 0.5 gives 0.75.
    EXPECT_EQ(f.filter.rampRemaining, 256);
    EXPECT_NEAR(f.filter.coefficients[0], -0.25, 1e-12);
    EXPECT_NEAR(f.filter.coefficients[2], 0.75, 1e-12);
    // Leaves the next block without events, so it can only finish the ramp already under way.
    f.coefficients.events().clear();
    f.run();
    EXPECT_EQ(f.filter.rampRemaining, 0);
    const double expected[5] = {-0.5, 0.25, 0.5, 0.2, 0.1};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(f.filter.coefficients[k], expected[k], 1e-12) << k;
}

TEST(IIRProcessorTest, SwitchedOffDuringARampPassesThroughAndStillArrives) {
    Filter f(1);
    f.input.constant(0.25f);
    f.coefficients.send({BiquadEvent{0, 0, 0, 0, 1, 0, 0}});
    f.run();
    // The ramp and the switch-off arrive in the same block, so the filter is bypassed from the
    // ramp's first frame.
    f.coefficients.send({BiquadEvent{0, 512, 0.1, 0.2, 0.3, 0.4, 0.5}});
    f.enable.send({BoolEvent{0, false}});
    f.run();
    EXPECT_EQ(f.out().layout, 0u); // pass-through keeps the compressed input
    EXPECT_EQ(f.out().samples()[0], 0.25f);
    f.coefficients.events().clear();
    // Two bypassed blocks span the 512 frames. Had the ramp stood still while switched off, only
    // 256 frames of it would have run by the time of the check below.
    f.run();
    f.enable.send({BoolEvent{0, true}});
    f.run();
    const double expected[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(f.filter.coefficients[k], expected[k], 1e-12) << k;
    // A constant input goes in compressed, but with real coefficients each frame has to be
    // computed, so the output is full again.
    EXPECT_EQ(f.out().layout, 1u);
}

} // namespace
} // namespace engine::test
