// The any-ratio converter kit and the high-quality resampler over it: measured with
// sines on the kit's double output (attenuation of aliases and images, passband
// ripple, the −3 dB point, the delay from the phase), then the resampler's pacing,
// block-split identity, silence, channel separation and allocation-free process.

#include "dsp/HighQualityRealtimeResampler.h"
#include "dsp/SincResamplerKit.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace dsp {
namespace {

constexpr double kPi = std::numbers::pi;

struct Pair {
    std::uint32_t in, out;
};

// The pairs the engine meets: powers of two, the thirds of a 132.3 kHz engine, the family change.
const Pair kPairs[] = {{96000, 48000},  {192000, 48000}, {48000, 96000}, {132300, 88200},
                       {48000, 44100},  {44100, 48000},  {44100, 352800}};
const int kCodes[] = {5, 10, 20, 250, 40};

// A Kaiser window whose sidelobes lie below −200 dB.
std::vector<double> analysisWindow(std::size_t n)
{
    const double beta = 24.0;
    auto i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 500 && term > sum * 1e-20; ++k) {
            term *= x * x / 4.0 / (double(k) * k);
            sum += term;
        }
        return sum;
    };
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = 2.0 * double(i) / double(n - 1) - 1.0;
        w[i] = i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(beta);
    }
    return w;
}

// The delayed stream a caller sees: the kit's head zeros, then its output, run in blocks.
std::vector<double> runKit(SincResamplerKit& kit, const std::vector<double>& input, std::size_t block)
{
    std::vector<double> out(kit.headSamples(), 0.0);
    for (std::size_t at = 0; at < input.size(); at += block) {
        const int n = int(std::min(block, input.size() - at));
        double* produced = nullptr;
        const int count = kit.process(input.data() + at, n, produced);
        out.insert(out.end(), produced, produced + count);
    }
    return out;
}

// One tone through a kit; the component of the output at `frequency` (Hz at the
// output rate), as a phasor of the sine's amplitude, over the last `span` samples.
struct ToneRun {
    std::vector<double> output;
    std::size_t start;
    std::vector<double> window;
    double rate;

    std::complex<double> component(double frequency) const
    {
        std::complex<double> sum = 0.0;
        double weight = 0.0;
        for (std::size_t k = 0; k < window.size(); ++k) {
            const double phase = -2.0 * kPi * frequency * double(start + k) / rate;
            sum += window[k] * output[start + k] * std::complex<double>(std::cos(phase), std::sin(phase));
            weight += window[k];
        }
        return 2.0 * sum / weight;
    }
    // Amplitude of everything in the span, from its power.
    double amplitude() const
    {
        double power = 0.0, weight = 0.0;
        for (std::size_t k = 0; k < window.size(); ++k) {
            power += window[k] * output[start + k] * output[start + k];
            weight += window[k];
        }
        return std::sqrt(2.0 * power / weight);
    }
};

ToneRun runTone(const Pair& pair, int code, double frequency, std::size_t span)
{
    const HighQualitySettings s = highQualitySettings(code);
    SincResamplerKit kit(pair.in, pair.out, 512, s.bandPercent, s.attenuationDb);
    const double ratio = double(pair.out) / pair.in;
    const std::size_t settle = std::size_t(std::ceil(2.0 * kit.delay() * ratio)) + 64;
    const std::size_t inputs = std::size_t(double(settle + span) / ratio) + 1024;
    std::vector<double> x(inputs);
    for (std::size_t n = 0; n < inputs; ++n)
        x[n] = std::sin(2.0 * kPi * frequency * double(n) / pair.in);
    ToneRun run{runKit(kit, x, 512), settle, analysisWindow(span), double(pair.out)};
    EXPECT_GE(run.output.size(), settle + span);
    return run;
}

double dB(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-30)); }

