// The resampling processors through their creators: the rate rule, construction and resampler choice, the
// compressed path, and whole up-then-down cascades measured with impulses and sines.

#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/resampling/HighQualityResamplingProcessor.h"
#include "engine/processor/resampling/LowLatencyFIRResamplingProcessor.h"
#include "engine/processor/resampling/NoResamplingProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include "dsp/HighQualityRealtimeResampler.h"
#include "dsp/LowLatencyFIRResampler.h"
#include "dsp/TrivialResamplers.h"

#include "support/FatalStop.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace engine::test {
namespace {

const Oversampling* os(std::uint32_t type) { return getOversampling(type); }

TEST(OversampledRateTest, RatesAndTheWrongRate) {
    struct Row {
        std::uint32_t rate, type, expected;
    } rows[] = {{44100, 4, 705600}, {96000, 5, 48000}, {88200, 7, 176400}, {705600, 5, 44100},
                {50000, 1, 100000}, {48000, 8, 384000}, {44100 * 48000, 6, 88200}};
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, getOversampledSampleRate(row.rate, os(row.type))) << row.rate << " " << row.type;
    // Raised by value, so a handler catching by reference sees it.
    try {
        getOversampledSampleRate(50000, os(6));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("wrong sample rate", error.what());
    }
}

template <class P>
std::unique_ptr<P> create(PortType type, std::uint32_t oversampling) {
    PortLayout layout{ProcessorCreatorSingleton<P>::getInstance(), {type}, {type}, os(oversampling)};
    std::unique_ptr<P> processor(ProcessorCreatorSingleton<P>::getInstance()->create(&layout, nullptr));
    return processor;
}

// A source outport of `frames` frames holding `samples`, uncompressed.
std::unique_ptr<Outport> sourceOf(PortType type, std::uint32_t frames) {
    std::unique_ptr<Outport> source(Outport::create(type, frames));
    AudioBuffer* buffer = static_cast<AudioOutport*>(source.get())->getBuffer();
    buffer->layout = buffer->channels;
    return source;
}

AudioBuffer& bufferOf(Outport* port) { return *static_cast<AudioOutport*>(port)->getBuffer(); }

TEST(ResamplingProcessorTest, ConstructionAndResamplerChoice) {
    TestEngine engine(48000, 64);
    // Channel count from the port type, capacity one block at the layout's rate.
    for (PortType type : {0, 1, 2, 3}) {
        auto up = create<TrivialUpsamplingProcessor>(type, 2);
        EXPECT_EQ(1u << type, up->outport.getBuffer()->channels);
        EXPECT_EQ(256u, up->outport.getBuffer()->capacity);
        EXPECT_EQ(nullptr, up->getResampler());
        EXPECT_FALSE(up->chooseProcessFunc(nullptr).isEmpty());
    }
    auto mono = create<TrivialUpsamplingProcessor>(0, 2);
    mono->createResampler(48000, 4, 64);
    EXPECT_NE(nullptr, (dynamic_cast<const dsp::TrivialUpsamplingResampler<1, 4>*>(mono->getResampler())));
    auto octo = create<TrivialDownsamplingProcessor>(3, 0);
    octo->createResampler(384000, 8, 512);
    EXPECT_NE(nullptr, (dynamic_cast<const dsp::TrivialDownsamplingResampler<8, 8>*>(octo->getResampler())));
    auto fir = create<LowLatencyFIRDownsamplingProcessor>(1, 0);
    fir->createResampler(96000, 2, 128, 1);
    const dsp::Resampler* first = fir->getResampler();
    EXPECT_NE(nullptr, (dynamic_cast<const dsp::LowLatencyFIRDownsamplingResampler<2, 2>*>(first)));
    EXPECT_EQ(32u, first->getLatency());
    fir->createResampler(96000, 2, 128, 2); // replaces the first
    EXPECT_EQ(64u, fir->getResampler()->getLatency());
    EXPECT_STREQ("engine::LowLatencyFIRUpsamplingProcessor",
                 ProcessorCreatorSingleton<LowLatencyFIRUpsamplingProcessor>::getInstance()->getTypeName());
}

