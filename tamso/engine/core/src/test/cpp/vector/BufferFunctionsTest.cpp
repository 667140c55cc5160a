// Worked cases of the crossfade, the powers and roots and the transcendental functions.

#include "BufferTestSupport.h"
#include "support/FreshProgram.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace engine::test {
namespace {

// Checks the nonlinear buffer functions against exact values, the standard math library or a
// stated error bound, and checks what each call does to the layout. Compressed buffers, layout 0,
// take a path that computes their single stored frame even for frame count 0; ordinary ones are
// processed in whole vector steps, so samples past the requested frames can change as well.
// Unsupported channel counts, modes and exponents must leave the block as it was, which the tests
// prove by comparing its bytes before and after. The assertion case alters process-wide state and
// therefore runs in a program of its own.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

class BufferFunctions : public ::testing::Test {
protected:
    ScopedEngineFpMode fpMode_;
};

TEST_F(BufferFunctions, CrossfadeValues) {
    // The rows agree with (from + (t - from) * p) * (1 + p * (1 - p)), where p is the position. At
    // p = 0.5 the mean is lifted by 1.25, so 1 and 1 give 1.25, and 1 and 0 give 0.625. Position
    // is not clamped: at p = 2 the second factor is -1, which turns 1 into -1.
    struct Row {
        const char* what;
        float t, from, position, expected;
    } rows[] = {
        {"position 0 gives from", 0.3f, -0.7f, 0.0f, -0.7f},
        {"position 1 keeps this", 0.3f, -0.7f, 1.0f, 0.3f},
        {"middle lifted", 1.0f, 1.0f, 0.5f, 1.25f},
        {"middle, from silent", 1.0f, 0.0f, 0.5f, 0.625f},
        {"position 2 extrapolates", 1.0f, 1.0f, 2.0f, -1.0f},
        {"position 2, from silent", 1.0f, 0.0f, 2.0f, -2.0f},
    };
    // Every pairing, on the loop and on the one-frame path.
    const unsigned pairs[][2] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {2, 2}, {2, 1}, {4, 4}, {4, 1}, {8, 8}, {8, 1}};
    for (const Row& r : rows) {
        for (const auto& p : pairs) {
            for (bool allCompressed : {false, true}) {
                // The first number of a pair is the channel count of the from buffer, the second
                // that of the position. The destination takes the larger, and the mono side is
                // spread over its channels.
                const unsigned n = std::max(p[0], p[1]);
                auto fill = [&](unsigned c, float v) {
                    auto b = allCompressed ? compressed(c, {v, v, v, v, v, v, v, v}) : expanded(c, {}, 8, v);
                    return b;
                };
                auto d = fill(n, r.t);
                d->crossfadeFrom(*fill(p[0], r.from), *fill(p[1], r.position), 3);
                EXPECT_EQ(r.expected, d->samples()[0])
                    << r.what << " pair (" << p[0] << "," << p[1] << ")" << (allCompressed ? " compressed" : "");
                // The result stays compressed only because all three buffers are; otherwise the
                // layout is the destination's channel count.
                EXPECT_EQ(allCompressed ? 0u : n, d->layout);
            }
        }
    }
}

TEST_F(BufferFunctions, CrossfadeOperandsAndStates) {
    // A mono from buffer with a stereo position: the from sample enters both channels.
    auto d = expanded(2, {1, 1, 1, 1}, 8);
    // Positions are read per channel. Frame 1 has from 2 and destination 1: position 0 gives 2,
    // position 0.5 gives 1.5 * 1.25 = 1.875.
    d->crossfadeFrom(*expanded(1, {0, 2}, 8), *expanded(2, {0, 1, 0, 0.5f}, 8), 2);
    EXPECT_EQ(std::vector<float>({0, 1, 2, 1.875f}), firstSamples(*d, 4));
    // All compressed with frame count 0: the frame is computed, the result stays compressed.
    auto c = compressed(1, {1});
    c->crossfadeFrom(*compressed(1, {1}), *compressed(1, {0.5f}), 0);
    EXPECT_EQ(0u, c->layout);
    EXPECT_EQ(std::vector<float>(8, 1.25f), firstSamples(*c, 8));
    // A compressed destination with an ordinary position is expanded from its stored frame.
    auto e = compressed(1, {1});
    // The stored 1 is faded against a silent from at each position, so 0, 1 and 0.5 give 0, 1 and
    // 0.625.
    e->crossfade(*compressed(1, {0}), *expanded(1, {0, 1, 0.5f}, 8), 3);
    EXPECT_EQ(1u, e->layout);
    EXPECT_EQ(std::vector<float>({0, 1, 0.625f}), firstSamples(*e, 3));
    // (2, 4) has no kernel.
    auto r = expanded(4, {1, 2, 3, 4}, 8);
    auto before = blockBytes(*r);
    r->crossfadeFrom(*expanded(2, {1, 1}, 8), *expanded(4, {0.5f}, 8), 1);
    EXPECT_EQ(before, blockBytes(*r));
}