// Every quality code at every pair: the worst alias (down) or image (up) from fN on
// stays at or below −A dB; the passband ripple is within ±0.01 dB; the −3 dB point
// lies inside the transition band; the delay from the phase of passband sines is
// the reported latency within 0.01 input samples.
TEST(SincResamplerKitTest, MeetsTheBandAttenuationAndDelayOfEveryQualityCode)
{
    for (const Pair& pair : kPairs) {
        for (int code : kCodes) {
            SCOPED_TRACE(testing::Message() << pair.in << " -> " << pair.out << " code " << code);
            const HighQualitySettings s = highQualitySettings(code);
            const double b = s.bandPercent / 100.0;
            const double fN = 0.5 * std::min(pair.in, pair.out);
            const bool up = pair.out > pair.in;
            // Image or alias separations of b·fN/5 at the output rate need this span.
            const std::size_t span = std::size_t(std::clamp(12.0 * pair.out / (0.2 * b * fN), 8192.0, 262144.0));

            double worst = -400.0;
            if (up) {
                // Tones at and inside the transition band; images at k·in ± f up to the output Nyquist.
                for (double u : {1.0, 0.5, 0.1}) {
                    const double f = fN * (1.0 - b * u);
                    const ToneRun run = runTone(pair, code, f, span);
                    for (double k = 1.0; k * pair.in - f < 0.5 * pair.out; k += 1.0) {
                        worst = std::max(worst, dB(std::abs(run.component(k * pair.in - f))));
                        if (k * pair.in + f < 0.5 * pair.out)
                            worst = std::max(worst, dB(std::abs(run.component(k * pair.in + f))));
                    }
                }
            } else {
                // Tones from just above fN to the input Nyquist: all the output holds is their alias.
                const double top = 0.5 * pair.in;
                for (double f : {fN * (1.0 + 0.1 * b), fN * (1.0 + b), 0.5 * (fN + top), 0.98 * top})
                    if (f < top)
                        worst = std::max(worst, dB(runTone(pair, code, f, std::min<std::size_t>(span, 16384)).amplitude()));
            }
            EXPECT_LE(worst, -s.attenuationDb);

            // Passband and transition: gains of tones below fN, and the delay from their phase.
            const SincResamplerKit kit(pair.in, pair.out, 512, s.bandPercent, s.attenuationDb);
            EXPECT_EQ(kit.getLatency(), int(std::floor(kit.delay())));
            double lowest = 0.0, highest = -1.0;
            for (double u : {0.01, 0.25, 0.6, 0.9, 1.0}) {
                const double f = fN * (1.0 - b) * u;
                // At least a few dozen periods in the span, so the tone's negative frequency stays out.
                const std::size_t periods = std::size_t(std::max(8192.0, 40.0 * pair.out / f));
                const std::complex<double> c = runTone(pair, code, f, periods).component(f);
                const double gain = dB(std::abs(c));
                lowest = std::min(lowest, gain);
                highest = std::max(highest, gain);
                // sin(2πf(t − D)) seen at the output gives the phasor e^{−i(π/2 + 2πfD/in)}.
                const double measured = -(std::arg(c) + kPi / 2.0) / (2.0 * kPi * f / pair.in);
                const double period = double(pair.in) / f;
                const double delay = kit.getLatency() + kit.getLatencyFraction();
                const double error = std::remainder(measured - delay, period);
                EXPECT_LE(std::abs(error), 0.01) << f << " Hz";
            }
            EXPECT_LE(highest, 0.01);
            EXPECT_GE(lowest, -0.01);
            const double inner = dB(std::abs(runTone(pair, code, fN * (1.0 - 0.75 * b), 16384).component(fN * (1.0 - 0.75 * b))));
            const double outer = dB(std::abs(runTone(pair, code, fN * (1.0 - 0.15 * b), 16384).component(fN * (1.0 - 0.15 * b))));
            EXPECT_GT(inner, -3.0);
            EXPECT_LT(outer, -3.0);
        }
    }
}

