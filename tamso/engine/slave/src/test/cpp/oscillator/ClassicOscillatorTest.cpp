// The classic oscillator's engine in process: its shared tables, its unison
// layout, what its four shapes sound like (an FFT of 2^15 frames, against a
// PolyBLEP sawtooth measured alike), and its output sample for sample against
// a double-precision model of the corner table with an exact windowed sinc.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Spectrum.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/oscillator/ClassicOscillator.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;
using test::hzOf;

constexpr double RATE = 48000.0;
constexpr double PI = 3.14159265358979323846;

// AudioBuffer::create hands out the memory, so ownership has to end in AudioBuffer::destroy rather
// than in a plain delete.
struct BufferDeleter {
    void operator()(engine::AudioBuffer* b) const noexcept { engine::AudioBuffer::destroy(b); }
};
using Buffer = std::unique_ptr<engine::AudioBuffer, BufferDeleter>;

// Writes only the first eight samples, although the tests render up to 32 frames a call. The value
// therefore has to reach the oscillator through layout 0 and not as a filled buffer.
Buffer constant(float value)
{
    Buffer b(engine::AudioBuffer::create(64, 1));
    b->layout = 0;
    for (int i = 0; i < 8; ++i) {
        b->samples()[i] = value;
    }
    return b;
}

// The test rows fill this by position, so the order of the fields matters: {-1.0f, 0.0f, 0.3f}
// means shape -1, sub 0 and width1 0.3. The order differs from that of ClassicOscillatorInputs,
// which takes the widths before the sub.
struct Settings {
    float shape = 0.0f;
    float sub = 0.0f;
    float width1 = 0.5f;
    float width2 = 0.5f;
    float sync = 0.0f;
};

// The oscillator's inputs as constants.
struct Constants {
    explicit Constants(const Settings& s)
        : shape(constant(s.shape)), width1(constant(s.width1)), width2(constant(s.width2)), sub(constant(s.sub)),
          sync(constant(s.sync))
    {
    }
    // Returns bare pointers into the buffers this object owns, so it must outlive every render
    // call of the oscillator that received them.
    ClassicOscillatorInputs inputs() const { return {shape.get(), width1.get(), width2.get(), sub.get(), sync.get()}; }
    Buffer shape, width1, width2, sub, sync;
};

// `frames` interleaved stereo frames in render calls of 32, after `skip` frames.
std::vector<float> render(osc_super& osc, float pitch, std::size_t frames, std::size_t skip = 0)
{
    std::vector<float> out(2 * (frames + skip));
    // The last call takes what remains: 3000 frames make 93 calls of 32 and one of 24. Skipped
    // frames are rendered like the others and cut off afterwards, so the oscillator's state runs
    // through them.
    for (std::size_t j = 0; j < frames + skip; j += 32) {
        osc.render(pitch, int(std::min<std::size_t>(32, frames + skip - j)), out.data() + 2 * j, 0);
    }
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(2 * skip));
    return out;
}

// A plain ramp from -1 to 1 with a quadratic correction in the one sample on either side of its
// drop. It keeps no state but the phase, so it needs no settling time before it is measured.
std::vector<float> polyBlepSaw(double hz, std::size_t frames)
{
    std::vector<float> out(frames);
    const double dt = hz / RATE;
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 2.0 * phase - 1.0;
        if (phase < dt) {
            const double t = phase / dt;
            // Just after the wrap t runs from 0 to 1. At t = 0 this subtracts -1, which lifts the
            // ramp's -1 to 0, the middle of the jump.
            v -= t + t - t * t - 1.0;
        } else if (phase > 1.0 - dt) {
            const double t = (phase - 1.0) / dt;
            // Just before the wrap t runs from -1 to 0 and (t + 1)^2 is subtracted, so the value
            // approaches 0 from above and meets the other half there.
            v -= t * t + t + t + 1.0;
        }
        out[i] = float(v);
        phase += dt;
        phase -= std::floor(phase);
    }
    return out;
}