TEST(ResamplingProcessorDeathTest, BadFactorOrKernelStops) {
    TestEngine engine(48000, 64);
    auto trivial = create<TrivialUpsamplingProcessor>(0, 2);
    QUONTA_EXPECT_FATAL_STOP(trivial->createResampler(48000, 3, 64), "Unreachable");
    auto fir = create<LowLatencyFIRUpsamplingProcessor>(0, 2);
    QUONTA_EXPECT_FATAL_STOP(fir->createResampler(48000, 16, 64, 0), "Unreachable");
    QUONTA_EXPECT_FATAL_STOP(fir->createResampler(48000, 2, 64, 4), "Unreachable");
}

// A compressed block passes compressed, its frame repeated over 32 bytes, and the resampler does not advance:
// the block after it continues from the last uncompressed block.
TEST(ResamplingProcessorTest, CompressedBlocksPassWithoutAdvancingTheResampler) {
    TestEngine engine(48000, 16);
    Context input = *engine.context(); // 1x, 16 frames
    for (PortType type : {0, 1}) {
        const std::uint32_t channels = 1u << type;
        auto viaCompressed = create<LowLatencyFIRUpsamplingProcessor>(type, 1);
        auto direct = create<LowLatencyFIRUpsamplingProcessor>(type, 1);
        viaCompressed->createResampler(48000, 2, 16, 0);
        direct->createResampler(48000, 2, 16, 0);
        auto source = sourceOf(type, 16);
        AudioBuffer& in = bufferOf(source.get());
        viaCompressed->connectInport(0, source.get());
        direct->connectInport(0, source.get());
        auto fill = [&](float base) {
            in.layout = channels;
            for (std::uint32_t i = 0; i < 16 * channels; ++i)
                in.samples()[i] = base + float(i);
        };
        fill(1.0f);
        viaCompressed->process(&input);
        direct->process(&input);

        in.layout = 0;
        for (std::uint32_t c = 0; c < channels; ++c)
            in.samples()[c] = 0.25f + float(c);
        viaCompressed->process(&input);
        const AudioBuffer& out = *viaCompressed->outport.getBuffer();
        EXPECT_EQ(0u, out.layout);
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(0.25f + float(i % channels), out.samples()[i]) << i;

        fill(-40.0f);
        viaCompressed->process(&input);
        direct->process(&input);
        const AudioBuffer& a = *viaCompressed->outport.getBuffer();
        const AudioBuffer& b = *direct->outport.getBuffer();
        EXPECT_EQ(channels, a.layout);
        EXPECT_TRUE(std::equal(a.samples(), a.samples() + 32 * channels, b.samples())) << channels;
    }
    // The copying processor keeps the compressed state too, and copies whole blocks otherwise.
    auto copy = create<NoResamplingProcessor>(1, 0);
    auto source = sourceOf(1, 16);
    copy->connectInport(0, source.get());
    bufferOf(source.get()).samples()[31] = 9.0f;
    copy->chooseProcessFunc(nullptr).call(&input);
    EXPECT_EQ(2u, copy->outport.getBuffer()->layout);
    EXPECT_EQ(9.0f, copy->outport.getBuffer()->samples()[31]);
    bufferOf(source.get()).layout = 0;
    copy->chooseProcessFunc(nullptr).call(&input);
    EXPECT_EQ(0u, copy->outport.getBuffer()->layout);
}

// ---- cascades ----------------------------------------------------------------------------------------------

// An up processor at F× fed by a 1x source and a down processor back to 1x fed by it, run block by block.
struct Cascade {
    static constexpr std::uint32_t kBlock = 64;
    TestEngine engine{48000, kBlock};
    Context base = *engine.context();
    Context fast = *engine.context();
    std::unique_ptr<Outport> source = sourceOf(0, kBlock);
    std::unique_ptr<LowLatencyFIRUpsamplingProcessor> up;
    std::unique_ptr<LowLatencyFIRDownsamplingProcessor> down;
    int factor;

    Cascade(int f, std::uint32_t kernel) : factor(f) {
        const std::uint32_t type = f == 2 ? 1 : f == 4 ? 2 : 3;
        fast.chunkLength = kBlock * std::uint32_t(f);
        up = create<LowLatencyFIRUpsamplingProcessor>(0, type);
        down = create<LowLatencyFIRDownsamplingProcessor>(0, 0);
        up->createResampler(48000, f, kBlock, kernel);
        down->createResampler(48000 * std::uint32_t(f), f, kBlock * std::uint32_t(f), kernel);
        up->connectInport(0, source.get());
        down->connectInport(0, up->getOutport(0));
    }