// The figures each setting had before its filters were made faster, held as bounds
// so that a cheaper design cannot trade them away unseen: the passband's ripple
// (every code's passband as flat as its stopband is deep, none rippling more than
// the relaxed codes' window did), the −3 dB point (not lower in the transition),
// and the worst image or alias. Besides the codes, the 95 % / 175 dB setting
// measured against other converters. On the kit's doubles, at a power-of-two pair
// each way (the steep stage by blocks) and two rational ones (the relaxed
// polyphase stage behind it).
TEST(SincResamplerKitTest, EachSettingKeepsItsFlatPassbandItsMinus3DecibelPointAndItsStopband)
{
    struct Setting {
        const char* name;
        double bandPercent, attenuationDb;
        double ripple;       // |gain| in dB at most, passband tones to its edge
        double minus3Point;  // over fN: the gain there is still above −3 dB (to 1e-4 below the figure)
    };
    const Setting settings[] = {
        {"code 5", highQualitySettings(5).bandPercent, highQualitySettings(5).attenuationDb, 1e-7, 0.9954},
        {"code 10", highQualitySettings(10).bandPercent, highQualitySettings(10).attenuationDb, 5e-5, 0.9883},
        {"code 20", highQualitySettings(20).bandPercent, highQualitySettings(20).attenuationDb, 1.5e-4, 0.9765},
        {"code 250", highQualitySettings(250).bandPercent, highQualitySettings(250).attenuationDb, 1e-2, 0.9022},
        {"code 40", highQualitySettings(40).bandPercent, highQualitySettings(40).attenuationDb, 5e-4, 0.9528},
        {"95 % / 175 dB", 5.0, 175.0, 1e-7, 0.9718},
    };
    const Pair pairs[] = {{48000, 96000}, {96000, 48000}, {44100, 48000}, {132300, 88200}};
    for (const Setting& setting : settings) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(testing::Message() << setting.name << ", " << pair.in << " -> " << pair.out);
            const double b = setting.bandPercent / 100.0;
            const double fN = 0.5 * std::min(pair.in, pair.out);
            const bool up = pair.out > pair.in;
            SincResamplerKit kit(pair.in, pair.out, 512, setting.bandPercent, setting.attenuationDb);
            const double ratio = double(pair.out) / pair.in;
            const std::size_t settle = std::size_t(std::ceil(2.0 * kit.delay() * ratio)) + 64;
            const auto tone = [&](double f, std::size_t span) {
                kit.clear();
                const std::size_t inputs = std::size_t(double(settle + span) / ratio) + 1024;
                std::vector<double> x(inputs);
                for (std::size_t n = 0; n < inputs; ++n)
                    x[n] = std::sin(2.0 * kPi * f * double(n) / pair.in);
                ToneRun run{runKit(kit, x, 512), settle, analysisWindow(span), double(pair.out)};
                EXPECT_GE(run.output.size(), settle + span);
                return run;
            };

            double ripple = 0.0;
            for (double u : {0.02, 0.15, 0.3, 0.45, 0.6, 0.75, 0.85, 0.95, 1.0}) {
                const double f = fN * (1.0 - b) * u;
                const std::size_t span = std::size_t(std::max(16384.0, 40.0 * pair.out / f));
                ripple = std::max(ripple, std::abs(dB(std::abs(tone(f, span).component(f)))));
            }
            EXPECT_LE(ripple, setting.ripple);

            const double f3 = setting.minus3Point * fN;
            EXPECT_GT(dB(std::abs(tone(f3, 16384).component(f3))), -3.0);

            const std::size_t span = std::size_t(std::clamp(12.0 * pair.out / (0.2 * b * fN), 8192.0, 262144.0));
            double worst = -400.0;
            if (up) {
                for (double u : {1.0, 0.5, 0.1}) {
                    const double f = fN * (1.0 - b * u);
                    const ToneRun run = tone(f, span);
                    for (double k = 1.0; k * pair.in - f < 0.5 * pair.out; k += 1.0) {
                        worst = std::max(worst, dB(std::abs(run.component(k * pair.in - f))));
                        if (k * pair.in + f < 0.5 * pair.out)
                            worst = std::max(worst, dB(std::abs(run.component(k * pair.in + f))));
                    }
                }
            } else {
                const double top = 0.5 * pair.in;
                for (double f : {fN * (1.0 + 0.1 * b), fN * (1.0 + b), 0.5 * (fN + top), 0.98 * top})
                    if (f < top)
                        worst = std::max(worst, dB(tone(f, std::min<std::size_t>(span, 16384)).amplitude()));
            }
            EXPECT_LE(worst, -setting.attenuationDb);
        }
    }
}