TEST_F(BufferFunctions, ReciprocalSquareRootPrecision) {
    // Relative error within 4e-7 on both paths, over the positive normal range.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> exponent(-125.0f, 127.0f), mantissa(1.0f, 2.0f);
    auto ordinary = makeBuffer(1, 1024);
    for (int i = 0; i < 1024; ++i)
        ordinary->samples()[i] = std::ldexp(mantissa(rng), int(exponent(rng)));
    ordinary->samples()[0] = FLT_MIN;
    ordinary->samples()[1] = FLT_MAX;
    ordinary->samples()[2] = 4.0f;
    ordinary->samples()[3] = 0.01f;
    ordinary->layout = 1;
    // rsqrt overwrites its input, so the inputs are copied first for the error check.
    std::vector<float> x = firstSamples(*ordinary, 1024);
    ordinary->rsqrt(1024);
    for (int i = 0; i < 1024; ++i) {
        // The reference is computed in double, so its own rounding is negligible beside the 4e-7
        // bound.
        const double exact = 1.0 / std::sqrt(double(x[i]));
        EXPECT_LE(std::fabs(ordinary->samples()[i] - exact) / exact, 4e-7) << x[i];
        auto one = compressed(1, {x[i]});
        one->rsqrt(0);
        // Sample 7 is the last repeat of the frame, which shows that the result fills the whole
        // stored vector.
        EXPECT_LE(std::fabs(one->samples()[7] - exact) / exact, 4e-7) << "compressed " << x[i];
    }
    auto stereo = compressed(2, {1.0f, 4.0f});
    stereo->rsqrt(16);
    EXPECT_EQ(0u, stereo->layout);
    EXPECT_NEAR(1.0f, stereo->samples()[6], 4e-7f);
    // Half the mono tolerance, because the expected value is 0.5 and the bound is relative.
    EXPECT_NEAR(0.5f, stereo->samples()[7], 2e-7f);
}

TEST_F(BufferFunctions, ReciprocalSquareRootOfZeroOrNegativeIsFinite) {
    // A gain of 0 must not turn a filter coefficient into NaN: such inputs count as the smallest normal float.
    const float atFloor = 1.0f / std::sqrt(FLT_MIN); // 2^63
    for (bool isCompressed : {false, true}) {
        // Both zeros, a negative and a subnormal are all raised to FLT_MIN = 2^-126, whose
        // reciprocal root is 2^63.
        for (float x : {0.0f, -0.0f, -1.0f, 1e-40f}) {
            auto b = isCompressed ? compressed(2, {x, x}) : expanded(2, {x, x}, 8);
            b->rsqrt(1);
            EXPECT_TRUE(std::isfinite(b->samples()[0])) << x;
            EXPECT_NEAR(atFloor, b->samples()[0], atFloor * 4e-7f) << x;
        }
        auto mono = isCompressed ? compressed(1, {0.0f}) : expanded(1, {0.0f}, 8);
        mono->rsqrt(1);
        EXPECT_NEAR(atFloor, mono->samples()[0], atFloor * 4e-7f);
    }
    auto nan = expanded(1, {kNaN}, 8);
    nan->rsqrt(1);
    // The floor must let NaN through; a min or max with its operands the other way round could
    // replace it with FLT_MIN and return 2^63.
    EXPECT_TRUE(std::isnan(nan->samples()[0]));
    auto three = expanded(3, {4, 4, 4}, 8);
    auto before = blockBytes(*three);
    three->rsqrt(1);
    EXPECT_EQ(before, blockBytes(*three));
}

