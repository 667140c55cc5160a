// Worked cases of the modulation transfer functions: each row runs one form on one-frame buffers (or the
// eight-frame examples) and pins the result, including the rows whose rounding differs between the loop
// and the one-frame path of compressed operands.

#include "BufferTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace engine::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Tf { linear, absLinear, invAbsLinear, cubic, invCubic, rectifyPos, rectifyNeg };

const char* nameOf(Tf tf) {
    static const char* names[] = {"linear", "abs_linear", "inv_abs_linear", "cubic", "inv_cubic", "rectify_pos",
                                  "rectify_neg"};
    return names[int(tf)];
}

// The four forms of each transfer function, for table rows.
void inPlace(Tf tf, AudioBuffer& d, const AudioBuffer& s, float a, uint n) {
    switch (tf) {
    case Tf::linear: d.modulateLinear(s, a, n); break;
    case Tf::absLinear: d.modulateAbsLinear(s, a, n); break;
    case Tf::invAbsLinear: d.modulateInvAbsLinear(s, a, n); break;
    case Tf::cubic: d.modulateCubic(s, a, n); break;
    case Tf::invCubic: d.modulateInvCubic(s, a, n); break;
    case Tf::rectifyPos: d.modulateRectifyPos(s, a, n); break;
    case Tf::rectifyNeg: d.modulateRectifyNeg(s, a, n); break;
    }
}
void inPlaceScaled(Tf tf, AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& k, uint n) {
    switch (tf) {
    case Tf::linear: d.modulateLinearScaled(s, a, k, n); break;
    case Tf::absLinear: d.modulateAbsLinearScaled(s, a, k, n); break;
    case Tf::invAbsLinear: d.modulateInvAbsLinearScaled(s, a, k, n); break;
    case Tf::cubic: d.modulateCubicScaled(s, a, k, n); break;
    case Tf::invCubic: d.modulateInvCubicScaled(s, a, k, n); break;
    case Tf::rectifyPos: d.modulateRectifyPosScaled(s, a, k, n); break;
    case Tf::rectifyNeg: d.modulateRectifyNegScaled(s, a, k, n); break;
    }
}
void fromBase(Tf tf, AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& b, uint n) {
    switch (tf) {
    case Tf::linear: d.modulateLinearTo(s, a, b, n); break;
    case Tf::absLinear: d.modulateAbsLinearTo(s, a, b, n); break;
    case Tf::invAbsLinear: d.modulateInvAbsLinearTo(s, a, b, n); break;
    case Tf::cubic: d.modulateCubicTo(s, a, b, n); break;
    case Tf::invCubic: d.modulateInvCubicTo(s, a, b, n); break;
    case Tf::rectifyPos: d.modulateRectifyPosTo(s, a, b, n); break;
    case Tf::rectifyNeg: d.modulateRectifyNegTo(s, a, b, n); break;
    }
}
void fromBaseScaled(Tf tf, AudioBuffer& d, const AudioBuffer& s, float a, const AudioBuffer& b,
                    const AudioBuffer& k, uint n) {
    switch (tf) {
    case Tf::linear: d.modulateLinearScaledTo(s, a, b, k, n); break;
    case Tf::absLinear: d.modulateAbsLinearScaledTo(s, a, b, k, n); break;
    case Tf::invAbsLinear: d.modulateInvAbsLinearScaledTo(s, a, b, k, n); break;
    case Tf::cubic: d.modulateCubicScaledTo(s, a, b, k, n); break;
    case Tf::invCubic: d.modulateInvCubicScaledTo(s, a, b, k, n); break;
    case Tf::rectifyPos: d.modulateRectifyPosScaledTo(s, a, b, k, n); break;
    case Tf::rectifyNeg: d.modulateRectifyNegScaledTo(s, a, b, k, n); break;
    }
}

class Modulation : public ::testing::Test {
protected:
    ScopedEngineFpMode fpMode_;
};