// Going up by a ratio that is no power of two, images of a tone also fold to
// frequencies other than k·in ± f: with the tone itself taken out, all the output
// holds stays at or below −A dB. Tones at and inside the passband edge, whose
// images lie nearest to the stopbands.
TEST(SincResamplerKitTest, UpByARationalRatioLeavesNothingButTheTone)
{
    for (const Pair& pair : {Pair{44100, 48000}, Pair{132300, 176400}}) {
        for (int code : kCodes) {
            SCOPED_TRACE(testing::Message() << pair.in << " -> " << pair.out << " code " << code);
            const HighQualitySettings s = highQualitySettings(code);
            const double fN = 0.5 * pair.in;
            double worst = -400.0;
            for (double u : {1.0, 0.5}) {
                const double f = fN * (1.0 - s.bandPercent / 100.0 * u);
                ToneRun run = runTone(pair, code, f, 16384);
                const std::complex<double> c = run.component(f);
                for (std::size_t k = 0; k < run.window.size(); ++k) {
                    const double phase = 2.0 * kPi * f * double(run.start + k) / run.rate;
                    run.output[run.start + k] -= std::real(c * std::complex<double>(std::cos(phase), std::sin(phase)));
                }
                worst = std::max(worst, dB(run.amplitude()));
            }
            EXPECT_LE(worst, -s.attenuationDb);
        }
    }
}

TEST(SincResamplerKitTest, QualityCodesAndBadSettings)
{
    struct Row {
        int code;
        double band, attenuation;
    } rows[] = {{5, 0.800000011920929, 180.14999389648438},
                {10, 2.0, 109.55999755859375},
                {20, 4.0, 100.0},
                {250, 16.0, 60.0},
                {40, 8.0, 90.0},
                {0, 8.0, 90.0}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.band, highQualitySettings(row.code).bandPercent) << row.code;
        EXPECT_EQ(row.attenuation, highQualitySettings(row.code).attenuationDb) << row.code;
    }
    EXPECT_THROW(SincResamplerKit(0.0, 48000.0, 64, 8.0, 90.0), std::invalid_argument);
    EXPECT_THROW(SincResamplerKit(44100.5, 48000.0, 64, 8.0, 90.0), std::invalid_argument);
    EXPECT_THROW(SincResamplerKit(44100.0, 48000.0, 0, 8.0, 90.0), std::invalid_argument);
    EXPECT_THROW(MonoHQResampler(48000, 0, 64, 40), std::invalid_argument);
    EXPECT_THROW(MonoHQResampler(48000, 96000, 0, 40), std::invalid_argument);
}

// A pair whose reduced ratio has many phases (an odd rate) works through the interpolated bank.
TEST(SincResamplerKitTest, OddRatesUseTheInterpolatedBank)
{
    const Pair pair{44100, 48001};
    const double fN = 22050.0;
    SincResamplerKit kit(pair.in, pair.out, 256, 8.0, 90.0);
    EXPECT_GT(kit.ratioNumerator(), sinckit::kMaxExactPhases);
    for (double f : {1000.0, 15000.0}) {
        const ToneRun run = runTone(pair, 40, f, 16384);
        const std::complex<double> c = run.component(f);
        EXPECT_NEAR(0.0, dB(std::abs(c)), 0.01);
        const double measured = -(std::arg(c) + kPi / 2.0) / (2.0 * kPi * f / pair.in);
        EXPECT_LE(std::abs(std::remainder(measured - kit.delay(), pair.in / f)), 0.01);
        EXPECT_LE(dB(std::abs(run.component(pair.in - f))), -90.0);
    }
    (void)fN;
}

