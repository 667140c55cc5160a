// The spectral oscillator's bank kernels at this build's level: every
// instance against a scalar model of the bank (the level's lane count and
// fusion rule) bit for bit over modulated blocks with gate edges, and the
// figures and edge cases the model does not show by itself: the sine's
// values, the base frequency, the zero frames, the bank tables, spread,
// the increment limit, stretch and ratios, NaN controls, phase blending,
// and the inputs that must not break it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Arguments.h"
#include "oscillator/SpectralOscillatorRig.h"
#include "tmo/oscillator/SpectralBankKernel.h"

namespace tmo::common_atoms {
namespace {

using test::SpectralRig;

#if defined(__AVX2__) && defined(__FMA__)
// The model adds partials lane by lane, so the lane count decides which float sums are formed and
// in what order. It has to follow the same macros as the build, or the bit comparisons would fail
// on rounding alone.
constexpr int LANES = 8;
constexpr bool FUSED = true;
#else
constexpr int LANES = 4;
constexpr bool FUSED = false;
#endif

// Fused, the product is not rounded before the addition, so the result is rounded once; otherwise
// it is rounded twice. The last bit can differ between the two.
float mad(float a, float b, float c)
{
    return FUSED ? std::fmaf(a, b, c) : a * b + c;
}

// c - a b
float nmad(float a, float b, float c)
{
    return FUSED ? std::fmaf(-a, b, c) : c - a * b;
}

// The comparison is false for a NaN on either side, so the second argument comes back. Argument
// order therefore decides where a NaN lands: maxOf(NaN, 0) is 0, while maxOf(0, NaN) stays NaN and
// a following minOf(NaN, 1) gives 1.
float maxOf(float a, float b) { return a > b ? a : b; } // a NaN gives b
float minOf(float a, float b) { return a < b ? a : b; }

// The polynomial sine (y q) or the parabola (t u), on one fold.
void sineOf(float theta, bool parabola, float& y, float& q)
{
    // The fold takes theta to its fraction, shifts the crest at 0.25 to zero and wraps into [-0.5,
    // 0.5), so y runs from -0.5 to 0.5 and the sine is y times q. For theta 0.75, v is 0.5, r is
    // -0.5 and y is -0.5, the trough.
    const float u = theta - std::floor(theta);
    const float v = u - 0.25f;
    const float r = v - (v >= 0.5f ? 1.0f : 0.0f);
    y = 0.5f - std::fabs(2.0f * r);
    const float z = y * y;
    // Both forms leave the final multiplication by y to the caller, which multiplies y by the
    // level first; that grouping affects rounding. The polynomial runs in y squared, so y q is odd
    // in y. The parabola peaks at 0.5 x 0.5 = 0.25 and needs a factor 4 elsewhere.
    q = parabola ? 1.0f - std::fabs(y) : mad(mad(mad(-0.548397124f, z, 2.53922176f), z, -5.16678619f), z, 3.14159274f);
}

// The settings that pick a kernel instance. The partial count is 16 << count, so 0 to 5 means 16
// to 512, and quality 2, 1 and 0 give windows of 1, 2 and 4 frames.
struct Key {
    int count;
    bool phaseInterpolation;
    bool partialScaling;
    int quality;
    bool parabola = false;
};

// The inputs of one block as the model reads them.
struct Block {
    // Frame f of channel c sits at index 2 f + c. The scalar members below hold for the whole
    // block.
    std::vector<float> position, pitch, phaseModulation, gate; // interleaved, n frames
    std::int32_t numerator = 1, denominator = 1, bank1Select = 7, bank0Select = 7;
    bool mirror = false;
    float transpose = 0, frequencyOffset = 0, stretch = 1, bank1Ratio = 1, bank0Ratio = 1, spread = 0;
};

// Phases and gate levels carry over from one render call to the next, so a model must see the same
// blocks in the same order as the processor it is compared with.
struct Model {
    float phases[2][512] = {};
    bool was[2] = {false, false};