TEST_F(Modulation, EightFrameExamplesInPlace) {
    struct Row {
        Tf tf;
        float dest, amount;
        std::vector<float> source, expected;
    } rows[] = {
        {Tf::absLinear, 1.0f, 0.5f, {-2, 3, -0.0f, 0.5f, -1, 0, 4, -8}, {2, 2.5f, 1, 1.25f, 1.5f, 1, 3, 5}},
        {Tf::invAbsLinear, 0.0f, 2.0f, {-1, 0, 0.25f, -0.5f, 2, 1, -0.0f, 0.75f}, {0, 2, 1.5f, 1, -2, 0, 2, 0.5f}},
        {Tf::rectifyPos, 1.0f, 0.5f, {-2, 3, -0.0f, 0.5f, -1, 0, 4, -8}, {1, 2.5f, 1, 1.25f, 1, 1, 3, 1}},
        {Tf::rectifyNeg, 1.0f, 0.5f, {-2, 3, -0.0f, 0.5f, -1, 0, 4, -8}, {2, 1, 1, 1, 1.5f, 1, 1, 5}},
        {Tf::cubic, 0.0f, 1.0f, {-0.5f, 2, 0, 0, 0, 0, 0, 0}, {-0.125f, 8, 0, 0, 0, 0, 0, 0}},
        {Tf::invCubic, 1.0f, 1.0f, {-8, 27, 0, -0.0f, 1, -1, 8, 64}, {-1, 4, 1, 1, 2, 0, 3, 5}},
    };
    for (const Row& r : rows) {
        auto d = expanded(1, {}, 8, r.dest);
        auto s = expanded(1, {}, 8);
        std::copy(r.source.begin(), r.source.end(), s->samples());
        inPlace(r.tf, *d, *s, r.amount, 8);
        EXPECT_EQ(r.expected, firstSamples(*d, 8)) << nameOf(r.tf);
        EXPECT_EQ(1u, d->layout);
    }
}

// One value per operand, every operand mono; `compressedOperands` runs the same row on the one-frame path.
struct Single {
    const char* what;
    Tf tf;
    int form; // 1 in place, 2 in place scaled, 3 from base scaled, 4 from base
    float t, s, a, k, b, expected;
};

float runSingle(const Single& r, bool compressedOperands) {
    auto make = [&](float v) { return compressedOperands ? compressed(1, {v}) : expanded(1, {v}, 8); };
    auto d = make(r.t);
    auto s = make(r.s), k = make(r.k), b = make(r.b);
    switch (r.form) {
    case 1: inPlace(r.tf, *d, *s, r.a, 1); break;
    case 2: inPlaceScaled(r.tf, *d, *s, r.a, *k, 1); break;
    case 3: fromBaseScaled(r.tf, *d, *s, r.a, *b, *k, 1); break;
    default: fromBase(r.tf, *d, *s, r.a, *b, 1); break;
    }
    EXPECT_EQ(compressedOperands ? 0u : 1u, d->layout) << r.what;
    return d->samples()[0];
}