    // Runs `in` (a multiple of the block) through; gives the up stage's and the down stage's output.
    void run(const std::vector<float>& in, std::vector<float>& high, std::vector<float>& low) {
        for (std::size_t at = 0; at < in.size(); at += kBlock) {
            std::copy(in.begin() + long(at), in.begin() + long(at + kBlock), bufferOf(source.get()).samples());
            up->chooseProcessFunc(nullptr).call(&base);
            down->chooseProcessFunc(nullptr).call(&fast);
            const float* h = up->outport.getBuffer()->samples();
            high.insert(high.end(), h, h + kBlock * factor);
            const float* l = down->outport.getBuffer()->samples();
            low.insert(low.end(), l, l + kBlock);
        }
    }
};

// Amplitude of bin k of x[from .. from + n).
double binAmplitude(const std::vector<float>& x, std::size_t from, std::size_t n, double k) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * k * double(i) / double(n));
    return 2 * std::abs(sum) / double(n);
}

TEST(ResamplingCascadeTest, UpThenDownDelaysByTwiceTheLatencyAtPassbandGain) {
    struct Row {
        std::uint32_t kernel;
        int factor;
        std::size_t delay;
        double ripple; // the stages' passband ripples, summed
    } rows[] = {
        {0, 2, 24, 2 * 0.02582}, {0, 4, 32, 2 * (0.02582 + 0.02577)}, {0, 8, 34, 2 * (0.02582 + 0.02577 + 0.0028)},
        {1, 2, 32, 2 * 0.01329}, {1, 4, 44, 2 * (0.01329 + 0.02582)}, {1, 8, 48, 2 * (0.01329 + 0.02582 + 0.02577)},
        {2, 2, 64, 2 * 0.001},   {2, 4, 80, 2 * (0.001 + 0.01329)},   {2, 8, 86, 2 * (0.001 + 0.01329 + 0.02582)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kernel " << row.kernel << " x" << row.factor);
        Cascade impulse(row.factor, row.kernel);
        std::vector<float> in(4 * Cascade::kBlock, 0.0f), high, low;
        in[0] = 1.0f;
        impulse.run(in, high, low);
        EXPECT_EQ(row.delay, std::size_t(std::max_element(low.begin(), low.end()) - low.begin()));
        for (std::size_t j = 1; j <= row.delay; ++j)
            ASSERT_NEAR(low[row.delay - j], low[row.delay + j], 1e-6) << j;

        // A slow sine comes back delayed by exactly that much, scaled within the passband ripple.
        Cascade sine(row.factor, row.kernel);
        std::vector<float> tone(16 * Cascade::kBlock);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(std::sin(2 * std::numbers::pi * 0.05 * double(i)));
        high.clear();
        low.clear();
        sine.run(tone, high, low);
        double gain = 0; // the period is 20 frames, so some frame lands on each crest
        for (std::size_t i = 4 * Cascade::kBlock; i < tone.size(); ++i)
            gain = std::max(gain, std::abs(double(low[i])));
        EXPECT_NEAR(1.0, gain, row.ripple);
        // One frame off would leave differences near 0.3.
        double maxDiff = 0;
        for (std::size_t i = 4 * Cascade::kBlock; i < tone.size(); ++i)
            maxDiff = std::max(maxDiff, std::abs(double(low[i]) - gain * double(tone[i - row.delay])));
        EXPECT_LT(maxDiff, 1e-3);
    }
}

TEST(ResamplingCascadeTest, ImagesAndAliasesStayBelowTheWeakestStopband) {
    // Stopband peaks of the stages each kernel uses, stage 1 first.
    const double stopband[3][3] = {{1.94e-3, 1.61e-2, 2.46e-3}, {5.32e-4, 1.94e-3, 1.61e-2}, {2.50e-5, 5.32e-4, 1.94e-3}};
    const std::size_t n = 512; // base-rate frames analysed
    for (std::uint32_t kernel = 0; kernel < 3; ++kernel) {
        for (int factor : {2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "kernel " << kernel << " x" << factor);
            double limit = 0;
            for (int s = 0; s < (factor == 2 ? 1 : factor == 4 ? 2 : 3); ++s)
                limit = std::max(limit, stopband[kernel][s]);
            limit *= 1.12; // 1 dB for the passband ripple of the other stages

            // Up: a passband tone (0.3 of the base rate, on bin 154 of 512) and its images at m·512 ± 154.
            Cascade up(factor, kernel);
            std::vector<float> tone(n + 8 * Cascade::kBlock), high, low;
            const double k0 = 154;
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = float(std::sin(2 * std::numbers::pi * k0 * double(i) / double(n)));
            up.run(tone, high, low);
            const std::size_t from = 8 * Cascade::kBlock * std::size_t(factor);
            const std::size_t span = n * std::size_t(factor);
            const double level = binAmplitude(high, from, span, k0);
            double worst = 0;
            for (int m = 1; m < factor; ++m)
                for (double k : {m * double(n) - k0, m * double(n) + k0})
                    worst = std::max(worst, binAmplitude(high, from, span, k));
            EXPECT_LE(worst / level, limit);

            // Down: tones above the output Nyquist (about 0.7 and 0.95 of the output rate) alias to 0.3 and 0.05.
            for (double k1 : {358.0, 486.0}) {
                Cascade down(factor, kernel);
                std::vector<float> fastTone((n + 8 * Cascade::kBlock) * std::size_t(factor));
                for (std::size_t i = 0; i < fastTone.size(); ++i)
                    fastTone[i] = float(std::sin(2 * std::numbers::pi * k1 * double(i) / double(span)));
                // Feed the down stage directly with the fast tone, block by block.
                std::vector<float> out;
                auto fastSource = sourceOf(0, Cascade::kBlock * std::uint32_t(factor));
                down.down->connectInport(0, fastSource.get());
                for (std::size_t at = 0; at < fastTone.size(); at += Cascade::kBlock * std::size_t(factor)) {
                    std::copy(fastTone.begin() + long(at), fastTone.begin() + long(at + Cascade::kBlock * factor),
                              bufferOf(fastSource.get()).samples());
                    down.down->chooseProcessFunc(nullptr).call(&down.fast);
                    const float* l = down.down->outport.getBuffer()->samples();
                    out.insert(out.end(), l, l + Cascade::kBlock);
                }
                const double alias = binAmplitude(out, 8 * Cascade::kBlock, n, double(n) - k1);
                EXPECT_LE(alias, limit) << k1;
            }
        }
    }
}

// ---- high quality ---------------------------------------------------------------------------------------------

TEST(HighQualityResamplingProcessorTest, ChoosesTheClassByChannelsAndReplacesIt) {
    TestEngine engine(48000, 64);
    auto mono = create<HighQualityResamplingProcessor>(0, 1);
    mono->createResampler(48000, 96000, 64, 40);
    EXPECT_NE(nullptr, dynamic_cast<const dsp::MonoHQResampler*>(mono->getResampler()));
    EXPECT_EQ(1u, mono->getChannelCount());
    const std::size_t relaxed = mono->getResampler()->getLatency();
    mono->createResampler(48000, 96000, 64, 5); // replaces the first: steeper, longer
    EXPECT_GT(mono->getResampler()->getLatency(), relaxed);
    auto octo = create<HighQualityResamplingProcessor>(3, 0);
    octo->createResampler(96000, 48000, 128, 20);
    EXPECT_NE(nullptr, dynamic_cast<const dsp::OctoHQResampler*>(octo->getResampler()));
    EXPECT_EQ(8u, octo->getChannelCount());
    auto stereo = create<HighQualityResamplingProcessor>(5, 1); // types 4-7 count like 0-3
    stereo->createResampler(48000, 96000, 64, 10);
    EXPECT_NE(nullptr, dynamic_cast<const dsp::StereoHQResampler*>(stereo->getResampler()));
}

// Up by two in blocks: every block fills the outport (no zero gap), and a passband sine comes out delayed by
// exactly the reported latency.
TEST(HighQualityResamplingProcessorTest, FillsEveryBlockAndDelaysByTheReportedLatency) {
    constexpr std::uint32_t kBlock = 64;
    TestEngine engine(48000, kBlock);
    Context base = *engine.context();
    auto up = create<HighQualityResamplingProcessor>(1, 1); // stereo, 2x
    up->createResampler(48000, 96000, kBlock, 20);
    const dsp::Resampler& r = *up->getResampler();
    EXPECT_EQ(2 * kBlock, r.getMaxOutputFrames());
    auto source = sourceOf(1, kBlock);
    up->connectInport(0, source.get());
    const double f = 1500.0;
    std::vector<float> out;
    for (std::uint32_t block = 0; block < 64; ++block) {
        float* in = bufferOf(source.get()).samples();
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            in[2 * i] = float(std::sin(2 * std::numbers::pi * f * double(block * kBlock + i) / 48000.0));
            in[2 * i + 1] = 0.5f;
        }
        up->chooseProcessFunc(nullptr).call(&base);
        const float* o = up->outport.getBuffer()->samples();
        for (std::uint32_t i = 0; i < 2 * kBlock; ++i)
            out.push_back(o[2 * i]);
        if (block > 8) { // the DC channel shows any unwritten frame as a zero
            for (std::uint32_t i = 0; i < 2 * kBlock; ++i)
                ASSERT_NEAR(0.5f, o[2 * i + 1], 1e-4f) << block << " " << i;
        }
    }
    // A shorter chunk writes its due share; the rest of the buffer reads as silence.
    Context shortChunk = base;
    shortChunk.chunkLength = 16;
    up->chooseProcessFunc(nullptr).call(&shortChunk);
    const float* o = up->outport.getBuffer()->samples();
    EXPECT_NEAR(0.5f, o[2 * 31 + 1], 1e-4f);
    EXPECT_TRUE(std::all_of(o + 2 * 32, o + 2 * 2 * kBlock, [](float v) { return v == 0.0f; }));
    std::complex<double> sum = 0;
    const std::size_t start = out.size() / 2, span = out.size() - start;
    for (std::size_t k = 0; k < span; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(span)); // f sits on a bin
        sum += w * double(out[start + k]) * std::polar(1.0, -2 * std::numbers::pi * f * double(start + k) / 96000.0);
    }
    const double measured = -(std::arg(sum) + std::numbers::pi / 2) / (2 * std::numbers::pi * f / 48000.0);
    const double delay = double(r.getLatency()) + r.getLatencyFraction();
    EXPECT_LE(std::abs(std::remainder(measured - delay, 48000.0 / f)), 0.01);
}