    // n frames; `step` the window time step.
    std::vector<float> render(const Key& key, const core::SpectralWavetableData& data, const float* weights,
                              const Block& in, std::uint32_t n, float step)
    {
        // P must not exceed the 512 entries of a phase row, which limits count to 5.
        const int P = 16 << key.count;
        const int S = key.quality == 2 ? 1 : key.quality == 1 ? 2 : 4;
        // Zero-filled because only the first frame of each window is written below; the other
        // frames stay zero.
        std::vector<float> out(2 * std::size_t(n), 0.0f);
        // Computed in double, multiplication before division. A numerator of 0 makes the base 0,
        // so the frequency offset alone sets the pitch; several tests use this to get exact
        // increments.
        const double base = double(in.numerator) * 261.6255653 / double(in.denominator);
        // Semitones become octaves in double and are rounded to float once. A float multiplication
        // by a rounded 1/12 could give another last bit.
        const float tr = float(double(in.transpose) * (1.0 / 12.0));
        const double offset[2] = {in.frequencyOffset, in.mirror ? -double(in.frequencyOffset) : in.frequencyOffset};
        float start[8];
        // Entry j is the stretch to the power j, built by repeated multiplication. Using std::pow
        // here would round differently.
        start[0] = 1.0f;
        for (int j = 1; j < LANES; ++j) {
            start[j] = start[j - 1] * in.stretch;
        }
        const float s2 = in.stretch * in.stretch;
        // This is the stretch to the power LANES, formed by squaring: a stretch of 2 gives 16 on
        // four lanes and 256 on eight. One multiplication by it moves a lane on to its next
        // partial.
        const float groupStep = LANES == 8 ? (s2 * s2) * (s2 * s2) : s2 * s2;
        const float r1 = in.bank1Ratio * kSpectralRatios[std::clamp(in.bank1Select, 0, 14)];
        const float r0 = in.bank0Ratio * kSpectralRatios[std::clamp(in.bank0Select, 0, 14)];
        const auto W = std::int32_t(data.tableCount);
        const std::size_t stride = data.partialCount;
        // Adds the S frames of a window for one channel, starting with frame k + 1 plus frame k.
        // Float addition is not associative, so the order is part of the result. It reads up to
        // frame k + S - 1, so n must be a multiple of S.
        auto sum = [&](const std::vector<float>& x, std::uint32_t k, int c) {
            auto at = [&](std::uint32_t f) { return x[2 * f + std::uint32_t(c)]; };
            return S == 1 ? at(k) : S == 2 ? at(k + 1) + at(k) : ((at(k + 1) + at(k)) + at(k + 2)) + at(k + 3);
        };
        for (std::uint32_t k = 0; k < n; k += std::uint32_t(S)) {
            float h[2], pm[2], lam[2];
            std::int32_t lo[2], hi[2];
            for (int c = 0; c < 2; ++c) {
                // A control step of 0.1 is one octave: over four frames the values sum to 0.4, and
                // 0.4 x 2.5 is 1. The clamp to 12 octaves comes before the transposition is added,
                // and a NaN becomes -12 because it is the first argument of maxOf.
                const float p = minOf(maxOf(sum(in.pitch, k, c) * (10.0f / float(S)), -12.0f), 12.0f);
                const double e = double(p + tr);
                const double product = std::exp2(e) * base;
                // The offset is added in double and the sum is rounded to float once. The fused
                // form also skips the rounding of the product, so the two cases must stay apart.
                const float f = float(FUSED ? std::fma(std::exp2(e), base, offset[c]) : product + offset[c]);
                // The fundamental's advance in cycles per window, from which the partials'
                // increments are scaled.
                h[c] = f * step;
                pm[c] = sum(in.phaseModulation, k, c) * (1.0f / float(S));
                float x = sum(in.position, k, c) * (1.0f / float(S));
                // The argument order differs on purpose of NaN: with one-frame windows a NaN
                // position passes maxOf and ends at 1, while with longer windows it ends at 0.
                // Ordinary numbers give the same value either way.
                x = S == 1 ? minOf(maxOf(0.0f, x), 1.0f) : minOf(maxOf(x, 0.0f), 1.0f);
                x *= float(W - 1);
                // With five tables, position 0.6 gives x = 2.4, so tables 2 and 3 are blended with
                // weight 0.4 on the upper one. At position 1, x is 4 and the upper index is
                // clamped back to 4, with weight 0.
                lam[c] = x - std::floor(x);
                lo[c] = std::clamp(std::int32_t(std::floor(x)), 0, W - 1);
                hi[c] = std::clamp(std::int32_t(std::floor(x)) + 1, 0, W - 1);
            }
            float lanes[2][8] = {};
            for (int p = 0; p < P; ++p) {
                const int j = p % LANES;
                // The power is reached by whole group steps from the lane's start value: on eight
                // lanes partial 13 is start[5] times one group step. A large stretch overflows to
                // infinity here, which the increment clamp below has to absorb.
                float power = start[j];
                for (int g = 0; g < p / LANES; ++g) {
                    power *= groupStep;
                }
                const float w = weights[p];
                float a[2];
                for (int c = 0; c < 2; ++c) {
                    const float t = lam[c] * data.magnitudes[std::size_t(hi[c]) * stride + std::size_t(p)];
                    // The upper table's product is rounded first and the lower one is added by
                    // mad. Swapping the two changes which product gets fused.
                    a[c] = mad(1.0f - lam[c], data.magnitudes[std::size_t(lo[c]) * stride + std::size_t(p)], t);
                }
                // With weights of 0 or 1, a bank 1 partial takes its magnitude from the left
                // channel's position and a bank 0 partial from the right channel's. One of u0 and
                // u1 is therefore zero, and the second is a1 - w a1 rather than a1 (1 - w).
                const float u0 = a[0] * w;
                const float u1 = nmad(w, a[1], a[1]);
                const float mid = u0 + u1;
                // Spread 0 sends u0 + u1 to both sides. Spread 1 makes the left side 2 u0 and the
                // right side 2 u1, and -1 exchanges them, so a fully spread partial has twice its
                // centred level on one side and zero on the other.
                const float side = (u0 - u1) * in.spread;
                float level[2] = {side + mid, mid - side};
                // Partials 0 and 1 ignore stretch and bank ratios, so the constant term and the
                // fundamental stay in place whatever those controls do.
                const float factor = p <= 1 ? 1.0f : power * (w >= 1.0f ? r1 : r0);
                const float pf = float(p) * factor;
                for (int c = 0; c < 2; ++c) {
                    // A NaN product, such as infinity times a ratio of 0, becomes 0, and infinity
                    // becomes 2. Both leave a wrapped phase where it was, so no NaN or infinity
                    // enters the stored phases.
                    const float inc = minOf(maxOf(pf * h[c], 0.0f), 2.0f);
                    // Half a cycle or more per window silences the partial on this channel only.
                    // Its phase still advances below, so it comes back in step when the frequency
                    // drops.
                    if (!(inc < 0.5f)) {
                        level[c] = 0.0f;
                    }
                    if (key.parabola) {
                        // Brings the parabola's peak of 0.25 up to 1. The factor goes on the
                        // level, before the product with y, and a power of two adds no rounding
                        // unless the value leaves the normal float range.
                        level[c] *= 4.0f;
                    }
                    const float pmTerm = key.partialScaling ? float(p) * pm[c] : pm[c];
                    float theta;
                    if (key.phaseInterpolation) {
                        // The phase modulation joins the upper table's term first, then the lower
                        // table's term, and the running phase comes last. The blend is plain
                        // linear arithmetic on the stored phases, with no wrapping between tables.
                        const float t1 = mad(lam[c], data.phases[std::size_t(hi[c]) * stride + std::size_t(p)], pmTerm);
                        theta = mad(1.0f - lam[c], data.phases[std::size_t(lo[c]) * stride + std::size_t(p)], t1) +
                                phases[c][p];
                    } else if (key.partialScaling) {
                        // Here the product of partial number and modulation goes straight into
                        // mad, so a fused build does not round it separately as pmTerm was.
                        theta = mad(float(p), pm[c], phases[c][p]);
                    } else {
                        theta = phases[c][p] + pm[c];
                    }
                    float y, q;
                    sineOf(theta, key.parabola, y, q);
                    lanes[c][j] = mad(q, level[c] * y, lanes[c][j]);
                    // The phase moves on after the partial has been added to its lane, so the
                    // first window after a reset sounds at phase 0 plus the table phase and
                    // modulation. The wrap keeps the running phase near one cycle, which preserves
                    // its float precision.
                    const float advanced = phases[c][p] + inc;
                    phases[c][p] = advanced - std::floor(advanced);
                }
            }
            for (int c = 0; c < 2; ++c) {
                const float* l = lanes[c];
                // Eight lanes are folded as upper half onto lower half and then in pairs; four
                // lanes are added in pairs. A plain left-to-right sum would round differently.
                const float total = LANES == 8 ? ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]))
                                               : (l[0] + l[1]) + (l[2] + l[3]);
                // The gain is 1, 0.5 and 0.25 for windows of 4, 2 and 1 frames, so the mean over
                // four port frames comes out on the same scale for each quality.
                out[2 * std::size_t(k) + std::size_t(c)] = (float(S) / 4.0f) * total;
            }
            // The gate is read on the window's first frame only, after the window has been
            // rendered. A pulse that begins and ends between two such frames is missed, and a
            // reset is first heard in the next window.
            const bool high[2] = {in.gate[2 * k] > 0.5f, in.gate[2 * k + 1] > 0.5f};
            // A rise on either channel clears both rows, so the channels restart together. A gate
            // that stays high does not reset again, because the previous level is remembered.
            if ((high[0] && !was[0]) || (high[1] && !was[1])) {
                std::fill_n(phases[0], P, 0.0f);
                std::fill_n(phases[1], P, 0.0f);
            }
            was[0] = high[0];
            was[1] = high[1];
        }
        return out;
    }
};