TEST(ClassicOscillatorTables, KernelRowsSumToOneAndRatiosFollowSemitones)
{
    const ClassicOscillatorTables& t = classicOscillatorTables();
    // Row 256 is included because it is the end point towards which row 255 interpolates. A row
    // that sums to 1 makes a corner of height a add a step of height a once it is integrated.
    for (int row = 0; row <= 256; row += 16) {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) {
            sum += t.blitSinc[row][k];
        }
        EXPECT_NEAR(sum, 1.0, 0.02) << "row " << row;
    }
    // Row 0 peaks at tap 5; the increments interpolate towards the next row.
    EXPECT_EQ(std::max_element(t.blitSinc[0], t.blitSinc[0] + 12) - t.blitSinc[0], 5);
    // Columns 0 to 11 are the taps and column k + 12 holds the increment of tap k, so column 15
    // belongs to tap 3. Increments are per 1/65536 of the distance between two rows.
    EXPECT_FLOAT_EQ(t.blitSinc[10][3] + 65536.0f * t.blitSinc[10][15], t.blitSinc[11][3]);
    EXPECT_EQ(t.blitSinc[256][12], 0.0f);
    // The half semitone expects the midpoint of the chord, about 1.02973, and not the exact power,
    // about 1.02930. The tolerance of 2e-6 tells the two apart.
    const struct {
        float semitones;
        double ratio;
    } rows[] = {{0, 1.0}, {12, 2.0}, {-12, 0.5}, {69, hzOf(69) / 8.175798915}, {0.5, 1.0 + 0.5 * (std::pow(2.0, 1 / 12.0) - 1)}};
    for (const auto& r : rows) {
        EXPECT_NEAR(pitchRatio(r.semitones), r.ratio, r.ratio * 2e-6) << r.semitones;
        // The lookups are interpolated separately, so between whole semitones they are not exact
        // reciprocals: at 0.5 the product is about 1.0008. Hence the wider tolerance.
        EXPECT_NEAR(pitchRatioInverse(r.semitones) * pitchRatio(r.semitones), 1.0, 3e-3) << r.semitones;
    }
    EXPECT_NEAR(pitchRatioInverse(69.0f), 1.0 / 53.81737, 1e-7);
    // Far out of range the lookups stay finite.
    EXPECT_TRUE(std::isfinite(pitchRatio(1e9f)));
    EXPECT_TRUE(std::isfinite(pitchRatioInverse(-1e9f)));
}

TEST(ClassicOscillatorUnison, VoicesSpreadFromLeftToRightWithEqualPower)
{
    // The inner voices do not follow one another across the field: four voices sit at 1, -1/3, 1/3
    // and -1.
    const struct {
        int voices;
        std::vector<float> pans;
    } rows[] = {
        {1, {0}}, {2, {1, -1}}, {3, {1, 0, -1}}, {4, {1, -1.0f / 3, 1.0f / 3, -1}}, {5, {1, -0.5f, 0, 0.5f, -1}},
    };
    for (const auto& r : rows) {
        osc_super osc(48000.0f, 7);
        osc.voiceCount = r.voices;
        osc.detune = 0.5f;
        // The gains and start phases read below are derived from voiceCount and detune, so both
        // are set before this call.
        osc.layOutUnison();
        EXPECT_FLOAT_EQ(osc.voiceGain, 1.0f / std::sqrt(float(r.voices)));
        for (int i = 0; i < r.voices; ++i) {
            // A position p gives the channel gains 1 - p and 1 + p. The middle gets 1 and 1, an
            // end gets 0 and 2, and the pair sums to 2.
            EXPECT_NEAR(osc.panLeft[i], 1.0f - r.pans[i], 1e-6) << r.voices << " voices, voice " << i;
            EXPECT_NEAR(osc.panRight[i], 1.0f + r.pans[i], 1e-6) << r.voices << " voices, voice " << i;
            // Random start phases of at most half a cycle of the voice.
            EXPECT_GE(osc.nextImpulse[i], 0.0f);
            EXPECT_LE(osc.nextImpulse[i], 0.5f * 1.1f);
        }
    }
}

// The expected fundamental is given beside the pitch because the shape can move it: pitch 69
// sounds at 880 Hz as a double saw and at 220 Hz as the sub.
struct SpectrumCase {
    std::string name;
    Settings settings;
    float pitch;
    double fundamental;
};

class ClassicOscillatorSound : public ::testing::TestWithParam<SpectrumCase> {};

// One voice at 48 kHz; 2^15 frames after a second of settling.
Spectrum spectrumOf(const SpectrumCase& c, std::vector<float>* leftOut = nullptr)
{
    Constants constants(c.settings);
    osc_super osc(float(RATE), 11);
    osc.inputs = constants.inputs();
    osc.start(c.pitch);
    // The settling time lets the start-up offset die away. With the model's leak of at most (1 -
    // 40/48000)^2 a frame, 48000 frames shrink it by a factor of about e^80.
    const std::vector<float> out = render(osc, c.pitch, 1 << 15, 48000);
    const std::vector<float> left = test::channel(out, 2, 0);
    EXPECT_EQ(left, test::channel(out, 2, 1)) << "one centred voice: both channels alike";
    if (leftOut != nullptr) {
        *leftOut = left;
    }
    return Spectrum(left, RATE);
}