// A 132.3 kHz engine against the 88.2 kHz family rate: 85⅓ frames per 128-frame block. The outport holds 85;
// every third block writes 86, the last one into the buffer's spare bytes, and nothing beyond them.
TEST(HighQualityResamplingProcessorTest, TheFractionalFrameStaysInTheSpareBytes) {
    constexpr std::uint32_t kBlock = 128;
    TestEngine engine(132300, kBlock);
    Context base = *engine.context();
    auto down = create<HighQualityResamplingProcessor>(3, 6); // 8 channels, B4448X2
    AudioBuffer& out = *down->outport.getBuffer();
    ASSERT_EQ(85u, out.capacity);
    down->createResampler(132300, 88200, kBlock, 40);
    ASSERT_EQ(86u, down->getResampler()->getMaxOutputFrames());
    // The block holds the header, the rounded payload and 96 spare bytes: room for one 8-channel frame more.
    const std::size_t blockBytes = AudioBuffer::blockBytes(85, 8, sizeof(float));
    ASSERT_GE(blockBytes, AudioBuffer::kHeaderBytes + 86 * 8 * sizeof(float));
    auto source = sourceOf(3, kBlock);
    down->connectInport(0, source.get());
    std::fill(bufferOf(source.get()).samples(), bufferOf(source.get()).samples() + 8 * kBlock, 1.0f);
    float* tail = out.samples() + 86 * 8; // past the extra frame, up to the block's end
    const std::size_t tailFloats = (blockBytes - AudioBuffer::kHeaderBytes) / sizeof(float) - 86 * 8;
    std::fill(tail, tail + tailFloats, 7.0f);
    std::uint32_t extraFrames = 0;
    for (int block = 0; block < 30; ++block) {
        out.samples()[85 * 8] = -3.0f;
        down->chooseProcessFunc(nullptr).call(&base);
        if (out.samples()[85 * 8] != -3.0f)
            ++extraFrames;
    }
    EXPECT_EQ(10u, extraFrames);
    EXPECT_TRUE(std::all_of(tail, tail + tailFloats, [](float v) { return v == 7.0f; }));
    EXPECT_NEAR(1.0f, out.samples()[84 * 8 + 7], 1e-4f);
}

} // namespace
} // namespace engine::test