TEST_F(Modulation, SingleValueExamples) {
    const Single rows[] = {
        {"abs form 4, +1.5", Tf::absLinear, 4, 0, 1.5f, 2, 0, 0.25f, 3.25f},
        {"abs form 4, -1.5", Tf::absLinear, 4, 0, -1.5f, 2, 0, 0.25f, 3.25f},
        {"abs form 4, -0", Tf::absLinear, 4, 0, -0.0f, 2, 0, 0.25f, 0.25f},
        {"abs form 3", Tf::absLinear, 3, 0, -2, 0.5f, 3, 1, 4},
        {"abs form 2, negative scale", Tf::absLinear, 2, 0, -0.5f, 4, -1, 0, -2},
        {"inv abs form 4, 0", Tf::invAbsLinear, 4, 0, 0, 1, 0, 0, 1},
        {"inv abs form 4, -0", Tf::invAbsLinear, 4, 0, -0.0f, 1, 0, 0, 1},
        {"inv abs form 4, +1", Tf::invAbsLinear, 4, 0, 1, 1, 0, 0, 0},
        {"inv abs form 4, -3", Tf::invAbsLinear, 4, 0, -3, 1, 0, 0, -2},
        {"inv abs form 4, 1.5 not limited", Tf::invAbsLinear, 4, 0, 1.5f, 1, 0, 2, 1.5f},
        {"inv abs form 3", Tf::invAbsLinear, 3, 0, -0.5f, 2, 0.5f, 1, 1.5f},
        {"inv abs form 2", Tf::invAbsLinear, 2, 1, 0.5f, -2, 1, 0, 0},
        {"rectify pos form 4, 1.5", Tf::rectifyPos, 4, 0, 1.5f, 2, 0, 0.25f, 3.25f},
        {"rectify pos form 4, -1.5", Tf::rectifyPos, 4, 0, -1.5f, 2, 0, 0.25f, 0.25f},
        {"rectify pos form 3, 2", Tf::rectifyPos, 3, 0, 2, 0.5f, 3, 1, 4},
        {"rectify pos form 3, -2", Tf::rectifyPos, 3, 0, -2, 0.5f, 3, 1, 1},
        {"rectify pos form 2", Tf::rectifyPos, 2, 0, 0.5f, 4, -1, 0, -2},
        {"rectify neg form 4, -1.5", Tf::rectifyNeg, 4, 0, -1.5f, 2, 0, 0.25f, 3.25f},
        {"rectify neg form 4, 1.5", Tf::rectifyNeg, 4, 0, 1.5f, 2, 0, 0.25f, 0.25f},
        {"rectify neg form 4, -0.25 amount 4", Tf::rectifyNeg, 4, 0, -0.25f, 4, 0, 0, 1},
        {"rectify neg form 4, 0.25 amount 4", Tf::rectifyNeg, 4, 0, 0.25f, 4, 0, 0, 0},
        {"rectify neg form 3", Tf::rectifyNeg, 3, 0, -2, 0.5f, 3, 1, 4},
        {"rectify neg form 1, negative amount", Tf::rectifyNeg, 1, 1, -0.5f, -1, 0, 0, 0.5f},
        {"inv cubic form 4, -8", Tf::invCubic, 4, 0, -8, 1, 0, 5, 3},
        {"cubic form 1, -0.5", Tf::cubic, 1, 1, -0.5f, 1, 0, 0, 0.875f},
        {"cubic form 4, 2 amount 0.5", Tf::cubic, 4, 0, 2, 0.5f, 0, 1, 5},
        {"linear form 3", Tf::linear, 3, 0, 0.5f, 2, 3, 1, 4},
    };
    for (const Single& r : rows) {
        EXPECT_EQ(r.expected, runSingle(r, false)) << r.what << " (loop)";
        EXPECT_EQ(r.expected, runSingle(r, true)) << r.what << " (compressed)";
    }
}

TEST_F(Modulation, CompressedMonoSourceOverStereoBase) {
    struct Row {
        Tf tf;
        float s;
        float left, right;
    } rows[] = {
        {Tf::linear, 0.5f, 1.5f, 1.25f},    {Tf::absLinear, -0.5f, 1.5f, 1.25f}, {Tf::invAbsLinear, 0.25f, 2, 1.75f},
        {Tf::rectifyPos, 0.5f, 1.5f, 1.25f}, {Tf::rectifyNeg, -1, 1.5f, 1.25f},
    };
    for (const Row& r : rows) {
        auto d = expanded(2, {}, 8, 9.0f);
        const float amount = r.tf == Tf::rectifyNeg ? 1.0f : 2.0f;
        fromBase(r.tf, *d, *compressed(1, {r.s}), amount, *compressed(2, {0.5f, 0.25f}), 0);
        EXPECT_EQ(0u, d->layout) << nameOf(r.tf);
        for (int i = 0; i < 8; i += 2) {
            EXPECT_EQ(r.left, d->samples()[i]) << nameOf(r.tf);
            EXPECT_EQ(r.right, d->samples()[i + 1]) << nameOf(r.tf);
        }
    }
}