// Comparing bits tells +0 from -0, which float equality does not, and lets identical NaNs match.
// The memcpy reads the representation without breaking the aliasing rules.
std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// Modulated inputs for block b of n frames: positions sweeping apart on
// the two channels, a wobbling pitch, phase modulation, and gate pulses that
// start inside windows and on their first frames.
Block modulated(std::uint32_t n, int b)
{
    Block in;
    for (std::uint32_t f = 0; f < n; ++f) {
        // Time runs on across blocks, from b to just under b + 1, so the controls do not jump at a
        // block boundary.
        const float t = float(f + std::uint32_t(b) * n) / float(n);
        // The right position starts at -0.1 and passes 1 late in the third block, so raw values
        // lie outside the table range at both ends. The left one stays between 0.05 and 0.95.
        in.position.insert(in.position.end(), {0.5f + 0.45f * std::sin(t * 1.3f), 0.37f * t - 0.1f});
        in.pitch.insert(in.pitch.end(), {0.05f * std::sin(t * 5.0f), 0.12f - 0.01f * t});
        in.phaseModulation.insert(in.phaseModulation.end(), {0.3f * std::sin(t * 7.0f), 0.05f * t});
        const std::uint32_t cycle = (f + std::uint32_t(b) * 13) % 24;
        // The right pulse lasts one frame. In block 0 it falls on frame 16, which starts a window
        // at each quality; in block 1 it falls on frame 3, which only one-frame windows see. The
        // left pulse lasts four frames and so covers a window start even with windows of four.
        in.gate.insert(in.gate.end(), {cycle >= 5 && cycle < 9 ? 1.0f : 0.0f, cycle == 16 ? 0.75f : 0.25f});
    }
    in.numerator = 3;
    in.denominator = 2;
    in.transpose = -7.0f;
    in.mirror = true;
    in.frequencyOffset = 3.5f;
    in.stretch = 1.0015f;
    in.bank1Ratio = 1.01f;
    in.bank0Ratio = 0.99f;
    in.bank1Select = 8;
    in.bank0Select = 6;
    in.spread = 0.35f;
    return in;
}

// Writes each field of the block to the rig, so no control keeps a value from the block before.
void feed(SpectralRig& rig, const Block& in)
{
    rig.position.setFrames(in.position);
    rig.pitch.setFrames(in.pitch);
    rig.phaseModulation.setFrames(in.phaseModulation);
    rig.gate.setFrames(in.gate);
    rig.numerator.set(in.numerator);
    rig.denominator.set(in.denominator);
    rig.bank1Select.set(in.bank1Select);
    rig.bank0Select.set(in.bank0Select);
    rig.mirror.set(in.mirror ? 1 : 0);
    rig.transpose.set(in.transpose);
    rig.frequencyOffset.set(in.frequencyOffset);
    rig.stretch.set(in.stretch);
    rig.bank1Ratio.set(in.bank1Ratio);
    rig.bank0Ratio.set(in.bank0Ratio);
    rig.spread.set(in.spread);
}

SpectralOscillatorSettings settingsFor(const Key& key, bool moduleOversampling, int bankMode)
{
    SpectralOscillatorSettings s;
    s.numOscillators = key.count;
    s.phaseInterpolation = key.phaseInterpolation;
    s.pmIndexMode = key.partialScaling ? 1 : 0;
    s.qualityMode = key.quality;
    s.moduleOversampling = moduleOversampling;
    s.bankMode = bankMode;
    s.highQualitySine = !key.parabola;
    // The spectra hold exactly the partials the count asks for; data with fewer would give the
    // silent block instead of a comparison.
    s.spectralData = test::randomSpectra(5, std::uint64_t(16 << key.count), std::uint32_t(key.count + 11));
    return s;
}