TEST_P(ClassicOscillatorSound, HasItsFundamentalAndNoAliasAbove40DecibelsUnderIt)
{
    const SpectrumCase& c = GetParam();
    const Spectrum spectrum = spectrumOf(c);
    // The bins lie 48000 / 32768, about 1.46 Hz, apart, so a tolerance of 0.5 Hz needs a peak
    // located more finely than the nearest bin.
    EXPECT_NEAR(spectrum.peakFrequency(c.fundamental, 10.0), c.fundamental, 0.5);
    // The comparison with the loudest bin leaves out the first four bins, up to about 4.4 Hz, so
    // that a remaining constant offset cannot count as a partial.
    const double fundamental = spectrum.peakLevel(c.fundamental, 10.0);
    // The fundamental is the loudest partial.
    EXPECT_NEAR(*std::max_element(spectrum.decibels.begin() + 4, spectrum.decibels.end()), fundamental, 0.01);
    const double alias = spectrum.loudestNonHarmonic(c.fundamental, 20000.0);
    EXPECT_LE(alias, fundamental - 40.0) << "loudest non-harmonic peak";
    // At shape -1 without sub and with the default width of one half the wave is symmetric, so its
    // even harmonics should vanish. At 440 Hz the loop checks 880 Hz up to 19360 Hz.
    if (c.settings.shape == -1.0f && c.settings.sub == 0.0f) {
        for (int k = 2; k * c.fundamental < 20000.0; k += 2) {
            EXPECT_LE(spectrum.peakLevel(k * c.fundamental, 3.0), fundamental - 40.0) << "harmonic " << k;
        }
    }
}

// The model's corner table spans two cycles, which explains the fundamentals. With default widths
// the double saw jumps at all four corners, twice a cycle; the saw jumps at every second one; the
// sub goes down once and up once in the two cycles.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ClassicOscillatorSound,
    ::testing::Values(SpectrumCase{"Saw440", {}, 69.0f, 440.0}, SpectrumCase{"Saw880", {}, 81.0f, 880.0},
                      SpectrumCase{"Saw1760", {}, 93.0f, 1760.0},
                      SpectrumCase{"Square440", {-1.0f}, 69.0f, 440.0},
                      SpectrumCase{"DoubleSaw440", {1.0f}, 69.0f, 880.0},
                      SpectrumCase{"Sub440", {0.0f, 1.0f}, 69.0f, 220.0},
                      SpectrumCase{"Chord261", {}, 60.0f, hzOf(60)}),
    [](const auto& info) { return info.param.name; });

TEST(ClassicOscillatorSound, AliasesLessThanAPolyBlepSawtooth)
{
    for (float pitch : {69.0f, 81.0f, 93.0f}) {
        const double hz = hzOf(pitch);
        const Spectrum ours = spectrumOf({"saw", {}, pitch, hz});
        // The PolyBLEP saw falls where ours rises: the sign leaves the spectrum alone.
        const Spectrum blep(polyBlepSaw(hz, 1 << 15), RATE);
        // Each margin is taken against the wave's own fundamental, so the different amplitudes of
        // the two sawtooths cancel out.
        const double oursMargin = ours.peakLevel(hz, 10) - ours.loudestNonHarmonic(hz, 20000.0);
        const double blepMargin = blep.peakLevel(hz, 10) - blep.loudestNonHarmonic(hz, 20000.0);
        EXPECT_GE(oursMargin, blepMargin + 8.0) << "pitch " << pitch << ": ours " << oursMargin << " dB, PolyBLEP "
                                                << blepMargin << " dB";
    }
}

// 2^(x / 12) and 2^(-x / 12), interpolated linearly between whole
// semitones as the oscillator's lookups are.
double semitoneRatio(double x, double sign)
{
    // Rounding down keeps the fraction in 0 to 1 for negative x too: -0.5 becomes semitone -1 plus
    // one half.
    const double whole = std::floor(x);
    const double low = std::pow(2.0, sign * whole / 12.0);
    return low + (x - whole) * (std::pow(2.0, sign * (whole + 1) / 12.0) - low);
}

