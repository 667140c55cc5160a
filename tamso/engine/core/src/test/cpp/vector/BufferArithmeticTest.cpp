// Worked cases of the scalar, buffer-with-buffer and linear modulation arithmetic: compressed states,
// vector grain, operand order of min and max, and the rounding the fused steps give.

#include "BufferTestSupport.h"

#include <cmath>
#include <limits>

namespace engine::test {
namespace {

// Runs buffer arithmetic on tiny inputs whose results can be worked out by hand, then compares the
// stored samples and the layout field. Layout 0 marks a compressed buffer, which holds one frame
// repeated across eight samples; the other values seen here are the channel count of an ordinary,
// expanded buffer. Calls whose names end in To take their sources as arguments and overwrite the
// buffer, while the rest use its current samples as an input. The tests share no buffers, so they
// do not depend on running order.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class BufferArithmetic : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so this mode object exists before the body
    // starts and is destroyed after it ends.
    ScopedEngineFpMode fpMode_;
};

TEST_F(BufferArithmetic, ScalarOperationsKeepCompressedState) {
    auto b = compressed(2, {0.5f, -0.25f});
    // The 37 frames do not expand the buffer: the stored stereo frame becomes (1, -0.5) and still
    // repeats through all eight samples.
    b->multiply(2.0f, 37);
    EXPECT_EQ(0u, b->layout);
    EXPECT_EQ(std::vector<float>({1, -0.5f, 1, -0.5f, 1, -0.5f, 1, -0.5f}), firstSamples(*b, 8));

    auto into = expanded(1, {}, 16, 9.0f);
    // With a scalar, the destination's own state decides the outcome: this expanded one stays
    // expanded although its source is compressed, and all 16 samples become 1 + 1 = 2.
    into->addTo(*compressed(1, {1.0f}), 1.0f, 16);
    EXPECT_EQ(1u, into->layout);
    EXPECT_EQ(std::vector<float>(16, 2.0f), firstSamples(*into, 16));
    auto stays = compressed(1, {0.0f});
    stays->addTo(*compressed(1, {1.0f}), 1.0f, 16);
    EXPECT_EQ(0u, stays->layout);
    EXPECT_EQ(2.0f, stays->samples()[7]);
}

TEST_F(BufferArithmetic, ScalarFormulasAndOrder) {
    auto s = expanded(1, {0.25f});
    auto d = expanded(1, {0.0f});
    d->subtractTo(1.0f, *s, 1);
    EXPECT_EQ(0.75f, d->samples()[0]);
    // Argument order is operand order: 1 - 0.25 = 0.75 above, 0.25 - 1 = -0.75 here. subtractFrom
    // is the in-place form of the first.
    d->subtractTo(*s, 1.0f, 1);
    EXPECT_EQ(-0.75f, d->samples()[0]);
    auto f = expanded(1, {0.25f});
    f->subtractFrom(1.0f, 1);
    EXPECT_EQ(0.75f, f->samples()[0]);
    auto c = expanded(1, {-5, 0.5f, 5});
    // The bounds are crossed on purpose, lower 1 and upper 0. The lower bound must be applied
    // last: max(min(x, 0), 1) is 1 for each input, whereas the opposite order would give 0.
    c->clamp(1.0f, 0.0f, 3);
    EXPECT_EQ(std::vector<float>({1, 1, 1}), firstSamples(*c, 3));
}

TEST_F(BufferArithmetic, ReciprocalEstimateAndExactCompressedMono) {
    auto zero = expanded(1, {0.0f, 3.0f});
    zero->reciprocal(2);
    // The expanded path gives NaN for 0, while the compressed mono path below gives infinity. Its
    // 1/3 is likewise only approximate, hence a tolerance of four epsilons relative to the result,
    // where the compressed one must match the division exactly.
    EXPECT_TRUE(std::isnan(zero->samples()[0]));
    const float r = zero->samples()[1];
    EXPECT_NEAR(1.0f / 3.0f, r, 4 * std::numeric_limits<float>::epsilon() / 3.0f);
    auto mono = compressed(1, {0.0f});
    mono->reciprocal(8);
    EXPECT_EQ(std::numeric_limits<float>::infinity(), mono->samples()[0]);
    auto third = compressed(1, {3.0f});
    third->reciprocal(8);
    EXPECT_EQ(1.0f / 3.0f, third->samples()[5]);
}

TEST_F(BufferArithmetic, VectorGrainWritesWholeVectors) {
    // 5 stereo frames: two 8-float vectors in both builds, the lanes past frame 5 computed as well; nothing
    // beyond. An expanded mono multiply of 4 frames writes samples 4-7 too.
    auto b = expanded(2, {}, 16, 1.0f);
    b->add(1.0f, 5);
    const std::size_t written = writtenFloats(2, 5);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(i < written ? 2.0f : 1.0f, b->samples()[i]) << i;
    auto m = expanded(1, {}, 16, 1.0f);
    m->multiply(3.0f, 3);
    // The number of samples written for 3 mono frames comes from the helper, so the test checks
    // both sides of that edge: the last one written is 3, the next is still 1.
    EXPECT_EQ(3.0f, m->samples()[writtenFloats(1, 3) - 1]);
    EXPECT_EQ(1.0f, m->samples()[writtenFloats(1, 3)]);
    EXPECT_EQ(8u, writtenFloats(1, 4));
    auto four = expanded(1, {}, 16, 1.0f);
    four->multiply(3.0f, 4);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(i < 8 ? 3.0f : 1.0f, four->samples()[i]) << i;
}

TEST_F(BufferArithmetic, BufferOperandCompressedStates) {
    auto d = expanded(1, {1, 2, 3}, 16);
    d->add(*compressed(1, {0.5f}), 3);
    EXPECT_EQ(1u, d->layout);
    EXPECT_EQ(std::vector<float>({1.5f, 2.5f, 3.5f}), firstSamples(*d, 3));

    auto c = compressed(1, {1.0f});
    // An ordinary operand expands a compressed destination: the stored 1 is added to each operand
    // sample, giving 2, 3, 4, 5, and layout changes from 0 to 1.
    c->add(*expanded(1, {1, 2, 3, 4}), 4);
    EXPECT_EQ(1u, c->layout);
    EXPECT_EQ(std::vector<float>({2, 3, 4, 5}), firstSamples(*c, 4));

    auto p = compressed(2, {2, 3});
    p->multiply(*compressed(2, {0.5f, 4}), 100);
    EXPECT_EQ(0u, p->layout);
    EXPECT_EQ(std::vector<float>({1, 12, 1, 12, 1, 12, 1, 12}), firstSamples(*p, 8));

    auto zero = compressed(1, {1.0f});
    zero->add(*expanded(1, {5}), 0);
    EXPECT_EQ(1u, zero->layout) << "frame count 0 with an ordinary operand marks the destination ordinary";
    EXPECT_EQ(1.0f, zero->samples()[0]);
    auto both = compressed(1, {1.0f});
    // When both sides are compressed the frame count is not consulted, so even 0 frames computes 1
    // + 2 = 3. The case above differs: its samples stay as they were and only the layout changes.
    both->add(*compressed(1, {2.0f}), 0);
    EXPECT_EQ(0u, both->layout);
    EXPECT_EQ(3.0f, both->samples()[0]);

    auto st = expanded(2, {1, 1, 2, 2}, 16);
    st->multiply(*compressed(2, {0.5f, 2}), 2);
    EXPECT_EQ(std::vector<float>({0.5f, 2, 1, 4}), firstSamples(*st, 4));
}

TEST_F(BufferArithmetic, MinMaxOperandOrderPerPath) {
    // Both paths can be read as a two-operand min or max that returns its second operand on NaN or
    // on equal zeros, as the x86 instructions do. The operand comes second on the ordinary path
    // and the destination on the compressed one, so swapping the order in either breaks a row.
    struct Row {
        const char* what;
        bool maxOp;
        float dest;
        bool operandCompressed;
        float operand;
        float expected;
    } rows[] = {
        {"min NaN dest, ordinary operand", false, kNaN, false, 0.5f, 0.5f},
        {"min NaN dest, compressed operand", false, kNaN, true, 0.5f, kNaN},
        {"max -0 dest, ordinary +0", true, -0.0f, false, 0.0f, 0.0f},
        {"max -0 dest, compressed +0", true, -0.0f, true, 0.0f, -0.0f},
    };
    for (const Row& r : rows) {
        auto d = expanded(1, {r.dest}, 8);
        auto o = r.operandCompressed ? compressed(1, {r.operand}) : expanded(1, {r.operand}, 8);
        if (r.maxOp)
            d->max(*o, 1);
        else
            d->min(*o, 1);
        // Plain equality would not do here, because NaN differs from itself and -0 equals +0.
        EXPECT_TRUE(sameFloat(r.expected, d->samples()[0])) << r.what << ": " << d->samples()[0];
    }
}

TEST_F(BufferArithmetic, TwoSourceWorkedCases) {
    auto d = makeBuffer(2, 16);
    // Each mono sample is spread over both channels: frame 0 is 1 + 10 and 1 + 20, frame 3 is 4 +
    // 10 and 4 + 20.
    d->addTo(*expanded(1, {1, 2, 3, 4}), *compressed(2, {10, 20}), 4);
    EXPECT_EQ(std::vector<float>({11, 21, 12, 22, 13, 23, 14, 24}), firstSamples(*d, 8));

    auto untouched = expanded(4, {1, 2, 3, 4}, 8);
    auto before = blockBytes(*untouched);
    // A stereo source paired with a four-channel one is not supported, and the call must leave the
    // destination block unchanged.
    untouched->addTo(*expanded(2, {1, 1}), *expanded(4, {1, 1, 1, 1}), 2);
    EXPECT_EQ(before, blockBytes(*untouched));

    auto m = expanded(1, {}, 16, 3.0f);
    // Two compressed sources turn even an expanded destination into a compressed one, unlike the
    // scalar addTo.
    m->maxTo(*compressed(1, {1}), *compressed(1, {2}), 16);
    EXPECT_EQ(0u, m->layout);
    EXPECT_EQ(2.0f, m->samples()[7]);

    auto am = expanded(1, {}, 16);
    // The scalar multiplies the sum, (0.25 + 0.5) * 2 = 1.5, not just one of the terms.
    am->addAndMultiplyTo(*compressed(1, {0.25f}), *compressed(1, {0.5f}), 2.0f, 16);
    EXPECT_EQ(0u, am->layout);
    EXPECT_EQ(1.5f, am->samples()[0]);

    auto eight = makeBuffer(8, 4);
    std::fill(eight->samples(), eight->samples() + 32, -1.0f);
    auto e = expanded(8, {}, 4, 2.0f);
    eight->multiplyEightByMonoTo(*e, *expanded(1, {1, 2, 3}, 4), 3);
    EXPECT_EQ(2.0f, eight->samples()[0]);
    EXPECT_EQ(6.0f, eight->samples()[23]);
    EXPECT_EQ(-1.0f, eight->samples()[24]) << "three frames, three vectors";
}

TEST_F(BufferArithmetic, MultiplyAccumulateIsFused) {
    // a * b + t with a = b = 1 + 2^-12 and t = -(1 + 2^-11): exact 2^-24, which two roundings lose.
    const float a = 1.0f + 1.0f / 4096.0f, t = -(1.0f + 1.0f / 2048.0f);
    auto d = expanded(2, {t, t, t, t}, 8);
    d->multiplyAccumulate<2, 1>(*expanded(2, {a, a, 0, 0}, 8), *expanded(1, {a, 5}, 8), 2);
    // The product is 1 + 2^-11 + 2^-24. Rounding it to float first drops the last term, so adding
    // t leaves 0; a fused step keeps it.
    const float expected = simdFused() ? 1.0f / 16777216.0f : 0.0f;
    EXPECT_EQ(expected, d->samples()[0]);
    EXPECT_EQ(expected, d->samples()[1]);
    EXPECT_EQ(t, d->samples()[2]);

    auto ramp = expanded(2, {}, 16, 1.0f);
    ramp->multiplyAccumulate<2, 1>(*expanded(2, {}, 16, 2.0f), *expanded(1, {0, 1, 2, 3, 4, 5, 6, 7}, 16), 5);
    EXPECT_EQ(std::vector<float>({1, 1, 3, 3, 5, 5, 7, 7, 9, 9}), firstSamples(*ramp, 10));
}

TEST_F(BufferArithmetic, LinearModulationWorkedCases) {
    auto d = compressed(2, {1, 2});
    // The operand is scaled and added to the stored frame (1, 2): frame 0 is 1 + 2 * 0.5 = 2 and 2
    // + 4 * 0.5 = 4, frame 2 comes to 0 in both channels.
    d->modulateLinear(*expanded(2, {2, 4, 6, 8, -2, -4}), 0.5f, 3);
    EXPECT_EQ(2u, d->layout);
    EXPECT_EQ(std::vector<float>({2, 4, 4, 6, 0, 0}), firstSamples(*d, 6));

    auto base = makeBuffer(2, 8);
    base->modulateLinearTo(*compressed(1, {0.5f}), 2.0f, *compressed(2, {1, 2}), 8);
    EXPECT_EQ(0u, base->layout);
    EXPECT_EQ(std::vector<float>({2, 3, 2, 3, 2, 3, 2, 3}), firstSamples(*base, 8));

    auto zero = expanded(2, {}, 8, 7.0f);
    zero->modulateLinearTo(*compressed(1, {1}), 1.0f, *expanded(2, {1, 1}), 0);
    EXPECT_EQ(2u, zero->layout);
    EXPECT_EQ(7.0f, zero->samples()[0]);

    auto eight = makeBuffer(8, 2);
    eight->modulateLinearTo(*expanded(8, {}, 2, 1.0f), 1.0f, *expanded(1, {10, 20}, 2), 2);
    EXPECT_EQ(11.0f, eight->samples()[7]);
    EXPECT_EQ(21.0f, eight->samples()[8]);

    auto rejected = expanded(8, {}, 2, 1.0f);
    auto before = blockBytes(*rejected);
    // A mono, stereo and eight-channel combination has no supported form, so nothing in the block
    // may change.
    rejected->modulateLinearTo(*expanded(1, {1}), 1.0f, *expanded(2, {1}), *expanded(8, {1}), 1);
    EXPECT_EQ(before, blockBytes(*rejected));
}

TEST_F(BufferArithmetic, LinearScaledGroupingDiffersBetweenPaths) {
    // Form 3 (1,2,1): all compressed rounds ((a s) k) + b three times; ordinary operands give one fused step
    // on the rounded s k. a = 3, s = k = 1 + 2^-12, b = -3(1 + 2^-11): exact 3 * 2^-24.
    const float s = 1.0f + 1.0f / 4096.0f, b = -3.0f * (1.0f + 1.0f / 2048.0f);
    auto viaShortcut = makeBuffer(2, 8);
    viaShortcut->modulateLinearScaledTo(*compressed(1, {s}), 3.0f, *compressed(2, {b, b}), *compressed(1, {s}), 1);
    auto viaVector = makeBuffer(2, 8);
    viaVector->modulateLinearScaledTo(*expanded(1, {s}), 3.0f, *compressed(2, {b, b}), *compressed(1, {s}), 1);
    // Rounded to nearest, (3 s) s lands one float step above 3(1 + 2^-11) and leaves 2^-22, while
    // s * s drops its 2^-24 and the vector grouping leaves 0. Regrouping either path therefore
    // shows up here.
    const float threeRoundings = (3.0f * s) * s + b;
    EXPECT_EQ(threeRoundings, viaShortcut->samples()[0]);
    EXPECT_EQ(simdFused() ? std::fma(3.0f, s * s, b) : 3.0f * (s * s) + b, viaVector->samples()[0]);
}

} // namespace
} // namespace engine::test