TEST_F(BufferFunctions, CubeRoots) {
    auto d = compressed(1, {5});
    // Cube roots keep the sign, -8 giving -2, and the compressed pair is computed although the
    // frame count is 0.
    d->cbrtTo(*compressed(1, {-8}), 0);
    EXPECT_EQ(0u, d->layout);
    EXPECT_EQ(std::vector<float>(8, -2.0f), firstSamples(*d, 8));
    auto st = compressed(2, {0, 0});
    st->cbrtTo(*compressed(2, {27, 8}), 16);
    EXPECT_EQ(std::vector<float>({3, 2, 3, 2, 3, 2, 3, 2}), firstSamples(*st, 8));
    auto o = expanded(2, {}, 8, 1.0f);
    // An expanded destination stays expanded with a compressed source: the frame (-3, 0) is
    // written out for all 4 frames.
    o->cbrtTo(*compressed(2, {-27, 0}), 4);
    EXPECT_EQ(2u, o->layout);
    EXPECT_EQ(std::vector<float>({-3, 0, -3, 0, -3, 0, -3, 0}), firstSamples(*o, 8));
    auto z = compressed(4, {1, 1, 1, 1});
    // An ordinary source with 0 frames changes only the layout, to 4; the stored samples remain 1.
    z->cbrtTo(*expanded(4, {8, 8, 8, 8}, 8), 0);
    EXPECT_EQ(4u, z->layout);
    EXPECT_EQ(1.0f, z->samples()[0]);
    // In place through the source; the whole step holding frame 2 is computed.
    auto self = expanded(1, {-27, 64, 1, 1000, 8, 8, 8, 8, 8}, 16);
    self->cbrtTo(*self, 3);
    const std::size_t written = writtenFloats(1, 3);
    EXPECT_EQ(std::vector<float>({-3, 4, 1, 10}), firstSamples(*self, 4));
    // Sample 4 lies past the 3 requested frames and becomes 2 only where a step covers eight
    // floats. Sample 8 is outside in either case.
    EXPECT_EQ(written == 8 ? 2.0f : 8.0f, self->samples()[4]);
    EXPECT_EQ(8.0f, self->samples()[8]);
}