// Feeds a resampler `input` in blocks of `block` frames; checks each call's count.
template <class R>
std::vector<float> runBlocks(R& resampler, const std::vector<float>& input, int channels, std::size_t block)
{
    std::vector<float> out;
    std::vector<float> buffer(resampler.getMaxOutputFrames() * std::size_t(channels) + 64, -1.0f);
    const std::uint64_t num = resampler.getOutputSampleRate(), den = resampler.getInputSampleRate();
    std::uint64_t frames = 0, written = 0;
    for (std::size_t at = 0; at * channels < input.size(); at += block) {
        const std::size_t n = std::min(block, input.size() / channels - at);
        const std::size_t count = resampler.process(input.data() + at * channels, buffer.data(), n);
        frames += n;
        EXPECT_EQ(frames * num / den - written, count);
        EXPECT_LE(count, resampler.getMaxOutputFrames());
        written += count;
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(count * channels));
    }
    return out;
}

// Input written into the kit's slot gives the bits of input copied in, for every
// kind of first stage (×2 and ×4 by blocks, ÷2 by blocks, a half-band, a relaxed
// polyphase stage, the plain steep stage), with calls that end before, on and past
// a block's end.
TEST(SincResamplerKitTest, InputWrittenIntoItsSlotGivesTheBitsOfInputCopiedIn)
{
    const std::size_t kSplits[] = {512, 1, 37, 300, 511, 129};
    for (const Pair& pair : {Pair{48000, 96000}, Pair{48000, 192000}, Pair{96000, 48000}, Pair{192000, 48000},
                             Pair{48000, 44100}, Pair{48000, 48000}}) {
        SCOPED_TRACE(testing::Message() << pair.in << " -> " << pair.out);
        SincResamplerKit copied(pair.in, pair.out, 512, 5.0, 175.0), slotted(pair.in, pair.out, 512, 5.0, 175.0);
        std::vector<double> input(8000), a, b;
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin(0.003 * double(i * i % 7919)) - 0.25;
        for (std::size_t at = 0, k = 0; at < input.size(); ++k) {
            const std::size_t n = std::min(kSplits[k % std::size(kSplits)], input.size() - at);
            double* out = nullptr;
            int count = copied.process(input.data() + at, int(n), out);
            a.insert(a.end(), out, out + count);
            double* slot = slotted.inputSlot();
            std::copy_n(input.data() + at, n, slot);
            count = slotted.process(slot, int(n), out);
            b.insert(b.end(), out, out + count);
            at += n;
        }
        ASSERT_GT(a.size(), 1000u);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "sample " << i;
    }
}

// Long runs through the stages by blocks (×2, ×4 and ÷2, alone and beside the
// others) follow a passband sine as the ideal filter delays it, and give the same
// bits in calls of 512 as in a ragged split through the input slot and copied in:
// the window slides over the blocks before it and now and then moves down to the
// front of its buffer with the samples a call wrote past its end, dozens of times
// in a run this long.
TEST(SincResamplerKitTest, LongRunsFollowTheSineInEverySplit)
{
    const std::vector<std::size_t> kSplits[] = {{512}, {1, 37, 300, 511, 129}, {512, 509, 3}};
    // 40 kHz to 200.2 kHz leaves its relaxed stage 1001/400: going up by more than 2, with many phases.
    for (const Pair& pair : {Pair{48000, 96000}, Pair{48000, 192000}, Pair{96000, 48000}, Pair{192000, 48000},
                             Pair{48000, 44100}, Pair{44100, 48000}, Pair{40000, 200200}}) {
        SCOPED_TRACE(testing::Message() << pair.in << " -> " << pair.out);
        const double frequency = 0.3 * 0.5 * std::min(pair.in, pair.out);
        std::vector<double> input(60000);
        for (std::size_t n = 0; n < input.size(); ++n)
            input[n] = 0.9 * std::sin(2.0 * kPi * frequency * double(n) / pair.in);
        std::vector<std::vector<double>> outputs;
        for (const std::vector<std::size_t>& splits : kSplits) {
            SincResamplerKit kit(pair.in, pair.out, 512, 5.0, 175.0);
            std::vector<double> y(kit.headSamples(), 0.0);
            for (std::size_t at = 0, k = 0; at < input.size(); ++k) {
                const std::size_t n = std::min(splits[k % splits.size()], input.size() - at);
                const double* in = input.data() + at;
                if (k % 2 == 0) {
                    double* slot = kit.inputSlot();
                    std::copy_n(in, n, slot);
                    in = slot;
                }
                double* out = nullptr;
                const int count = kit.process(in, int(n), out);
                y.insert(y.end(), out, out + count);
                at += n;
            }
            // Output k is the input at k·in/out − D; the start's step has died away by twice the delay.
            const double step = double(pair.in) / pair.out, delay = kit.delay();
            const std::size_t from = std::size_t((2.0 * delay + 64.0) / step);
            ASSERT_GT(y.size(), from + 10000);
            double worst = 0.0;
            for (std::size_t k = from; k < y.size(); ++k) {
                const double t = double(k) * step - delay;
                worst = std::max(worst, std::abs(y[k] - 0.9 * std::sin(2.0 * kPi * frequency * t / pair.in)));
            }
            EXPECT_LT(worst, 1e-3 * 0.9);
            outputs.push_back(std::move(y));
        }
        for (std::size_t s = 1; s < outputs.size(); ++s) {
            ASSERT_EQ(outputs[0].size(), outputs[s].size());
            for (std::size_t i = 0; i < outputs[0].size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(outputs[0][i]), std::bit_cast<std::uint64_t>(outputs[s][i]))
                    << "split " << s << ", sample " << i;
        }
    }
}