// Rows whose rounding is fixed per path: the operands are chosen so that one rounding more or less shows
// (s and k one part in 4096 above 1, the base cancelling the leading bits).
TEST_F(Modulation, RoundingPinnedPerPath) {
    const float s = 1.0f + 1.0f / 4096.0f, k = 1.0f + 1.0f / 2048.0f, a = 3.0f;
    const float b = -3.0f * (1.0f + 3.0f / 4096.0f);
    auto fma = [](float x, float y, float z) { return simdFused() ? std::fma(x, y, z) : x * y + z; };
    struct Row {
        const char* what;
        Tf tf;
        unsigned baseChannels;
        bool allCompressed;
        float expected;
    } rows[] = {
        // abs_linear form 3 (1, N, 1): the loop is fma(r, a k, b), the one-frame path ((r k) a) + b unfused.
        {"abs (1,2,1) loop", Tf::absLinear, 2, false, fma(s, a * k, b)},
        {"abs (1,2,1) compressed", Tf::absLinear, 2, true, (s * k) * a + b},
        {"abs (1,8,1) compressed", Tf::absLinear, 8, true, (a * k) * s + b},
        // rectify_pos form 3 (1, 8, 1): fma(r, a k, b) in the loop, ((r a) k) + b in the one-frame path.
        {"rectify pos (1,8,1) loop", Tf::rectifyPos, 8, false, fma(s, a * k, b)},
        {"rectify pos (1,8,1) compressed", Tf::rectifyPos, 8, true, (s * a) * k + b},
        // rectify_neg with (base, scale) = (N, 1): ((a k) r) + b on the one-frame path.
        {"rectify neg (1,4,1) compressed", Tf::rectifyNeg, 4, true, (a * k) * 0.0f + b},
        // inv_cubic (1, N, 1): ((a k) r) + b on the one-frame path, fma(a k, r, b) in the loop.
        {"inv cubic (1,2,1) loop", Tf::invCubic, 2, false, fma(a * k, std::cbrt(s), b)},
        {"inv cubic (1,2,1) compressed", Tf::invCubic, 2, true, (a * k) * std::cbrt(s) + b},
        // cubic (1, 4, 1): fma(a, (x x)(x k), b) in the loop, ((c k) a) + b in the one-frame path.
        {"cubic (1,4,1) loop", Tf::cubic, 4, false, fma(a, (s * s) * (s * k), b)},
        {"cubic (1,4,1) compressed", Tf::cubic, 4, true, (((s * s) * s) * k) * a + b},
    };
    for (const Row& r : rows) {
        const unsigned n = r.baseChannels;
        auto d = makeBuffer(n, 8);
        auto src = r.allCompressed ? compressed(1, {s}) : expanded(1, {s}, 8);
        auto base = compressed(n, {b, b, b, b, b, b, b, b});
        auto scale = compressed(1, {k});
        fromBaseScaled(r.tf, *d, *src, a, *base, *scale, 1);
        EXPECT_EQ(r.expected, d->samples()[0]) << r.what;
        EXPECT_EQ(r.allCompressed ? 0u : n, d->layout) << r.what;
    }
    // inv_abs_linear form 4 with a mono source: d + b, d = a - a|s| in one fused step, on the one-frame path;
    // fma(a, 1 - |s|, b) in the loop.
    const float invS = 0.3f, invB = -2.1f;
    auto loop = makeBuffer(1, 8), shortcut = makeBuffer(1, 8);
    loop->modulateInvAbsLinearTo(*expanded(1, {invS}, 8), a, *expanded(1, {invB}, 8), 1);
    shortcut->modulateInvAbsLinearTo(*compressed(1, {invS}), a, *compressed(1, {invB}), 1);
    EXPECT_EQ(fma(a, 1.0f - invS, invB), loop->samples()[0]);
    EXPECT_EQ(fma(-a, invS, a) + invB, shortcut->samples()[0]);
}