TEST_F(BufferFunctions, IntegerPowers) {
    auto b = expanded(1, {-2}, 8);
    // An odd exponent keeps the sign, -2 cubed being -8, and the even one below drops it, giving
    // 16.
    b->powerOf<1>(3, 1);
    EXPECT_EQ(-8.0f, b->samples()[0]);
    auto c = expanded(1, {-2}, 8);
    c->powerOf<1>(4, 1);
    EXPECT_EQ(16.0f, c->samples()[0]);
    auto sq = compressed(2, {3, -4});
    sq->powerOf<2>(2, 10);
    EXPECT_EQ(0u, sq->layout);
    EXPECT_EQ(std::vector<float>({9, 16, 9, 16, 9, 16, 9, 16}), firstSamples(*sq, 8));
    auto to = expanded(2, {}, 8, 0.0f);
    to->powerOfTo<2>(*compressed(2, {2, 3}), 3, 4);
    EXPECT_EQ(2u, to->layout);
    EXPECT_EQ(std::vector<float>({8, 27, 8, 27, 8, 27, 8, 27}), firstSamples(*to, 8));

    // Unsupported exponents leave the buffer alone and raise the "Not implemented" assertion naming the
    // instance, until its ignore flag is set.
    // An ignored site stays so for the process: in a program of its own.
    base::core::test::inAFreshProgram([&] {
        // The handler lambda captures nothing, so it can reach this list only because it has
        // static storage.
        static std::vector<std::string> reports;
        reports.clear();
        auto keep = expanded(4, {1, 2, 3, 4}, 8);
        auto before = blockBytes(*keep);
        std::string printed;
        {
            ScopedAssertionHandler recorder([](const ::base::core::String&, const ::base::core::String&,
                                               const char* function, const char*, int, bool* ignore) {
                // The flag is set from the second report on, so the first call leaves its site
                // active and the second one silences it.
                reports.push_back(function);
                *ignore = reports.size() >= 2;
                return 0;
            });
            ::base::core::assertionsEnabled = true;
            testing::internal::CaptureStderr();
            // Exponent 5 is reported and 0 is reported and ignored, so 1 stays silent. powerOfTo
            // has a site of its own and adds the third report, which is ignored at once.
            for (uint exponent : {5u, 0u, 1u})
                keep->powerOf<4>(exponent, 1);
            keep->powerOfTo<4>(*expanded(4, {1, 2, 3, 4}, 8), 7, 1);
            printed = testing::internal::GetCapturedStderr();
            ::base::core::assertionsEnabled = false;
            // With assertions off the unsupported exponent must still leave the buffer alone, and
            // no fourth report may appear.
            keep->powerOfTo<4>(*expanded(4, {1, 2, 3, 4}, 8), 7, 1);
        }
        EXPECT_EQ(before, blockBytes(*keep));
        ASSERT_EQ(3u, reports.size());
        EXPECT_EQ("void engine::AudioBuffer::powerOf(uint, uint) [op1chans = 4ULL]", reports[0]);
        EXPECT_EQ("void engine::AudioBuffer::powerOfTo(const engine::AudioBuffer &, uint, uint) [op1chans = 4ULL]",
                  reports[2]);
        // Each site whose flag the handler set says so once and then stays quiet: three reports, two of them
        // followed by their "Assertion ignored: " copy.
        std::vector<std::string> functions, ignoredFunctions;
        for (std::size_t at = printed.find("Function: "); at != std::string::npos; at = printed.find("Function: ", at + 1)) {
            const std::size_t begin = at + std::strlen("Function: ");
            functions.push_back(printed.substr(begin, printed.find('\n', begin) - begin));
            const std::size_t reportBegin = printed.rfind("Assertion failed in process ", at);
            // The prefix is 19 characters long; checking the position first keeps the unsigned
            // subtraction from wrapping when the report starts too near the beginning of the text.
            if (reportBegin >= 19 && printed.compare(reportBegin - 19, 19, "Assertion ignored: ") == 0)
                ignoredFunctions.push_back(functions.back());
        }
        // Three reports plus the copies for the two ignored ones make five. The ignored ones are
        // the second from powerOf and the only one from powerOfTo.
        EXPECT_EQ(5u, functions.size());
        EXPECT_EQ(std::vector<std::string>({reports[1], reports[2]}), ignoredFunctions);
    });
}

TEST_F(BufferFunctions, TranscendentalInPlace) {
    auto e = compressed(2, {0, 1});
    // The first argument is the mode and the second the frame count, here 0, which still computes
    // the compressed frame.
    e->exp(1, 0);
    EXPECT_EQ(0u, e->layout);
    EXPECT_EQ(std::vector<float>({1, std::exp(1.0f), 1, std::exp(1.0f), 1, std::exp(1.0f), 1, std::exp(1.0f)}),
              firstSamples(*e, 8));
    auto l = expanded(1, {0, -1, 1, 100}, 16, 9.0f);
    // Three frames are asked for, yet sample 3 is computed too, as log(100). The loop below finds
    // where writing stops: log(9) inside the step, 9 beyond it.
    l->log(0, 3);
    EXPECT_EQ(-kInf, l->samples()[0]);
    EXPECT_TRUE(std::isnan(l->samples()[1]));
    EXPECT_EQ(0.0f, l->samples()[2]);
    EXPECT_EQ(std::log(100.0f), l->samples()[3]) << "the whole step";
    for (std::size_t i = 4; i < 16; ++i)
        EXPECT_EQ(i < writtenFloats(1, 3) ? std::log(9.0f) : 9.0f, l->samples()[i]) << i;
    auto t = expanded(4, {0.1f, 0.2f, 0.3f, 0.4f}, 8);
    t->tan(2, 1);
    EXPECT_EQ(std::tan(0.3f), t->samples()[2]);

    // Modes 0, 1 and 2 agree; 3 and above change nothing.
    std::vector<float> byMode[3];
    for (uint mode = 0; mode < 3; ++mode) {
        auto b = expanded(1, {0.5f, 2, 3, 4}, 8);
        b->log10(mode, 4);
        byMode[mode] = firstSamples(*b, 8);
    }
    EXPECT_EQ(byMode[0], byMode[1]);
    EXPECT_EQ(byMode[0], byMode[2]);
    auto untouched = compressed(1, {2});
    auto before = blockBytes(*untouched);
    // The mode check comes before any work, so even a compressed buffer keeps both its sample and
    // its layout.
    untouched->exp(3, 8);
    untouched->log(100, 8);
    EXPECT_EQ(before, blockBytes(*untouched));
}