// Each call writes exactly its due share; blocks of 1, 64 and 512 give the same
// samples; the latency is the zero-feed count; the delay through the float path
// still matches it.
TEST(HighQualityRealtimeResamplerTest, PacesExactlyAndIgnoresTheBlockSplit)
{
    for (const Pair& pair : {Pair{48000, 96000}, Pair{132300, 88200}, Pair{44100, 48000}, Pair{192000, 48000}}) {
        SCOPED_TRACE(testing::Message() << pair.in << " -> " << pair.out);
        std::vector<float> input(2 * 3000);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = float(std::sin(0.001 * double(i * i % 7919)) * ((i % 2) ? 0.5 : 1.0));
        std::vector<std::vector<float>> results;
        for (std::size_t block : {1, 64, 512}) {
            StereoHQResampler r(pair.in, pair.out, 512, 20);
            results.push_back(runBlocks(r, input, 2, block));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);

        StereoHQResampler r(pair.in, pair.out, 512, 20);
        EXPECT_EQ(std::size_t(r.kit(0).getLatency()), r.getLatency());
        EXPECT_EQ(r.kit(1).getLatencyFraction(), r.getLatencyFraction());
        EXPECT_EQ(std::size_t((512ull * pair.out + pair.in - 1) / pair.in), r.getMaxOutputFrames());
        // Zero-feed count, as the feeding side measures it.
        SincResamplerKit kit(pair.in, pair.out, 1, 4.0, 100.0);
        double zero = 0.0, *out = nullptr;
        std::size_t count = 0;
        for (int n = kit.process(&zero, 1, out); n == 0; n = kit.process(&zero, 1, out))
            ++count;
        EXPECT_EQ(count, r.getLatency());

        // The delay of a passband sine through the float path, in blocks of 64.
        const double f = 1000.0;
        std::vector<float> sine(2 * 8192);
        for (std::size_t n = 0; n < 8192; ++n)
            sine[2 * n] = float(std::sin(2.0 * kPi * f * double(n) / pair.in));
        MonoHQResampler mono(pair.in, pair.out, 64, 20);
        std::vector<float> mono_in(8192);
        for (std::size_t n = 0; n < 8192; ++n)
            mono_in[n] = sine[2 * n];
        const std::vector<float> y = runBlocks(mono, mono_in, 1, 64);
        const std::size_t span = y.size() / 2, start = y.size() - span;
        const std::vector<double> w = analysisWindow(span);
        std::complex<double> sum = 0.0;
        for (std::size_t k = 0; k < span; ++k)
            sum += w[k] * double(y[start + k]) * std::polar(1.0, -2.0 * kPi * f * double(start + k) / pair.out);
        const double measured = -(std::arg(sum) + kPi / 2.0) / (2.0 * kPi * f / pair.in);
        const double delay = double(mono.getLatency()) + mono.getLatencyFraction();
        EXPECT_LE(std::abs(std::remainder(measured - delay, pair.in / f)), 0.01);
    }
}

