/*
 * Checks the power-of-two FIR resamplers from their raw taps up to the finished classes. The taps
 * are first measured as plain filters, by frequency response and by sums over the even and odd
 * taps. Those figures then reappear as the expected impulse responses, latencies and settled
 * levels of resamplers built through makeResampler. Tests that need a longer signal send seeded
 * noise through run, which feeds it in chosen block sizes and calls reset after each block. They
 * compare two such runs with each other, so they hold no stored output samples.
 */
#include "ResamplerFactory.h"

#include "dsp/TimeDomainFIR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace dsp::test {
namespace {

// ---- the prototypes ----------------------------------------------------------

struct Prototype {
    int taps;
    // Points into one of the global coefficient tables and owns nothing, so copying a Prototype
    // copies no taps.
    const float* h;
};

// The five distinct prototypes, by length.
std::vector<Prototype> prototypes()
{
    // Shortest first, and the order counts: the characterisation test takes the 16-tap prototype
    // as element 0, while it finds the others by their length.
    return {{16, kSKernelCoefficients.stage3.coefficients},
            {32, kSKernelCoefficients.stage2.coefficients},
            {48, kSKernelCoefficients.stage1.coefficients},
            {64, kMKernelCoefficients.stage1.coefficients},
            {128, kLKernelCoefficients.stage1.coefficients}};
}

// |H(f)|, f in cycles per sample.
double amplitude(const Prototype& p, double f)
{
    // Sums the Fourier series of the taps directly. The taps are widened to double so that
    // rounding in the sum stays far below the deepest stopband measured here, about −92 dB.
    std::complex<double> sum = 0;
    for (int k = 0; k < p.taps; ++k)
        sum += double(p.h[k]) * std::polar(1.0, -2 * std::numbers::pi * f * k);
    return std::abs(sum);
}

// Largest amplitude, or largest distance from a gain of exactly 1, on a grid of 1/16384 cycles per
// sample. From 0.25 to 0.5 that is 4096 steps and 4097 points; the 1e-12 keeps the end point in
// when the additions round upwards. A peak between two grid points is slightly underestimated, so
// a coarser grid would shift the figures compared below.
double peakOver(const Prototype& p, double from, double to, bool deviationFromOne)
{
    double peak = 0;
    for (double f = from; f <= to + 1e-12; f += 1.0 / 16384)
        peak = std::max(peak, deviationFromOne ? std::abs(amplitude(p, f) - 1.0) : amplitude(p, f));
    return peak;
}

TEST(LowLatencyFIRPrototypeTest, ResponsesAndTapSumsMatchTheirCharacterisation)
{
    // twiceEven and twiceOdd are the levels a constant 1 reaches on the even and odd outputs when
    // going up by 2, and dcGain is their mean: for 48 taps (0.972244 + 0.976117) / 2 = 0.974181.
    // The ripple is measured from a gain of 1, not from dcGain, so it includes the offset at DC:
    // for 32 taps 1.025762 − 1 lies just within 0.02577.
    struct Row {
        int taps;
        double passbandEdge, ripple, stopbandFrom, stopbandPeakDb, dcGain, twiceEven, twiceOdd;
    } rows[] = {
        {16, 0.07, 0.0028, 0.30, -52.19, 1.000000, 0.999172, 1.000828},
        {32, 0.19841, 0.02577, 0.25, -35.86, 1.025762, 1.041863, 1.009661},
        {48, 0.20408, 0.02582, 0.25, -54.26, 0.974181, 0.972244, 0.976117},
        {64, 0.20635, 0.01329, 0.25, -65.49, 1.013287, 1.013818, 1.012755},
        {128, 0.21542, 0.001000, 0.25, -92.05, 0.999001, 0.998976, 0.999026},
    };
    auto all = prototypes();
    for (const Row& row : rows) {
        // Each row's length has to occur in prototypes(), because the iterator found is
        // dereferenced at once.
        const Prototype p = *std::find_if(all.begin(), all.end(), [&](auto& q) { return q.taps == row.taps; });
        SCOPED_TRACE(row.taps);
        // The first tap is zero and the rest mirror about taps / 2, so 48 taps pair h[1] with
        // h[47] around h[24]. This symmetry makes the delay exactly half the length at every
        // frequency. The loop starts at 1 because h[0] would pair with h[taps], one past the end.
        EXPECT_EQ(0.0f, p.h[0]);
        for (int k = 1; k < p.taps; ++k)
            ASSERT_EQ(p.h[k], p.h[p.taps - k]) << k;

        double even = 0, odd = 0;
        for (int k = 0; k < p.taps; k += 2) {
            even += p.h[k];
            odd += p.h[k + 1];
        }
        EXPECT_NEAR(row.dcGain, even + odd, 1e-6);
        EXPECT_NEAR(row.twiceEven, 2 * even, 1e-6);
        EXPECT_NEAR(row.twiceOdd, 2 * odd, 1e-6);

        const double deviation = peakOver(p, 0, row.passbandEdge, true);
        EXPECT_LE(deviation, row.ripple * 1.001);
        if (row.taps != 16) { // equiripple: every extreme reaches the ripple
            EXPECT_GE(deviation, row.ripple * 0.99);
        }
        // Bounded on both sides, so a stopband that became deeper fails as well as one that became
        // shallower: the figure identifies the taps and is not merely a minimum quality.
        EXPECT_NEAR(row.stopbandPeakDb, 20 * std::log10(peakOver(p, row.stopbandFrom, 0.5, false)), 0.02);
    }
    const Prototype p16 = all[0];
    EXPECT_NEAR(0.5, amplitude(p16, 0.1925), 0.005); // -6 dB
    EXPECT_NEAR(-61.64, 20 * std::log10(peakOver(p16, 0.375, 0.5, false)), 0.02);
}

TEST(LowLatencyFIRPrototypeTest, XLHoldsTheValuesOfL)
{
    // Equal bytes at different addresses: XL is a second table, not an alias of L. The latencies
    // below are half the tap counts, 48 / 2 = 24 and 16 / 2 = 8.
    EXPECT_EQ(0, std::memcmp(&kLKernelCoefficients, &kXLKernelCoefficients, sizeof kLKernelCoefficients));
    EXPECT_NE(&kLKernelCoefficients, &kXLKernelCoefficients);
    EXPECT_EQ(24u, kSKernelCoefficients.stage1.latency);
    EXPECT_EQ(8u, kSKernelCoefficients.stage3.latency);
}

// ---- the filter and the stage ------------------------------------------------

TEST(TimeDomainFIRTest, PhasesOfAFreshStageAndTheirPositions)
{
    // The 48 taps are split into two branches of 24, and an impulse on channel 0 reads them out
    // one by one: step n gives h[2n] from the even branch and h[2n + 1] from the odd one. From
    // step 24 on the impulse has left both histories, and channel 1 has to stay at zero
    // throughout.
    auto stage = std::make_unique<PolyphaseStage<48, 2>>(kSKernelCoefficients.stage1);
    const float* h = kSKernelCoefficients.stage1.coefficients;
    const float one[2] = {1.0f, 0.0f};
    const float zero[2] = {0.0f, 0.0f};
    std::vector<std::int32_t> positions;
    for (int step = 0; step < 26; ++step) {
        positions.push_back(stage->even.position);
        float e[2], o[2];
        // The order matters: the frame is pushed before the product, so that the newest input
        // meets the branch's first tap, and advance then moves the position on for the next push.
        stage->even.pushFrame(step == 0 ? one : zero);
        stage->even.dotProduct(e);
        stage->even.advance();
        stage->odd.pushFrame(step == 0 ? one : zero);
        stage->odd.dotProduct(o);
        stage->odd.advance();
        EXPECT_EQ(step < 24 ? h[2 * step] : 0.0f, e[0]) << step;
        EXPECT_EQ(step < 24 ? h[2 * step + 1] : 0.0f, o[0]) << step;
        EXPECT_EQ(0.0f, e[1]);
        EXPECT_EQ(0.0f, o[1]);
    }
    // The position counts floats and runs downwards by one frame, here two floats, per step. The
    // history holds 24 × 2 = 48 floats, so 0 wraps to 46, step 23 stands at 2 and step 24 is back
    // at 0.
    EXPECT_EQ(0, positions[0]);
    EXPECT_EQ(46, positions[1]);
    EXPECT_EQ(44, positions[2]);
    EXPECT_EQ(2, positions[23]);
    EXPECT_EQ(0, positions[24]);
    EXPECT_EQ(46, positions[25]);

    // With one channel a frame is a single float, so the first advance wraps from 0 to 23.
    TimeDomainFIR<24, 1> mono;
    mono.advance();
    EXPECT_EQ(23, mono.position);
}

// ---- every class --------------------------------------------------------------

TEST(LowLatencyFIRResamplerTest, QueriesOfAllKernelClasses)
{
    // Latency in input-rate samples, by kernel (S, M, L, XL) and factor 2, 4, 8.
    const std::size_t upLatency[4][3] = {{12, 16, 17}, {16, 22, 24}, {32, 40, 43}, {32, 40, 43}};
    // Counted at the higher input rate, so each entry is the factor times the one for going up.
    // For S by 8 the last stage of the upward chain comes first: 8 samples at the full rate, 16 at
    // half of it and 24 at a quarter give 8 + 2·16 + 4·24 = 136 = 8·17.
    const std::size_t downLatency[4][3] = {{24, 64, 136}, {32, 88, 192}, {64, 160, 344}, {64, 160, 344}};
    for (int channels : {1, 2, 4, 8}) {
        for (int f = 0; f < 3; ++f) {
            const int factor = 2 << f;
            for (std::uint32_t kernel = 0; kernel < 4; ++kernel) {
                SCOPED_TRACE(testing::Message() << channels << " ch, x" << factor << ", kernel " << kernel);
                auto up = makeResampler(Kind::FirUp, channels, factor, 48000, 512, kernel);
                EXPECT_EQ(upLatency[kernel][f], up->getLatency());
                EXPECT_EQ(0.0, up->getLatencyFraction());
                EXPECT_EQ(48000u, up->getInputSampleRate());
                EXPECT_EQ(48000u * factor, up->getOutputSampleRate());
                EXPECT_EQ(512u * factor, up->getMaxOutputFrames());

                auto down = makeResampler(Kind::FirDown, channels, factor, 192000, 2048, kernel);
                EXPECT_EQ(downLatency[kernel][f], down->getLatency());
                EXPECT_EQ(0.0, down->getLatencyFraction());
                EXPECT_EQ(192000u, down->getInputSampleRate());
                EXPECT_EQ(192000u / factor, down->getOutputSampleRate());
                EXPECT_EQ(2048u / factor, down->getMaxOutputFrames());
            }
        }
    }
    // Only the stages a factor needs exist.
    LowLatencyFIRUpsamplingResampler<1, 2> two(48000, 16, 0);
    // The cast is not checked at run time, so the template arguments must name the class that
    // kernel 0 really builds, with stages of 48, 32 and 16 taps.
    auto* impl2 = static_cast<LowLatencyFIRDetail::LowLatencyFIRResamplerImplBase<48, 32, 16, 1, 2>*>(
        two.implementation());
    EXPECT_TRUE(impl2->stage1 && !impl2->stage2 && !impl2->stage3);
    LowLatencyFIRDownsamplingResampler<1, 4> four(48000, 16, 0);
    auto* impl4 = static_cast<LowLatencyFIRDetail::LowLatencyFIRResamplerImplBase<48, 32, 16, 1, 4>*>(
        four.implementation());
    EXPECT_TRUE(impl4->stage1 && impl4->stage2 && !impl4->stage3);
}

// Feeds consecutive blocks to one resampler and joins what it writes. The block sizes must not add
// up to more frames than the input holds, and when going down, a block that is no multiple of the
// factor has its output count rounded down.
std::vector<float> run(Resampler& r, const std::vector<float>& in, int channels, int factor, bool up,
                       const std::vector<std::size_t>& blocks)
{
    std::vector<float> out;
    std::size_t at = 0;
    for (std::size_t frames : blocks) {
        const std::size_t outFrames = up ? frames * factor : frames / factor;
        // One extra value behind the expected output acts as a guard: it must still be 12345 after
        // the call, which shows that process did not write to the place just past its share.
        std::vector<float> part(outFrames * channels + 1, 12345.0f);
        // The return value counts input frames taken, not output frames written, in both
        // directions.
        EXPECT_EQ(frames, r.process(in.data() + at * channels, part.data(), frames));
        EXPECT_EQ(12345.0f, part.back());
        part.pop_back();
        out.insert(out.end(), part.begin(), part.end());
        at += frames;
        r.reset(); // clears scratch only: the signal continues
    }
    return out;
}

// The same seed repeats the same sequence within a build, but the values may differ between
// standard libraries, whose distributions are free to differ.
std::vector<float> noise(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = dist(rng);
    return v;
}

TEST(LowLatencyFIRResamplerTest, ImpulseResponses)
{
    const float* h48 = kSKernelCoefficients.stage1.coefficients;
    // Upsampling by 2 with S: 2·h[0..47] in the impulse's channel, exactly, and silence elsewhere.
    for (int channels : {1, 2, 4, 8}) {
        auto up = makeResampler(Kind::FirUp, channels, 2, 48000, 64, 0);
        std::vector<float> in(32 * channels, 0.0f);
        // The impulse sits in the last channel of frame 0, so a leak or a swapped channel shows up
        // as a non-zero sample elsewhere.
        in[channels - 1] = 1.0f;
        std::vector<float> out(64 * channels);
        up->process(in.data(), out.data(), 32);
        for (int j = 0; j < 64; ++j)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(c == channels - 1 && j < 48 ? 2 * h48[j] : 0.0f, out[j * channels + c]) << j;
        // Frame 24 is the centre tap, 2·h[24]. It lies 24 output samples in, which is the reported
        // latency of 12 input samples times 2.
        EXPECT_EQ(0.8908368f, out[24 * channels + channels - 1]);
    }
    // Every cascade's response is symmetric about factor × latency, and its sum is the passband gain.
    for (std::uint32_t kernel = 0; kernel < 3; ++kernel) {
        for (int factor : {2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "kernel " << kernel << " x" << factor);
            auto up = makeResampler(Kind::FirUp, 1, factor, 48000, 128, kernel);
            std::vector<float> in(128, 0.0f);
            in[0] = 1.0f;
            std::vector<float> out(128 * factor);
            up->process(in.data(), out.data(), 128);
            // The latency is in input samples, so the factor turns it into an output index: S by 8
            // peaks at 8·17 = 136 and has ended by 272. The longest case, L by 8, ends by 688 and
            // still fits in the 1024 output frames.
            const std::size_t centre = factor * up->getLatency();
            EXPECT_EQ(out[centre], *std::max_element(out.begin(), out.end()));
            for (std::size_t j = 1; j <= centre; ++j)
                ASSERT_NEAR(out[centre - j], out[centre + j], 1e-6) << j;
            for (std::size_t j = 2 * centre + 1; j < out.size(); ++j)
                ASSERT_EQ(0.0f, out[j]) << j;
        }
    }
    // Downsampling by 2: an impulse in frame 0 gives h[2k], in frame 1 h[2k - 1]; peaks at 12/16/32.
    const std::pair<std::uint32_t, const float*> kernels[] = {{0, kSKernelCoefficients.stage1.coefficients},
                                                             {1, kMKernelCoefficients.stage1.coefficients},
                                                             {2, kLKernelCoefficients.stage1.coefficients}};
    const int peaks[] = {12, 16, 32};
    for (auto [kernel, h] : kernels) {
        for (int at : {0, 1}) {
            auto down = makeResampler(Kind::FirDown, 1, 2, 96000, 256, kernel);
            std::vector<float> in(256, 0.0f);
            in[at] = 1.0f;
            std::vector<float> out(128);
            down->process(in.data(), out.data(), 256);
            const int taps = int(down->getLatency()) * 2;
            for (int k = 0; k < 128; ++k) {
                // Output k is formed when frame 2k is the newest, so an impulse in frame 1 is not
                // yet seen by output 0 (n = −1) and meets h[1] at output 1. Unlike going up, the
                // taps are not doubled.
                const int n = 2 * k - at;
                ASSERT_EQ(n >= 0 && n < taps ? h[n] : 0.0f, out[k]) << kernel << " " << k;
            }
            // Only frame 0 reaches the centre tap: for 48 taps 2k = 24 gives k = 12. From frame 1
            // only odd taps are read, so the two equal neighbours of the centre would tie for the
            // maximum.
            if (at == 0) {
                EXPECT_EQ(peaks[kernel], std::max_element(out.begin(), out.end()) - out.begin());
            }
        }
    }
}

TEST(LowLatencyFIRResamplerTest, ConstantInputSettlesAtTheTapSums)
{
    // A value is settled once the history holds nothing but ones. Going down with 48 taps, output
    // 24 is the first whose newest frame, 48, lies far enough on for h[47] to meet input. Going
    // up, even and odd outputs use different taps and keep alternating between two levels.
    struct Row {
        Kind kind;
        std::uint32_t kernel;
        std::size_t settledFrom; // output frame
        float first, second;     // alternating values (equal when downsampling)
    } rows[] = {
        {Kind::FirUp, 0, 48, 0.972244f, 0.976117f},
        {Kind::FirUp, 2, 128, 0.998976f, 0.999026f},
        {Kind::FirDown, 0, 24, 0.974181f, 0.974181f},
    };
    for (const Row& row : rows) {
        const bool up = row.kind == Kind::FirUp;
        auto r = makeResampler(row.kind, 1, 2, 48000, 256, row.kernel);
        std::vector<float> in(256, 1.0f), out(up ? 512 : 128);
        r->process(in.data(), out.data(), 256);
        if (!up) {
            // Only h[0], which is zero, has met any input at the first output.
            EXPECT_EQ(0.0f, out[0]);
        }
        for (std::size_t j = row.settledFrom; j < out.size(); ++j)
            ASSERT_NEAR(j % 2 ? row.second : row.first, out[j], 1e-6) << j;
    }
}

TEST(LowLatencyFIRResamplerTest, BlockSplitsAndResetDoNotChangeTheSignal)
{
    for (int channels : {1, 2, 8}) {
        for (int factor : {2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << channels << " ch, x" << factor);
            // Sized for going down, which needs 1000 × factor frames; the runs going up read only
            // the first 1000 frames of it.
            const auto in = noise(1000 * channels * factor, unsigned(channels * factor));
            auto whole = makeResampler(Kind::FirUp, channels, factor, 48000, 1000, 0);
            auto split = makeResampler(Kind::FirUp, channels, factor, 48000, 1000, 0);
            // The split includes an empty block and a single frame, and must match the whole run
            // exactly, so the filter history has to carry over from call to call. The downward
            // split below uses multiples of the factor, since leftover frames would be lost.
            EXPECT_EQ(run(*whole, in, channels, factor, true, {1000}),
                      run(*split, in, channels, factor, true, {1, 0, 7, 992}));

            const std::size_t n = 1000 * factor;
            auto wholeDown = makeResampler(Kind::FirDown, channels, factor, 48000 * factor, n, 1);
            auto splitDown = makeResampler(Kind::FirDown, channels, factor, 48000 * factor, n, 1);
            EXPECT_EQ(run(*wholeDown, in, channels, factor, false, {n}),
                      run(*splitDown, in, channels, factor, false,
                          {std::size_t(factor), 0, std::size_t(7 * factor), n - 8 * factor}));
        }
    }
    // One frame at factor 2 writes nothing and never reaches a later output.
    auto a = makeResampler(Kind::FirDown, 1, 2, 96000, 64, 0);
    auto b = makeResampler(Kind::FirDown, 1, 2, 96000, 64, 0);
    float lone = 1.0f, untouched = 7.0f;
    // The lone frame is reported as taken although it produces nothing.
    EXPECT_EQ(1u, a->process(&lone, &untouched, 1));
    EXPECT_EQ(7.0f, untouched);
    const auto in = noise(64, 3);
    EXPECT_EQ(run(*a, in, 1, 2, false, {64}), run(*b, in, 1, 2, false, {64}));
}

TEST(LowLatencyFIRResamplerTest, LAndXLAreBitIdentical)
{
    for (Kind kind : {Kind::FirUp, Kind::FirDown}) {
        for (int factor : {2, 4, 8}) {
            const bool up = kind == Kind::FirUp;
            // Both directions cover 300 frames at the lower rate, so the input going down is
            // longer by the factor.
            const std::size_t frames = up ? 300 : 300 * factor;
            const auto in = noise(frames * 2, unsigned(factor));
            auto l = makeResampler(kind, 2, factor, 48000, frames, 2);
            auto xl = makeResampler(kind, 2, factor, 48000, frames, 3);
            EXPECT_EQ(l->getLatency(), xl->getLatency());
            EXPECT_EQ(run(*l, in, 2, factor, up, {frames}), run(*xl, in, 2, factor, up, {frames}));
        }
    }
}

// Channels of a multichannel resampler are filtered as if each ran alone: output
// c is the sum of tap × channel c of the pushed frames.
TEST(LowLatencyFIRResamplerTest, EachChannelEqualsTheMonoPath)
{
    for (Kind kind : {Kind::FirUp, Kind::FirDown}) {
        for (int channels : {2, 4, 8}) {
            const int factor = 4;
            const bool up = kind == Kind::FirUp;
            const std::size_t frames = up ? 200 : 200 * factor;
            const auto in = noise(frames * channels, unsigned(channels));
            auto multi = makeResampler(kind, channels, factor, 48000, frames, 1);
            const auto together = run(*multi, in, channels, factor, up, {frames});
            for (int c = 0; c < channels; ++c) {
                std::vector<float> mono(frames);
                for (std::size_t i = 0; i < frames; ++i)
                    mono[i] = in[i * channels + c];
                // A new mono resampler for each channel, because one used again would start with
                // the previous channel's history, which reset does not clear.
                auto single = makeResampler(kind, 1, factor, 48000, frames, 1);
                const auto alone = run(*single, mono, 1, factor, up, {frames});
                // Compared within 2e-6 rather than bit for bit, which leaves room for the mono and
                // multichannel sums to round differently.
                for (std::size_t j = 0; j < alone.size(); ++j)
                    ASSERT_NEAR(alone[j], together[j * channels + c], 2e-6) << channels << " ch, channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace dsp::test