TEST(SpectralBankKernel, EveryInstanceEqualsTheModelBitForBitOverModulatedBlocksWithGateEdges)
{
    constexpr std::uint32_t BLOCK = 64;
    int instance = 0;
    // The loops give 2 x 6 x 2 x 2 x 3 = 144 instances. The rate alternates by instance and there
    // are three qualities, so each quality meets both rates across the two scaling values. The
    // bank mode steps through all thirteen tables along the way.
    for (bool parabola : {false, true})
    for (int count = 0; count < 6; ++count) {
        for (bool interpolation : {false, true}) {
            for (bool scaling : {false, true}) {
                for (int quality = 0; quality < 3; ++quality) {
                    const Key key{count, interpolation, scaling, quality, parabola};
                    // Half the instances at four times the context's rate.
                    const bool four = (instance++ % 2) == 0;
                    const int bankMode = instance % 13;
                    SpectralOscillatorSettings settings = settingsFor(key, four, bankMode);
                    // Taken before the settings are moved into the rig, so the model reads the
                    // same spectra object.
                    const base::core::SmartPtr<core::SpectralWavetableData> data = settings.spectralData;
                    SpectralRig rig(std::move(settings), BLOCK, four);
                    Model model;
                    const std::uint32_t n = rig.frames;
                    const float period = float(1.0 / SpectralRig::kRate);
                    const int S = quality == 2 ? 1 : quality == 1 ? 2 : 4;
                    // The window step in seconds. At four times the rate a window of S frames
                    // lasts S / 4 context periods, and the factor is formed before the
                    // multiplication because the result is compared bit for bit.
                    const float step = four ? period * (float(S) / 4.0f) : period * float(S);
                    // Three blocks in a row test the carried phases and gate levels as well as the
                    // arithmetic within a block.
                    for (int b = 0; b < 3; ++b) {
                        const Block in = modulated(n, b);
                        feed(rig, in);
                        const std::vector<float> got = rig.block();
                        const std::vector<float> want =
                            model.render(key, *data, spectralBankWeights(bankMode), in, n, step);
                        ASSERT_EQ(got.size(), want.size());
                        for (std::size_t i = 0; i < got.size(); ++i) {
                            ASSERT_EQ(bitsOf(got[i]), bitsOf(want[i]))
                                << (parabola ? "parabola" : "polynomial") << " count " << count << " interpolation " << interpolation << " scaling " << scaling
                                << " quality " << quality << " block " << b << " sample " << i << ": " << got[i]
                                << " against " << want[i];
                        }
                        // Phases are compared separately because a muted partial with a wrong
                        // phase would leave no trace in the output.
                        for (int c = 0; c < 2; ++c) {
                            for (int p = 0; p < 16 << count; ++p) {
                                ASSERT_EQ(bitsOf(rig.processor->_phases[c][p]), bitsOf(model.phases[c][p]))
                                    << "phase " << c << "/" << p << " count " << count;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SpectralBankKernel, TheSineFoldsToTheHalfPeriodAroundACrest)
{
    const struct {
        // The crest value slightly above 1 belongs to the polynomial, so the rows hold its own
        // results and not those of the true sine. Angles below 0 and above 1 must fold onto the
        // same values.
        float theta, value;
    } rows[] = {{0.0f, 0.0f},         {0.0625f, 0.382684946f}, {0.125f, 0.707113385f}, {0.375f, 0.707113385f},
                {0.25f, 1.00001442f}, {0.5f, 0.0f},            {0.75f, -1.00001442f},  {-0.25f, -1.00001442f},
                {1.25f, 1.00001442f}};
    for (const auto& r : rows) {
        spectral::Vec y, q;
        spectral::PolynomialSine::fold(spectral::set1(r.theta), y, q);
        alignas(32) float v[8];
        spectral::store(v, y * q);
        // The rows must match exactly on the fused level. The other level rounds more often and
        // may be off by about one float step at 1.
        EXPECT_NEAR(v[0], r.value, FUSED ? 0.0f : 1.2e-7f) << r.theta;
    }
}

// Ultra without module oversampling: on a chunk of one frame, one window
// of one context period.
SpectralOscillatorSettings ultra(base::core::SmartPtr<core::SpectralWavetableData> data, int count = 0)
{
    SpectralOscillatorSettings s;
    s.numOscillators = count;
    s.qualityMode = 2;
    s.spectralData = std::move(data);
    return s;
}

TEST(SpectralBankKernel, PlaysMiddleCAtUnityRatioAndThreeHalvesOfIt)
{
    const struct {
        std::int32_t numerator, denominator;
        float pitch, transpose;
        double hz;
    } rows[] = {{1, 1, 0.0f, 0.0f, 261.6255653},
                {3, 2, 0.0f, 0.0f, 3 * 261.6255653 / 2},
                {1, 1, 0.1f, 0.0f, 2 * 261.6255653},
                // Clamped to 12 octaves before the transposition.
                {1, 1, 1.3f, -120.0f, 4 * 261.6255653}};
    for (const auto& r : rows) {
        SpectralRig rig(ultra(test::singlePartials({1}, 16)), 1, false);
        rig.numerator.set(r.numerator);
        rig.denominator.set(r.denominator);
        rig.pitch.set(r.pitch);
        rig.transpose.set(r.transpose);
        rig.block(1);
        // The fundamental's phase after one window is f H, f rounded once.
        const float period = float(1.0 / SpectralRig::kRate);
        // Partial 1 has factor 1 and starts from phase 0, so its stored phase is the increment
        // itself and exact equality holds.
        EXPECT_EQ(rig.processor->_phases[0][1], float(r.hz) * period) << r.hz;
        EXPECT_EQ(rig.processor->_phases[1][1], float(r.hz) * period) << r.hz;
    }
    // The offset after the exponential, mirrored on the right.
    SpectralRig rig(ultra(test::singlePartials({1}, 16)), 1, false);
    rig.frequencyOffset.set(5.0f);
    rig.mirror.set(1);
    rig.block(1);
    const float period = float(1.0 / SpectralRig::kRate);
    EXPECT_EQ(rig.processor->_phases[0][1], float(261.6255653 + 5.0) * period);
    EXPECT_EQ(rig.processor->_phases[1][1], float(261.6255653 - 5.0) * period);
}

TEST(SpectralBankKernel, OnlyTheFirstFrameOfEachWindowCarriesSignal)
{
    for (int quality : {0, 1, 2}) {
        SpectralOscillatorSettings s;
        s.qualityMode = quality;
        s.numOscillators = 0;
        s.moduleOversampling = true;
        // A table phase of a quarter turn starts the partial on its crest, so the frames that
        // carry signal are well away from zero.
        s.spectralData = test::singlePartials({1}, 16, 4.0f, 0.25f);
        SpectralRig rig(std::move(s), 8, true);
        const std::vector<float> out = rig.block(32);
        const std::uint32_t window = quality == 2 ? 1 : quality == 1 ? 2 : 4;
        for (std::uint32_t f = 0; f < 32; ++f) {
            for (int c = 0; c < 2; ++c) {
                if (f % window == 0) {
                    EXPECT_NE(out[2 * f + std::uint32_t(c)], 0.0f) << quality << " frame " << f;
                } else {
                    EXPECT_EQ(out[2 * f + std::uint32_t(c)], 0.0f) << quality << " frame " << f;
                }
            }
        }
    }
}

TEST(SpectralBankKernel, TheThirteenBankTablesHoldTheirCountsAndPrimesGoToBankZero)
{
    // Entries of weight 1 among the 512 of each mode. For mode 8 the 97 primes below 512 have
    // weight 0, which leaves 415.
    const int ones[13] = {257, 256, 257, 256, 257, 254, 254, 256, 415, 252, 249, 271, 276};
    for (int mode = 0; mode < 13; ++mode) {
        const float* w = spectralBankWeights(mode);
        // The alignment lets eight floats be loaded at once with aligned instructions.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 32, 0u);
        int count = 0;
        for (int p = 0; p < 512; ++p) {
            ASSERT_TRUE(w[p] == 0.0f || w[p] == 1.0f);
            count += w[p] == 1.0f ? 1 : 0;
        }
        EXPECT_EQ(count, ones[mode]) << "mode " << mode;
        EXPECT_EQ(w[0], 1.0f);
        EXPECT_EQ(w[1], 1.0f);
    }
    const float* prime = spectralBankWeights(8);
    for (int p : {2, 3, 5, 7, 11, 509}) {
        EXPECT_EQ(prime[p], 0.0f) << p;
    }
    for (int p : {4, 9, 511}) {
        EXPECT_EQ(prime[p], 1.0f) << p;
    }
    const float* group3 = spectralBankWeights(2);
    EXPECT_EQ(group3[4], 0.0f);
    EXPECT_EQ(group3[5], 1.0f);
    EXPECT_EQ(group3[8], 0.0f);
    // Modes outside 0 to 12 must give the very same table pointer as mode 0, not merely equal
    // contents.
    EXPECT_EQ(spectralBankWeights(13), spectralBankWeights(0));
    EXPECT_EQ(spectralBankWeights(-1), spectralBankWeights(0));
}

TEST(SpectralBankKernel, SpreadOnePutsTheBanksOnTheirOwnSidesAndMinusOneSwapsThem)
{
    // Group1: partial 2 (even) is bank 0, partial 3 bank 1.
    for (float spread : {1.0f, -1.0f}) {
        for (int partial : {2, 3}) {
            SpectralRig rig(ultra(test::singlePartials({partial}, 16, 4.0f, 0.25f)), 1, false);
            rig.spread.set(spread);
            const std::vector<float> out = rig.block(1);
            // Partial 3 belongs on the left with spread 1 and on the right with -1, and partial 2
            // the other way round.
            const bool left = (partial == 3) == (spread > 0);
            // Magnitude 4 is doubled by full spread and scaled by the one-frame gain of 0.25,
            // giving 2. The tolerance covers the polynomial's small overshoot at the crest; the
            // opposite side is an exact zero, since mid and side cancel.
            EXPECT_NEAR(out[left ? 0 : 1], 2.0f, 1e-4f) << "partial " << partial << " spread " << spread;
            EXPECT_EQ(out[left ? 1 : 0], 0.0f) << "partial " << partial << " spread " << spread;
        }
    }
}

TEST(SpectralBankKernel, AnIncrementOfHalfACycleSilencesThePartialAndStretchAndRatiosScaleIt)
{
    // A rate of 2^15 makes the window step 2^-15 s: a frequency offset
    // alone (ratio 0) sets f exactly.
    const double rate = 32768.0;
    {
        SpectralRig rig(ultra(test::singlePartials({1}, 16, 4.0f, 0.25f)), 1, false, rate);
        rig.numerator.set(0);
        rig.frequencyOffset.set(16384.0f); // 0.5 cycle per window
        EXPECT_EQ(rig.block(1)[0], 0.0f);
        EXPECT_EQ(rig.processor->_phases[0][1], 0.5f) << "a silent partial advances";
    }
    {
        SpectralRig rig(ultra(test::singlePartials({1}, 16, 4.0f, 0.25f)), 1, false, rate);
        rig.numerator.set(0);
        // The largest float below 16384 gives an increment just under half a cycle, exactly,
        // because the step is a power of two. The mute must not yet apply.
        rig.frequencyOffset.set(std::nextafter(16384.0f, 0.0f));
        EXPECT_NE(rig.block(1)[0], 0.0f);
    }
    {
        // Stretch 2, ratio 8 on both banks: partial 2 runs at 2 x 32 the
        // fundamental's step, partial 3 at 3 x 64; partials 0 and 1 keep 1.
        SpectralRig rig(ultra(test::singlePartials({1}, 16, 4.0f, 0.25f)), 1, false, rate);
        rig.numerator.set(0);
        rig.frequencyOffset.set(1.0f);
        rig.stretch.set(2.0f);
        rig.bank1Select.set(14);
        rig.bank0Select.set(14);
        rig.block(1);
        const float h = std::ldexp(1.0f, -15);
        EXPECT_EQ(rig.processor->_phases[0][0], 0.0f);
        EXPECT_EQ(rig.processor->_phases[0][1], h);
        // The factor is stretch squared times the ratio, 4 x 8, times the partial number 2; for
        // partial 3 it is 8 x 8 x 3 = 192. Every factor is exact in float, so equality is exact.
        EXPECT_EQ(rig.processor->_phases[0][2], 64.0f * h);
        EXPECT_EQ(rig.processor->_phases[0][3], 192.0f * h);
    }
}

TEST(SpectralBankKernel, NanControlsSettleOnTheirBounds)
{
    // Frame 0 holds partial 1, frame 2 partial 2: which one sounds tells the frame.
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::singlePartials({1, 3, 2}, 16, 4.0f, 0.25f);
    for (int quality : {0, 1, 2}) {
        auto renderAt = [&](float position) {
            SpectralOscillatorSettings s;
            s.qualityMode = quality;
            s.numOscillators = 0;
            s.moduleOversampling = true;
            s.spectralData = data;
            SpectralRig rig(std::move(s), 16, true);
            rig.position.set(position);
            return rig.block(64);
        };
        // The bound depends on the window length, as the clamp's operand order differs. Comparing
        // whole vectors also shows that no NaN reaches the output, since a NaN never equals
        // itself.
        EXPECT_EQ(renderAt(std::nanf("")), renderAt(quality == 2 ? 1.0f : 0.0f)) << "quality " << quality;
        EXPECT_EQ(renderAt(-1.0f), renderAt(0.0f));
        EXPECT_EQ(renderAt(2.0f), renderAt(1.0f));
    }
    auto phaseAfter = [&](float pitch) {
        SpectralRig rig(ultra(data), 1, false);
        rig.pitch.set(pitch);
        rig.block(1);
        return rig.processor->_phases[0][1];
    };
    // A pitch of -5 asks for -50 octaves and is held at -12, so it stands for the lower bound. The
    // next check shows that the phase does respond to pitch, so the equality is not an empty one.
    EXPECT_EQ(phaseAfter(std::nanf("")), phaseAfter(-5.0f)) << "a NaN pitch is -12 octaves";
    EXPECT_NE(phaseAfter(0.0f), phaseAfter(-5.0f));
}

TEST(SpectralBankKernel, PhasesBlendLinearlyNotTheShortWayRound)
{
    // Entries 0.7 and -0.2 of partial 1, halfway: 0.25, a crest of +1 (0.75
    // would give -1).
    base::core::SmartPtr<core::SpectralWavetableData> data = test::singlePartials({1, 1}, 16, 4.0f, 0.7f);
    // Index 16 + 1 is partial 1 of the second table, as each table has 16 partials.
    data->phases[16 + 1] = -0.2f;
    SpectralRig rig(ultra(data), 1, false);
    rig.position.set(0.5f);
    // Halfway, the blend is 0.35 - 0.1 = 0.25. Going the short way from 0.7 to 0.8 would give
    // 0.75. Magnitude 4 times the gain of 0.25 makes the crest 1.
    EXPECT_NEAR(rig.block(1)[0], 1.0f, 1e-4f);
}

TEST(SpectralBankKernel, ModuleOversamplingOnPortsAtTheContextsRateWritesOneFramePerContextFrame)
{
    // A port of one block's frames: four times the block would run past it.
    for (bool fastSine : {false, true}) {
        SpectralOscillatorSettings s = ultra(test::singlePartials({1}, 16, 4.0f, 0.25f));
        s.moduleOversampling = true;
        s.highQualitySine = !fastSine;
        SpectralRig rig(std::move(s), 64, false);
        ASSERT_EQ(rig.output()->frameCapacity(), 64u);
        const std::vector<float> out = rig.block(64);
        // A sounding last frame shows that the block was filled to its end at one value per
        // context frame.
        EXPECT_NE(out[2 * 63], 0.0f);
        // One output period per frame: the phase steps by f T, not f T / 4.
        const float step = float(261.6255653) * float(1.0 / SpectralRig::kRate);
        float phase = 0.0f;
        // The step is added and wrapped frame by frame, as the kernel does. Multiplying the step
        // by 64 would round differently and break the exact comparison.
        for (int f = 0; f < 64; ++f) {
            phase += step;
            phase -= std::floor(phase);
        }
        EXPECT_EQ(rig.processor->_phases[0][1], phase) << fastSine;
    }
}

TEST(SpectralBankKernel, NormalOnFourTimesPortsIsUltraOnPortsAtTheContextsRateAfterAFourFrameMean)
{
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(3, 128);
    SpectralOscillatorSettings normal;
    normal.moduleOversampling = true;
    normal.spectralData = data;
    SpectralRig four(std::move(normal), 64, true);
    SpectralOscillatorSettings ultraSettings;
    ultraSettings.qualityMode = 2;
    ultraSettings.spectralData = data;
    SpectralRig one(std::move(ultraSettings), 64, false);
    for (SpectralRig* rig : {&four, &one}) {
        rig->position.set(0.4f, 0.7f);
        rig->pitch.set(0.03f, -0.02f);
    }
    for (int b = 0; b < 3; ++b) {
        const std::vector<float> high = four.block();
        const std::vector<float> low = one.block();
        for (std::size_t f = 0; f < 64; ++f) {
            for (std::size_t c = 0; c < 2; ++c) {
                // Context frame f covers port frames 4 f to 4 f + 3, eight interleaved floats.
                // Three of the four are zero, so the mean is a quarter of the first, which equals
                // the gain of 0.25 on the other rig.
                const float mean =
                    (((high[8 * f + c] + high[8 * f + 2 + c]) + high[8 * f + 4 + c]) + high[8 * f + 6 + c]) * 0.25f;
                ASSERT_EQ(mean, low[2 * f + c]) << "block " << b << " frame " << f << " channel " << c;
            }
        }
    }
}

TEST(SpectralBankKernel, ACompressedInputStandsForEveryFrame)
{
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(4, 32);
    auto render = [&](bool compressed, bool fastSine) {
        SpectralOscillatorSettings s;
        s.highQualitySine = !fastSine;
        s.numOscillators = 1;
        s.spectralData = data;
        SpectralRig rig(std::move(s), 64, false);
        if (compressed) {
            rig.position.set(0.3f, 0.8f);
            rig.pitch.set(0.02f, -0.03f);
            rig.phaseModulation.set(0.1f, 0.2f);
            rig.gate.set(0.0f, 0.0f);
        } else {
            std::vector<float> position, pitch, pm, gate;
            for (int f = 0; f < 64; ++f) {
                position.insert(position.end(), {0.3f, 0.8f});
                pitch.insert(pitch.end(), {0.02f, -0.03f});
                pm.insert(pm.end(), {0.1f, 0.2f});
                gate.insert(gate.end(), {0.0f, 0.0f});
            }
            rig.position.setFrames(position);
            rig.pitch.setFrames(pitch);
            rig.phaseModulation.setFrames(pm);
            rig.gate.setFrames(gate);
        }
        std::vector<float> all = rig.block();
        // A second block checks that the phases left behind by both forms of input also agree.
        const std::vector<float> second = rig.block();
        all.insert(all.end(), second.begin(), second.end());
        return all;
    };
    EXPECT_EQ(render(true, false), render(false, false));
    EXPECT_EQ(render(true, true), render(false, true));
}

TEST(SpectralBankKernel, DataForFewerPartialsOrNoneGivesTheSilentBlock)
{
    for (int run = 0; run < 4; ++run) {
        const bool none = run % 2 == 0;
        SpectralOscillatorSettings s;
        s.highQualitySine = run < 2;
        s.numOscillators = 5;
        // Count 5 needs 512 partials, so spectra of 16 must be turned down just like a missing
        // table.
        s.spectralData = none ? nullptr : test::randomSpectra(2, 16);
        SpectralRig rig(std::move(s));
        // The phase, the high gate, the layout and the first sample are set to telling values
        // beforehand, so that the checks show which of them the silent path rewrites and which it
        // leaves.
        rig.processor->_phases[0][3] = 0.125f;
        rig.gate.set(1.0f);
        rig.output()->layout = 2;
        rig.output()->samples()[0] = 1.0f;
        rig.block(1);
        EXPECT_EQ(rig.output()->layout, 0u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(rig.output()->samples()[i], 0.0f);
        }
        EXPECT_EQ(rig.processor->_phases[0][3], 0.125f) << "phases and gates stay";
        EXPECT_FALSE(rig.processor->_gateWasHigh[0]);
    }
}

TEST(SpectralBankKernel, RatioIndicesClampAndEmptyEventBuffersReadAsUnity)
{
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(2, 16);
    auto render = [&](auto setUp) {
        SpectralOscillatorSettings s;
        s.numOscillators = 0;
        s.spectralData = data;
        SpectralRig rig(std::move(s));
        // A fixed offset in hertz is added to the base, so a wrong numerator or denominator would
        // change the partials' increments and show up in the output.
        rig.frequencyOffset.set(40.0f);
        setUp(rig);
        return rig.block();
    };
    // Below the range the index must settle on 0 and above it on 14, the last ratio.
    EXPECT_EQ(render([](SpectralRig& r) { r.bank1Select.set(-3); r.bank0Select.set(99); }),
              render([](SpectralRig& r) { r.bank1Select.set(0); r.bank0Select.set(14); }));
    EXPECT_EQ(render([](SpectralRig& r) {
                  r.numerator.empty();
                  r.denominator.empty();
                  r.mirror.empty();
                  r.bank1Select.empty();
                  r.bank0Select.empty();
              }),
              render([](SpectralRig& r) { r.mirror.set(0); }));
}

TEST(SpectralBankKernel, ABlockOfNoFramesOnlyMarksTheOutputFull)
{
    SpectralOscillatorSettings s;
    s.spectralData = test::randomSpectra(2, 128);
    SpectralRig rig(std::move(s));
    rig.output()->samples()[0] = 5.0f;
    rig.engine.context()->chunkLength = 0;
    rig.block(1);
    // Layout changes to 2 even though nothing is rendered, and the old sample stays as it was.
    EXPECT_EQ(rig.output()->layout, 2u);
    EXPECT_EQ(rig.output()->samples()[0], 5.0f);
}

TEST(SpectralFastSine, TheParabolaFoldsToItsExactRows)
{
    const struct {
        float x, t, u, value;
    } rows[] = {{0.0f, 0.0f, 1.0f, 0.0f},         {0.0625f, 0.125f, 0.875f, 0.4375f}, {0.125f, 0.25f, 0.75f, 0.75f},
                {0.25f, 0.5f, 0.5f, 1.0f},        {0.375f, 0.25f, 0.75f, 0.75f},      {0.5f, 0.0f, 1.0f, 0.0f},
                {0.625f, -0.25f, 0.75f, -0.75f},  {0.75f, -0.5f, 0.5f, -1.0f},        {0.875f, -0.25f, 0.75f, -0.75f},
                {-0.25f, -0.5f, 0.5f, -1.0f},     {1.25f, 0.5f, 0.5f, 1.0f},          {8388608.25f, 0.0f, 1.0f, 0.0f},
                {-8388608.0f, 0.0f, 1.0f, 0.0f}};
    for (const auto& r : rows) {
        spectral::Vec y, q;
        spectral::ParabolaSine::fold(spectral::set1(r.x), y, q);
        alignas(32) float t[8], u[8], v[8];
        spectral::store(t, y);
        spectral::store(u, q);
        // The value is 4 t u: for x = 0.125, 4 x 0.25 x 0.75 = 0.75.
        spectral::store(v, spectral::ParabolaSine::level(y) * q);
        EXPECT_EQ(t[0], r.t) << r.x;
        EXPECT_EQ(u[0], r.u) << r.x;
        EXPECT_EQ(v[0], r.value) << r.x;
    }
    // Its largest deviation from the sine, 0.0560096 at 0.0751167.
    double worst = 0.0, at = 0.0;
    for (int i = 0; i < 1 << 20; ++i) {
        // With 2^20 steps each x is an exact float, so the deviation measured comes from the
        // parabola and not from the sample points.
        const float x = float(i) / float(1 << 20);
        spectral::Vec y, q;
        spectral::ParabolaSine::fold(spectral::set1(x), y, q);
        alignas(32) float v[8];
        spectral::store(v, spectral::ParabolaSine::level(y) * q);
        const double d = std::fabs(double(v[0]) - std::sin(2 * 3.14159265358979323846 * x));
        if (d > worst) {
            worst = d;
            at = x;
        }
    }
    EXPECT_NEAR(worst, 0.0560096, 1e-6);
    // One of the four mirror points 0.0751167, 0.4248833, 0.5751167, 0.9248833.
    const double half = std::fmod(at, 0.5);
    EXPECT_NEAR(std::min(half, 0.5 - half), 0.0751167, 1e-4) << at;
}

// A processor of the fast sine, one window of one context period (Ultra
// without module oversampling on a chunk of one frame), or as asked.
SpectralOscillatorSettings fast(base::core::SmartPtr<core::SpectralWavetableData> data, int quality = 2, int count = 0)
{
    SpectralOscillatorSettings s;
    s.highQualitySine = false;
    s.numOscillators = count;
    s.qualityMode = quality;
    s.spectralData = std::move(data);
    return s;
}

TEST(SpectralFastSine, ALevelFourPartialAtAQuarterTurnGivesTheQualitysGain)
{
    // Amplitude 1, mixed level 4, table phase 0.25 after the reset.
    const float gains[3] = {1.0f, 0.5f, 0.25f};
    for (int quality : {0, 1, 2}) {
        // The chunk is as long as one window, so a single window is rendered and its one value is
        // in the first frame.
        const std::uint32_t window = quality == 2 ? 1 : quality == 1 ? 2 : 4;
        SpectralRig rig(fast(test::singlePartials({1}, 16, 1.0f, 0.25f), quality), window, false);
        const std::vector<float> out = rig.block(1);
        EXPECT_EQ(out[0], gains[quality]) << quality;
        EXPECT_EQ(out[1], gains[quality]) << quality;
    }
}

TEST(SpectralFastSine, AllPartialsMutedGivePlusZero)
{
    base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(1, 16);
    // Partial 0 has increment 0 at any frequency, so the limit cannot silence it and its magnitude
    // has to be cleared by hand.
    data->magnitudes[0] = 0.0f; // the constant term never mutes
    SpectralRig rig(fast(data), 1, false);
    rig.frequencyOffset.set(1.0e6f);
    const std::vector<float> out = rig.block(1);
    EXPECT_EQ(out[0], 0.0f);
    // Equality alone would accept -0. Zero levels times a negative y give -0, but added to a lane
    // that starts at +0 they leave +0.
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_FALSE(std::signbit(out[1]));
}

TEST(SpectralFastSine, LanesAreSummedApartBeforeTheyAreFolded)
{
    // Partials 0 and 8 at mixed level 2^27, a quarter and three quarters of
    // a turn, cancel in lane 0 of eight; partial 4 adds 1 in lane 4. Four
    // lanes put all three in lane 0, where the 1 is lost.
    base::core::SmartPtr<core::SpectralWavetableData> data = test::singlePartials({0}, 16, 33554432.0f, 0.25f);
    data->magnitudes[8] = 33554432.0f;
    data->phases[8] = 0.75f;
    data->magnitudes[4] = 1.0f;
    data->phases[4] = 0.25f;
    SpectralRig rig(fast(data, 0), 4, false);
    rig.frequencyOffset.set(0.0f);
    // With base and offset both 0 the partials stand still, and none comes near the increment
    // limit.
    rig.numerator.set(0);
    EXPECT_EQ(rig.block(1)[0], LANES == 8 ? 1.0f : 0.0f);
}

TEST(SpectralFastSine, SevenSemitonesAreRoundedOnceAndStretchTwoOverflowsFromPartial128)
{
    SpectralRig rig(fast(test::singlePartials({1}, 16)), 1, false);
    rig.transpose.set(7.0f);
    rig.block(1);
    // The kernel rounds the octaves to float before taking the exponential in double, so the
    // expected frequency has to go through the same float.
    const float octaves = float(7.0 * (1.0 / 12.0));
    EXPECT_EQ(octaves, 0.583333313f);
    const float f = float(std::exp2(double(octaves)) * 261.6255653);
    EXPECT_EQ(rig.processor->_phases[0][1], f * float(1.0 / SpectralRig::kRate));

    SpectralRig wide(fast(test::randomSpectra(1, 256), 2, 4), 1, false);
    // 2 to the power 128 is beyond the float range, so from partial 128 on the factor is infinite.
    // The clamp turns the increment into 2, two whole cycles, and the phase returns to 0.
    wide.stretch.set(2.0f);
    wide.numerator.set(0);
    wide.frequencyOffset.set(0.001f);
    const std::vector<float> out = wide.block(1);
    EXPECT_TRUE(std::isfinite(out[0]));
    for (int p = 128; p < 256; ++p) {
        ASSERT_EQ(wide.processor->_phases[0][p], 0.0f) << "increment 2 leaves partial " << p << " where it was";
    }
    EXPECT_GT(wide.processor->_phases[0][10], 0.0f);

    // The infinite power gives increment 2 and the above-Nyquist flag: only
    // partials from 128 up in the data, and the block is muted. Bank ratios
    // of 0 make the product NaN, increment 0: the partials sound, standing.
    base::core::SmartPtr<core::SpectralWavetableData> high = test::randomSpectra(1, 256);
    // With the lower half silent, whatever is heard must come from partials whose factor overflows
    // when the stretch is 2.
    std::fill_n(high->magnitudes.begin(), 128, 0.0f);
    for (float stretch : {1.0f, 2.0f}) {
        for (float ratio : {1.0f, 0.0f}) {
            SpectralRig rig(fast(high, 2, 4), 1, false);
            rig.stretch.set(stretch);
            rig.bank1Ratio.set(ratio);
            rig.bank0Ratio.set(ratio);
            rig.numerator.set(0);
            rig.frequencyOffset.set(0.001f);
            const std::vector<float> sides = rig.block(1);
            // Only an infinite factor times a ratio of 1 reaches the limit. A ratio of 0 gives
            // increment 0, and a stretch of 1 with this tiny offset stays far below half a cycle.
            const bool muted = stretch == 2.0f && ratio == 1.0f;
            for (int c = 0; c < 2; ++c) {
                if (muted) {
                    EXPECT_EQ(sides[std::size_t(c)], 0.0f) << "side " << c;
                    EXPECT_FALSE(std::signbit(sides[std::size_t(c)])) << "side " << c;
                } else {
                    EXPECT_NE(sides[std::size_t(c)], 0.0f) << "stretch " << stretch << " ratio " << ratio;
                }
            }
            if (stretch == 2.0f) {
                for (int p = 128; p < 256; ++p) {
                    ASSERT_EQ(rig.processor->_phases[1][p], 0.0f) << "ratio " << ratio << " partial " << p;
                }
            }
        }
    }
}

TEST(SpectralFastSine, RaisingTheCountAgainStartsEveryPartialAtPhaseZero)
{
    SpectralRig rig(fast(test::randomSpectra(1, 512), 0, 5), 64, false);
    rig.numerator.set(0);
    rig.frequencyOffset.set(1.0f);
    rig.block();
    EXPECT_NE(rig.processor->_phases[0][300], 0.0f);
    engine::ArgumentsToNode sixteen;
    sixteen.addInt(0);
    // This message sets the count, here to 0 and so 16 partials. Lowering it leaves the higher
    // phases stale, and they are only cleared when the count rises again below.
    rig.processor->processMessage(2, &sixteen);
    EXPECT_NE(rig.processor->_phases[0][300], 0.0f) << "entries past the count are left";
    engine::ArgumentsToNode all;
    all.addInt(5);
    rig.processor->processMessage(2, &all);
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 512; ++p) {
            ASSERT_EQ(rig.processor->_phases[c][p], 0.0f) << c << "/" << p;
        }
    }
}

TEST(SpectralFastSine, FiveHundredTwelvePartialsBeginAsSixteenDo)
{
    // The same first sixteen partials, the others silent: the same sums and phases.
    for (bool parabola : {false, true}) {
        const base::core::SmartPtr<core::SpectralWavetableData> small = test::randomSpectra(2, 16, 5);
        base::core::SmartPtr<core::SpectralWavetableData> large(new core::SpectralWavetableData());
        large->tableCount = 2;
        large->partialCount = 512;
        large->magnitudes.assign(2 * 2 * 512, 0.0f);
        large->phases.assign(2 * 2 * 512, 0.25f);
        for (int f = 0; f < 2; ++f) {
            for (int p = 0; p < 16; ++p) {
                // The row length differs, 16 against 512, so the copy goes entry by entry; a block
                // copy would misplace the second table.
                large->magnitudes[std::size_t(f * 512 + p)] = small->magnitudes[std::size_t(f * 16 + p)];
                large->phases[std::size_t(f * 512 + p)] = small->phases[std::size_t(f * 16 + p)];
            }
        }
        SpectralOscillatorSettings a = fast(small, 0, 0);
        SpectralOscillatorSettings b = fast(large, 0, 5);
        a.highQualitySine = b.highQualitySine = !parabola;
        SpectralRig sixteen(std::move(a), 64, false);
        SpectralRig all(std::move(b), 64, false);
        for (SpectralRig* rig : {&sixteen, &all}) {
            rig->position.set(0.25f, 0.5f);
        }
        for (int block = 0; block < 2; ++block) {
            // The added partials come later in each lane and contribute only zeros, so the sums
            // must be equal exactly and not just closely.
            EXPECT_EQ(sixteen.block(), all.block()) << parabola << " block " << block;
        }
        for (int p = 0; p < 16; ++p) {
            EXPECT_EQ(sixteen.processor->_phases[1][p], all.processor->_phases[1][p]) << p;
        }
    }
}

TEST(SpectralFastSine, OneTunedCycleIsTheClosedFormsParabolas)
{
    constexpr int P = 128;
    constexpr int M = 2 * P;
    constexpr double RATE = 32768.0;
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(1, P, 31);
    SpectralRig rig(fast(data, 2, 3), M, false, RATE);
    rig.numerator.set(0);
    // The offset is 32768 / 256 = 128 Hz, or 1/256 of a cycle per frame, so the block holds one
    // full cycle of the fundamental. The highest partial, 127, advances 127/256 per frame and
    // stays just under the limit.
    rig.frequencyOffset.set(float(RATE / M));
    const std::vector<float> ours = rig.block();
    std::vector<double> closed(M, 0.0);
    double peak = 0.0;
    for (int n = 0; n < M; ++n) {
        for (int p = 0; p < P; ++p) {
            // The sine phase as the kernel forms it: the table phase plus the
            // running phase, one float addition.
            const float running = float(double((p * n) % M) / M);
            // The running phase is a multiple of 1/256 and so exact in float: for p = 3 and n =
            // 100, 300 mod 256 is 44, which gives 0.171875.
            double f = double(data->phases[std::size_t(p)] + running);
            f -= std::floor(f);
            // One parabola for each half cycle, both with peak 1: at f = 0.25, 16 x 0.25 x 0.25 =
            // 1. The 0.25 on the next line is the gain of one-frame windows.
            const double s = f < 0.5 ? 16 * f * (0.5 - f) : -16 * (f - 0.5) * (1 - f);
            closed[std::size_t(n)] += 0.25 * data->magnitudes[std::size_t(p)] * s;
        }
        peak = std::max(peak, std::fabs(closed[std::size_t(n)]));
    }
    for (int n = 0; n < M; ++n) {
        // The tolerance is relative to the loudest frame because the rounding of 128 float terms
        // grows with their size and not with the sum, which may nearly cancel in some frames.
        EXPECT_NEAR(ours[2 * std::size_t(n)], closed[std::size_t(n)], 1e-6 * peak) << "frame " << n;
    }
}

} // namespace
} // namespace tmo::common_atoms