// Each channel of 2, 4 and 8 comes out as a mono resampler gives it, bit for bit,
// through heads, whole groups of four frames and the frames left over.
template <class R, int Channels>
void expectChannelsAsMono()
{
    SCOPED_TRACE(Channels);
    const std::size_t frames = 700;
    std::vector<float> input(frames * Channels);
    std::vector<std::vector<float>> single(Channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < Channels; ++c)
            input[f * Channels + std::size_t(c)] = single[std::size_t(c)][f] =
                float(std::sin(0.01 * double((c + 1) * f)) * (1.0 - 0.1 * c) + 0.01 * c);
    for (std::size_t block : {1, 61}) {
        SCOPED_TRACE(block);
        R resampler(44100, 48000, 64, 250);
        const std::vector<float> all = runBlocks(resampler, input, Channels, block);
        for (int c = 0; c < Channels; ++c) {
            MonoHQResampler mono(44100, 48000, 64, 250);
            const std::vector<float> expected = runBlocks(mono, single[std::size_t(c)], 1, block);
            ASSERT_EQ(expected.size() * Channels, all.size());
            for (std::size_t f = 0; f < expected.size(); ++f)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(expected[f]),
                          std::bit_cast<std::uint32_t>(all[f * Channels + std::size_t(c)]))
                    << "channel " << c << " frame " << f;
        }
    }
}

TEST(HighQualityRealtimeResamplerTest, EveryChannelAsTheMonoResamplerGivesIt)
{
    expectChannelsAsMono<StereoHQResampler, 2>();
    expectChannelsAsMono<QuadHQResampler, 4>();
    expectChannelsAsMono<OctoHQResampler, 8>();
}

// Silence stays bit-silent, a signal on channel 0 leaves the others exactly zero,
// process allocates nothing, reset keeps the kits' history.
TEST(HighQualityRealtimeResamplerTest, SilenceChannelsAllocationAndReset)
{
    OctoHQResampler octo(44100, 48000, 128, 10);
    std::vector<float> in(8 * 128, 0.0f), out(8 * octo.getMaxOutputFrames(), 1.0f);
    std::size_t n = octo.process(in.data(), out.data(), 128);
    for (std::size_t i = 0; i < n * 8; ++i)
        ASSERT_EQ(0u, std::bit_cast<std::uint32_t>(out[i])) << i;

    for (std::size_t f = 0; f < 128; ++f)
        in[8 * f] = float(std::sin(0.3 * double(f)));
    const long before = allocationCount();
    for (int block = 0; block < 40; ++block) {
        n = octo.process(in.data(), out.data(), 128);
        for (std::size_t f = 0; f < n; ++f)
            for (int c = 1; c < 8; ++c)
                ASSERT_EQ(0u, std::bit_cast<std::uint32_t>(out[8 * f + std::size_t(c)]));
    }
    EXPECT_EQ(before, allocationCount());
    bool nonzero = false;
    for (std::size_t f = 0; f < n; ++f)
        nonzero = nonzero || out[8 * f] != 0.0f;
    EXPECT_TRUE(nonzero);

    // reset keeps the kits' history: the next block continues it.
    MonoHQResampler a(48000, 96000, 64, 250), b(48000, 96000, 64, 250);
    std::vector<float> x(64), ya(128), yb(128);
    for (std::size_t i = 0; i < 64; ++i)
        x[i] = float(i % 5) - 2.0f;
    for (int k = 0; k < 4; ++k) {
        a.process(x.data(), ya.data(), 64);
        b.process(x.data(), yb.data(), 64);
    }
    a.reset();
    a.process(x.data(), ya.data(), 64);
    b.process(x.data(), yb.data(), 64);
    EXPECT_EQ(ya, yb);
}

}  // namespace
}  // namespace dsp