TEST_F(BufferFunctions, TranscendentalFromSource) {
    auto l = compressed(2, {5, 5});
    l->log10To(*compressed(2, {1, 10}), 1, 4);
    EXPECT_EQ(0u, l->layout);
    EXPECT_EQ(std::vector<float>({0, 1, 0, 1, 0, 1, 0, 1}), firstSamples(*l, 8));
    auto s = compressed(1, {5});
    s->sinTo(*compressed(1, {0}), 1, 0);
    EXPECT_EQ(std::vector<float>(8, 0.0f), firstSamples(*s, 8));
    auto x = expanded(1, {}, 16, 3.0f);
    // The destination is expanded, so the single compressed result exp(0) = 1 is written to all 16
    // samples and the layout stays 1.
    x->expTo(*compressed(1, {0}), 1, 16);
    EXPECT_EQ(1u, x->layout);
    EXPECT_EQ(std::vector<float>(16, 1.0f), firstSamples(*x, 16));
    auto z = compressed(1, {5});
    // With an ordinary source and 0 frames the layout becomes 1 while the old 5 remains.
    z->sinTo(*expanded(1, {1}, 8), 1, 0);
    EXPECT_EQ(1u, z->layout);
    EXPECT_EQ(5.0f, z->samples()[0]);
    auto ln = expanded(1, {}, 8);
    ln->logTo(*expanded(1, {0}, 8), 1, 1);
    EXPECT_EQ(-kInf, ln->samples()[0]);

    // The source may be the destination itself.
    auto self = expanded(2, {1, 10, 100, 0.5f, 3, 7, 1e-3f, 42}, 8);
    auto inPlace = expanded(2, {1, 10, 100, 0.5f, 3, 7, 1e-3f, 42}, 8);
    // Each step must read its source before storing over it; the in-place call supplies the
    // reference, and 4 stereo frames cover all eight samples.
    self->log10To(*self, 1, 4);
    inPlace->log10(1, 4);
    EXPECT_EQ(firstSamples(*inPlace, 8), firstSamples(*self, 8));

    // Chosen by this buffer's count: a three-channel destination does nothing.
    auto three = expanded(3, {1, 1, 1}, 8);
    auto before = blockBytes(*three);
    three->expTo(*expanded(3, {0, 0, 0}, 8), 1, 1);
    EXPECT_EQ(before, blockBytes(*three));
}

TEST_F(BufferFunctions, ScaledCosine) {
    // Elements without an initializer are zero, so the last input yields cos(0) times the scale.
    // The 32-byte alignment matches one eight-float vector.
    alignas(32) float in[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, kInf};
    alignas(32) float out[16];
    std::fill(out, out + 16, 9.0f);
    scaledCosine(in, 0.5f, out, 0);
    // Zero and negative counts must return without writing, so the fill value 9 survives
    // everywhere.
    scaledCosine(in, 0.5f, out, -1);
    EXPECT_EQ(std::vector<float>(16, 9.0f), std::vector<float>(out, out + 16));
    // A count of 1 still computes a full group of eight, up to out[7], and leaves out[8] alone.
    scaledCosine(in, 0.5f, out, 1);
    EXPECT_EQ(0.5f, out[0]);
    EXPECT_EQ(std::cos(7.0f) * 0.5f, out[7]);
    EXPECT_EQ(9.0f, out[8]);
    // A count of 10 rounds up to 16 values: the infinite input at index 9 gives NaN without
    // disturbing its neighbours, and index 15 gives cos(0) * 2 = 2.
    scaledCosine(in, 2.0f, out, 10);
    EXPECT_EQ(std::cos(8.0f) * 2.0f, out[8]);
    EXPECT_TRUE(std::isnan(out[9]));
    EXPECT_EQ(2.0f, out[15]);
}

} // namespace
} // namespace engine::test