TEST_F(Modulation, NaNSourcePerTransferFunction) {
    // abs and inv_abs pass NaN on every path; rectify_pos passes it where its passing rectifier runs and
    // drops it where the clearing one runs; rectify_neg passes it on every path.
    struct Row {
        const char* what;
        std::function<void(AudioBuffer&)> run;
        bool nan;
    } rows[] = {
        {"abs form 1 loop", [](AudioBuffer& d) { d.modulateAbsLinear(*expanded(2, {kNaN, kNaN}, 8), 1, 1); }, true},
        {"abs form 1 compressed", [](AudioBuffer& d) { d.modulateAbsLinear(*compressed(2, {kNaN, kNaN}), 1, 1); }, true},
        {"inv abs form 1 compressed",
         [](AudioBuffer& d) { d.modulateInvAbsLinear(*compressed(2, {kNaN, kNaN}), 1, 1); }, true},
        {"rectify pos form 1 stereo loop",
         [](AudioBuffer& d) { d.modulateRectifyPos(*expanded(2, {kNaN, kNaN}, 8), 1, 1); }, true},
        {"rectify pos form 1 stereo compressed",
         [](AudioBuffer& d) { d.modulateRectifyPos(*compressed(2, {kNaN, kNaN}), 1, 1); }, false},
        {"rectify neg form 1 stereo loop",
         [](AudioBuffer& d) { d.modulateRectifyNeg(*expanded(2, {kNaN, kNaN}, 8), 1, 1); }, true},
        {"rectify neg form 1 stereo compressed",
         [](AudioBuffer& d) { d.modulateRectifyNeg(*compressed(2, {kNaN, kNaN}), 1, 1); }, true},
        {"rectify neg form 4 mono source loop",
         [](AudioBuffer& d) { d.modulateRectifyNegTo(*expanded(1, {kNaN}, 8), 1, *expanded(2, {0.5f, 0.5f}, 8), 1); },
         true},
        {"rectify neg form 2 mono source, ordinary destination",
         [](AudioBuffer& d) { d.modulateRectifyNegScaled(*expanded(1, {kNaN}, 8), 1, *expanded(2, {1, 1}, 8), 1); },
         true},
    };
    for (const Row& r : rows) {
        auto d = compressed(2, {0.5f, 0.5f});
        if (std::string(r.what).find("loop") != std::string::npos ||
            std::string(r.what).find("ordinary") != std::string::npos)
            d->layout = 2;
        r.run(*d);
        EXPECT_EQ(r.nan, std::isnan(d->samples()[0])) << r.what << ": " << d->samples()[0];
        if (!r.nan) {
            EXPECT_EQ(0.5f, d->samples()[0]) << r.what;
        }
    }
    // rectify_pos with a mono source spread over a stereo base, in the loop: the clearing form, base kept.
    auto d = makeBuffer(2, 8);
    d->modulateRectifyPosTo(*expanded(1, {kNaN}, 8), 2.0f, *expanded(2, {0.25f, 0.75f}, 8), 1);
    EXPECT_EQ(0.25f, d->samples()[0]);
    EXPECT_EQ(0.75f, d->samples()[1]);
}

TEST_F(Modulation, CompressedStatesOfTheForms) {
    // In place on a compressed destination with an ordinary source: expanded, each frame from the stored one.
    auto d = compressed(1, {1.0f});
    d->modulateAbsLinear(*expanded(1, {-1, 2, -3}, 8), 0.5f, 3);
    EXPECT_EQ(1u, d->layout);
    EXPECT_EQ(std::vector<float>({1.5f, 2, 2.5f}), firstSamples(*d, 3));
    // Scaled in place with a compressed destination and source but an ordinary scale: expanded.
    auto e = compressed(1, {1.0f});
    e->modulateCubicScaled(*compressed(1, {2.0f}), 1.0f, *expanded(1, {1, 0.5f}, 8), 2);
    EXPECT_EQ(1u, e->layout);
    EXPECT_EQ(std::vector<float>({9, 5}), firstSamples(*e, 2));
    // From a base with frame count 0 and one ordinary operand: nothing written, layout = channels.
    auto z = compressed(2, {7, 7});
    z->modulateRectifyNegTo(*expanded(2, {-1, -1}, 8), 1.0f, *compressed(2, {0, 0}), 0);
    EXPECT_EQ(2u, z->layout);
    EXPECT_EQ(7.0f, z->samples()[0]);
    // Rejected combinations leave everything as it was.
    auto r = expanded(4, {1, 2, 3, 4}, 8);
    auto before = blockBytes(*r);
    r->modulateCubicTo(*expanded(2, {1, 1}, 8), 1.0f, *expanded(4, {1, 1, 1, 1}, 8), 1);
    r->modulateAbsLinearScaledTo(*expanded(2, {1, 1}, 8), 1.0f, *expanded(2, {1, 1}, 8), *expanded(4, {1}, 8), 1);
    r->modulateInvCubicScaled(*expanded(2, {1, 1}, 8), 1.0f, *expanded(4, {1}, 8), 1);
    EXPECT_EQ(before, blockBytes(*r));
}

} // namespace
} // namespace engine::test