// The oscillator as a double-precision model: the corner table in absolute
// time, each corner an exact windowed sinc, the slopes summed, one voice.
std::vector<double> reference(const Settings& in, double pitch, std::size_t frames)
{
    // Uses the inverse lookup and not the reciprocal of the forward one. At a fractional pitch
    // such as 45.5 they differ by nearly 0.1 %, and an error in the period would add up over the
    // frames.
    const double samplesPerCycle = RATE / 8.175798915 * semitoneRatio(pitch, -1);
    const double cyclesPerSample = 1.0 / samplesPerCycle;
    const double q = 8.175798915 * semitoneRatio(pitch, 1) / RATE;
    // The integrator's decay per frame is the smaller of two factors. At 440 Hz they are about
    // 0.99926 and 0.99833, so the second holds; the first takes over near 1 kHz.
    const double leak = std::min(std::exp2(-0.029146317 * 4 * std::min(1.0, q)), std::pow(1.0 - 40.0 / RATE, 2));
    const double s = std::clamp(double(in.shape), -1.0, 1.0);
    const double u = std::clamp(double(in.sub), -1.0, 1.0);
    const double sync = in.sync;
    const bool master = sync > 0.0;
    // The length of a synced cycle in cycles of the pitch: a sync of 7 semitones gives about
    // 0.667. The cap keeps pitch plus sync at 135 or below.
    const double cycle = semitoneRatio(std::min(135.0 - pitch, sync), -1);
    // How far the wave falls in one cycle: 1 for the saw, 2 for the double saw, 0 for the pulse
    // and for the sub alone.
    const double ramp = (1 - u) * (s + 1);
    // A corner in the last frame still writes eleven places further on, so both arrays need room
    // past the end.
    std::vector<double> ring(frames + 16, 0.0), slopes(frames + 16, 0.0);
    double impulse = 0.0, nextSync = 0.0, level = 0.0, slope = 0.0, w1 = 0.0, w2 = 0.0;
    int segment = 0;
    const double end = double(frames) * cyclesPerSample;
    while ((master && nextSync < end) || impulse < end) {
        // The master restarts the table when its tick comes before the pending corner. Both times
        // start at 0, so the first corner is placed and at once followed by a restart at time 0,
        // whose jump is 0.
        if (master && nextSync < impulse) {
            // level was already booked to the end of the segment. The part of the ramp that is now
            // cut off has to be given back before impulse is overwritten.
            level += slope * (impulse - nextSync);
            impulse = nextSync;
            nextSync += 2.0;
            segment = 0;
        }
        double a = 0.0, duration = 0.0;
        switch (segment) {
        case 0: {
            // The clamp keeps each segment longer than zero, so time advances with every corner.
            w1 = std::clamp(double(in.width1), 0.001, 0.999);
            w2 = 2 * std::clamp(double(in.width2), 0.001, 0.999);
            // This corner aims at an absolute level and the other three are relative jumps, so
            // each pass starts from the same level even after a sync cut the last one short. The
            // plain saw has target 0.5: its first jump is 0.5 from silence, later ones are 1 from
            // -0.5.
            const double target = (1 - u) * ((s + 1) / 2 - s * (1 - w1)) + u * (2 - w2) / 2;
            a = target - level;
            level = target - w2 * w1 * ramp;
            duration = cycle * w1 * w2;
            break;
        }
        case 1:
            a = (1 - u) * s - u;
            level += a + ramp * (1 - w1) * (w2 - 2);
            duration = cycle * (1 - w1) * (2 - w2);
            break;
        case 2:
            a = 1 - u;
            level += a + ramp * w1 * (w2 - 2);
            duration = cycle * w1 * (2 - w2);
            break;
        default:
            a = (1 - u) * s + u;
            level += a + ramp * w2 * (w1 - 1);
            duration = cycle * (1 - w1) * w2;
            break;
        }
        const double position = impulse * samplesPerCycle;
        const auto t = std::size_t(position);
        const double phase = position - double(t);
        for (int k = 0; k < 12; ++k) {
            // The sinc's centre, b = 1, falls on tap 5 + phase, so each corner sounds five samples
            // late. The window reaches 1 there and 0 six samples to either side.
            const double b = phase + 6.0 - k;
            const double window = 0.42 - 0.5 * std::cos((b - 7) * PI / 6) + 0.08 * std::cos((b - 7) * PI / 3);
            const double x = 0.91 * (b - 1);
            // The argument is exactly 0 at tap 5 when a corner falls on a whole sample, as the one
            // at time 0 does; the test avoids 0 / 0.
            const double sinc = x == 0 ? 1.0 : std::sin(PI * x) / (PI * x);
            // The factor 0.91 makes up for the sinc stretched by the same amount, so the taps
            // still sum to about 1.
            ring[t + k] += a * 0.91 * window * sinc;
        }
        const double newSlope = ramp / cycle;
        // Only the change of slope is stored, because the output loop keeps a running sum. With
        // constant settings just the first corner contributes.
        slopes[t + 6] += newSlope - slope;
        slope = newSlope;
        impulse += duration;
        segment = (segment + 1) & 3;
    }
    std::vector<double> out(frames);
    double slopeSum = 0.0, state = 0.0;
    for (std::size_t j = 0; j < frames; ++j) {
        slopeSum += slopes[j];
        // Integrating turns the impulses into steps and the constant slope into a falling ramp;
        // cyclesPerSample converts the slope from per cycle to per frame.
        state = leak * state + ring[j] - slopeSum * cyclesPerSample;
        out[j] = state;
    }
    return out;
}

TEST(ClassicOscillatorKernel, FollowsADoubleModelOfItsCornersAfterARestart)
{
    const struct {
        const char* name;
        Settings settings;
        float pitch;
    } rows[] = {
        {"saw", {}, 69.0f},
        {"pulse", {-1.0f, 0.0f, 0.3f}, 57.0f},
        {"double saw", {1.0f}, 69.0f},
        {"morph with sub", {-0.4f, 0.35f, 0.2f, 0.7f}, 45.5f},
        {"sub alone", {0.0f, 1.0f, 0.5f, 0.25f}, 60.0f},
        {"synced", {0.0f, 0.0f, 0.5f, 0.5f, 7.0f}, 48.0f},
        {"synced pulse", {-1.0f, 0.0f, 0.6f, 0.5f, 19.5f}, 40.0f},
        {"clamped", {3.0f, -2.0f, 0.0f, 1.5f}, 62.0f},
    };
    constexpr std::size_t FRAMES = 3000;
    for (const auto& r : rows) {
        Constants constants(r.settings);
        osc_super osc(float(RATE), 3);
        osc.inputs = constants.inputs();
        osc.start(r.pitch);
        // The model has its first corner at time 0 and starts from level 0, so the restart must
        // follow start for the two to line up.
        osc.hardRestart();
        const std::vector<float> out = render(osc, r.pitch, FRAMES);
        const std::vector<double> expected = reference(r.settings, r.pitch, FRAMES);
        double worst = 0.0, peak = 0.0;
        for (std::size_t j = 0; j < FRAMES; ++j) {
            worst = std::max(worst, std::fabs(double(out[2 * j]) - expected[j]));
            peak = std::max(peak, std::fabs(expected[j]));
        }
        // The bound is absolute up to a peak of 1 and relative above it. The clamped row needs
        // this: shape 1 with sub -1 gives a ramp of 4 a cycle.
        EXPECT_LT(worst, 2e-3 * std::max(1.0, peak)) << r.name << ", peak " << peak;
        // Without this a silent model and a silent oscillator would agree and pass.
        EXPECT_GT(peak, 0.2) << r.name << ": the model sounds";
    }
}

TEST(ClassicOscillatorKernel, AboveTheTopPitchPlaysTheTopPitchAndANanPitchStaysBounded)
{
    Constants constants(Settings{});
    // Equal constructor arguments and equal start pitches give both the same starting state, which
    // the exact comparison of their output needs.
    osc_super top(float(RATE), 5), above(float(RATE), 5);
    top.inputs = above.inputs = constants.inputs();
    top.start(148.0f);
    above.start(148.0f);
    EXPECT_EQ(render(top, 148.0f, 512), render(above, 300.0f, 512));
    osc_super nan(float(RATE), 5);
    nan.inputs = constants.inputs();
    nan.start(60.0f);
    // Eight ordinary calls come first, so the NaN reaches an oscillator that is already running.
    render(nan, 60.0f, 256);
    for (float v : render(nan, std::nanf(""), 256)) {
        ASSERT_FALSE(std::fabs(v) > 100.0f);
    }
    // NaN widths and a detune of a million semitones over 16 voices end
    // every render call (each voice places a bounded number of corners).
    Settings wild;
    wild.width1 = std::nanf("");
    wild.sync = 1e6f;
    Constants wildConstants(wild);
    osc_super spread(float(RATE), 5);
    spread.inputs = wildConstants.inputs();
    spread.voiceCount = 16;
    spread.detune = 1e6f;
    spread.start(60.0f);
    // The size follows from render alone; what counts here is that the calls return.
    EXPECT_EQ(render(spread, 60.0f, 1024).size(), 2048u);
}

} // namespace
} // namespace tmo::common_atoms
