// The convolution atom: its partition plan, the impulse shaping, the
// partitioned engine against a direct convolution (every channel layout,
// silent and identical blocks, any number of workers), the processor's
// engine hand-over and cross-fades, the atom's rebuild protocol through its
// node, and the document's impulse files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "base/core/ThreadPool.h"
#include "engine/core/Arguments.h"
#include "engine/dsp/SampleData.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/document/EngineImpulse.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/filter/ConvolutionAtom.h"
#include "tmo/filter/ConvolutionAtomProcessor.h"
#include "tmo/filter/ConvolutionEngine.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;

std::vector<float> noise(std::size_t n, unsigned seed, float decay = 0.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = u(random) * std::exp(-decay * float(i));
    }
    return x;
}

ImpulseFrames framesOf(std::vector<std::vector<float>> channels, std::uint32_t rate = 48000)
{
    ImpulseFrames f;
    f.rate = rate;
    f.channels = std::move(channels);
    return f;
}

// y = x * h in double precision.
std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (x[n] == 0.0f) {
            continue;
        }
        for (std::size_t k = 0; k < h.size() && n + k < x.size(); ++k) {
            y[n + k] += double(x[n]) * double(h[k]);
        }
    }
    return y;
}

TEST(ConvolutionPlanTest, PartitionsFollowTheBlockAndTheImpulseLength)
{
    struct Row {
        std::uint32_t block, length, partition, fft, partitions, perPartition;
    };
    const Row rows[] = {
        {256, 48000, 7936, 8192, 7, 31},
        {256, 3000, 768, 1024, 4, 3},
        {256, 200, 200, 512, 1, 1},   // not longer than a block: one partition of its own length
        {256, 256, 256, 512, 1, 1},
        {64, 10, 10, 128, 1, 1},
        {8, 4, 4, 32, 1, 1},          // the transform takes 32 points at least
    };
    for (const Row& row : rows) {
        const PartitionPlan p = planPartitions(row.block, row.length);
        EXPECT_EQ(p.partitionSize, row.partition) << row.block << "/" << row.length;
        EXPECT_EQ(p.fftSize, row.fft) << row.block << "/" << row.length;
        EXPECT_EQ(p.partitionCount, row.partitions) << row.block << "/" << row.length;
        EXPECT_EQ(p.blocksPerPartition, row.perPartition) << row.block << "/" << row.length;
    }
}

// ---- the shaping ------------------------------------------------------------------

SmartPtr<engine::SampleData> sampleData(const std::vector<std::vector<float>>& channels, std::int32_t rate)
{
    SmartPtr<engine::SampleData> d(new engine::SampleData(rate, channels[0].size(), std::uint32_t(channels.size()), 1));
    for (std::uint32_t c = 0; c < channels.size(); ++c) {
        std::copy(channels[c].begin(), channels[c].end(), d->channel(0, c));
    }
    return d;
}

TEST(ConvolutionShapeTest, TheImpulseIsFoldedResampledCroppedAndEnveloped)
{
    const std::vector<float> ones(4800, 1.0f);
    const auto data = sampleData({ones}, 48000);
    {
        // The defaults leave it as it is: no fade with end_time 1.
        const ImpulseFrames f = shapeImpulse(*data, ImpulseShape{}, 48000);
        ASSERT_EQ(f.channels.size(), 1u);
        EXPECT_EQ(f.channels[0], ones);
    }
    {
        // Any other end fades its last 5 ms; levels are cubed; mid_time 0
        // runs the second half of the envelope throughout.
        ImpulseShape s;
        s.endTime = 0.5;
        s.midTime = 0.0;
        s.midLevel = 2.0;
        s.endLevel = 0.5;
        const ImpulseFrames f = shapeImpulse(*data, s, 48000);
        ASSERT_EQ(f.length(), 2400u);
        auto expected = [](int n) {
            const double v = n / 2400.0;
            const double level = 2.0 + (0.5 - 2.0) * (1.0 - std::cos(3.141592653589793 * v)) / 2.0;
            double gain = level * level * level;
            if (n >= 2400 - 240) {
                gain *= (1.0 + std::cos(3.141592653589793 * (n - 2160) / 240.0)) / 2.0;
            }
            return float(gain);
        };
        for (int n : {0, 1000, 2159, 2160, 2280, 2399}) {
            EXPECT_FLOAT_EQ(f.channels[0][std::size_t(n)], expected(n)) << n;
        }
        EXPECT_FLOAT_EQ(f.channels[0][0], 8.0f);
        EXPECT_LT(f.channels[0][2399], 1e-3f);
    }
    {
        // Half the cropped length when that is shorter than 5 ms.
        ImpulseShape s;
        s.startTime = 0.5;
        s.endTime = 0.51;
        const ImpulseFrames f = shapeImpulse(*data, s, 48000);
        ASSERT_EQ(f.length(), 48u);
        EXPECT_FLOAT_EQ(f.channels[0][23], 1.0f);
        EXPECT_LT(f.channels[0][25], 1.0f);
    }
    {
        // A start after the end leaves nothing (no engine).
        ImpulseShape s;
        s.startTime = 0.8;
        s.endTime = 0.2;
        EXPECT_EQ(shapeImpulse(*data, s, 48000).length(), 0u);
    }
    {
        // An octave up halves the length and keeps the sum.
        const auto decaying = sampleData({noise(4800, 3, 0.002f)}, 48000);
        ImpulseShape s;
        s.tune = 12.0;
        const ImpulseFrames f = shapeImpulse(*decaying, s, 48000);
        EXPECT_EQ(f.length(), 2400u);
        double before = 0.0, after = 0.0;
        for (std::size_t i = 0; i < 4800; ++i) {
            before += decaying->channel(0, 0)[i];
        }
        for (float v : f.channels[0]) {
            after += v;
        }
        EXPECT_NEAR(after, before, 0.05 * std::abs(before) + 0.05);
        // 44.1 kHz to 48 kHz: ceil(48000/44100 · L) frames.
        const auto slow = sampleData({ones}, 44100);
        EXPECT_EQ(shapeImpulse(*slow, ImpulseShape{}, 48000).length(), 5225u);
    }
    {
        // Three channels give their first two; "mono" folds four into two.
        const auto three = sampleData({ones, ones, ones}, 48000);
        EXPECT_EQ(shapeImpulse(*three, ImpulseShape{}, 48000).channels.size(), 2u);
        const std::vector<float> twos(4800, 2.0f);
        const auto four = sampleData({ones, twos, twos, ones}, 48000);
        ImpulseShape s;
        s.mono = true;
        const ImpulseFrames f = shapeImpulse(*four, s, 48000);
        ASSERT_EQ(f.channels.size(), 2u);
        EXPECT_EQ(f.channels[0][7], 3.0f);
        EXPECT_EQ(f.channels[1][7], 3.0f);
        EXPECT_EQ(shapeImpulse(*four, ImpulseShape{}, 48000).channels.size(), 4u);
    }
}

// ---- the engine -------------------------------------------------------------------------

struct EngineRun {
    std::vector<float> left, right;
};

// Blocks of B frames through an engine; `same` marks blocks whose two
// channels the caller made identical.
EngineRun runEngine(ConvolutionProcessor& engine, const std::vector<float>& l, const std::vector<float>& r,
                    std::uint32_t inputChannels, base::core::ThreadPool* pool)
{
    const std::uint32_t B = engine.blockSize();
    EngineRun out;
    std::vector<float> in(2 * B), y(2 * B);
    for (std::size_t start = 0; start + B <= l.size(); start += B) {
        bool silent = true, identical = true;
        for (std::uint32_t i = 0; i < B; ++i) {
            in[2 * i] = l[start + i];
            in[2 * i + 1] = r[start + i];
            silent = silent && l[start + i] == 0.0f && r[start + i] == 0.0f;
            identical = identical && l[start + i] == r[start + i];
        }
        engine.process(in.data(), inputChannels, 2, silent, identical || silent, y.data(), B, pool);
        for (std::uint32_t i = 0; i < B; ++i) {
            out.left.push_back(y[2 * i]);
            out.right.push_back(y[2 * i + 1]);
        }
    }
    return out;
}

double worstError(const std::vector<float>& got, const std::vector<double>& expected)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, std::abs(double(got[i]) - expected[i]));
    }
    return worst;
}

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> s(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        s[i] = a[i] + b[i];
    }
    return s;
}

TEST(ConvolutionEngineTest, EveryLayoutEqualsTheDirectConvolutionWithAnyNumberOfWorkers)
{
    constexpr std::uint32_t B = 64;
    const std::size_t frames = 64 * 40;
    // Different channels, then identical ones, then silence, then different
    // again: every kind of slot meets every partition.
    std::vector<float> l = noise(frames, 10), r = noise(frames, 11);
    for (std::size_t i = 640; i < 1280; ++i) {
        r[i] = l[i];
    }
    for (std::size_t i = 1280; i < 1600; ++i) {
        l[i] = r[i] = 0.0f;
    }
    // 3,000 frames in blocks of 64: four partitions of 960.
    const std::vector<float> h0 = noise(3000, 20, 0.001f), h1 = noise(3000, 21, 0.001f),
                             h2 = noise(3000, 22, 0.001f), h3 = noise(3000, 23, 0.001f);
    struct Layout {
        const char* name;
        std::vector<std::vector<float>> channels;
        std::uint32_t inputs;
        std::vector<double> left, right;
    };
    std::vector<Layout> layouts;
    layouts.push_back({"mono impulse, stereo input", {h0}, 2, convolve(l, h0), convolve(r, h0)});
    layouts.push_back({"mono impulse, mono input", {h0}, 1, convolve(l, h0), convolve(l, h0)});
    layouts.push_back({"stereo impulse", {h0, h1}, 2, convolve(l, h0), convolve(r, h1)});
    layouts.push_back({"stereo impulse, mono input", {h0, h1}, 1, convolve(l, h0), convolve(l, h1)});
    // L→L, L→R, R→L, R→R.
    layouts.push_back({"four channels", {h0, h1, h2, h3}, 2, sum(convolve(l, h0), convolve(r, h2)),
                       sum(convolve(l, h1), convolve(r, h3))});
    double peak = 0.0;
    for (const Layout& layout : layouts) {
        for (double v : layout.left) {
            peak = std::max(peak, std::abs(v));
        }
    }
    base::core::ThreadPool pool8(base::core::String("convolution-test"), 8, base::core::Thread::ThreadPriority::Normal);
    base::core::ThreadPool pool2(base::core::String("convolution-test"), 2, base::core::Thread::ThreadPriority::Normal);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        SmartPtr<ImpulseSpectrums> spectra(new ImpulseSpectrums(framesOf(layout.channels), B));
        EXPECT_EQ(spectra->partitions, 4u);
        EngineRun runs[3];
        const std::uint32_t workers[3] = {1, 2, 8};
        base::core::ThreadPool* pools[3] = {nullptr, &pool2, &pool8};
        for (int k = 0; k < 3; ++k) {
            ConvolutionProcessor engine(spectra, workers[k]);
            runs[k] = runEngine(engine, l, r, layout.inputs, pools[k]);
            EXPECT_LT(worstError(runs[k].left, layout.left), 2e-6 * peak) << workers[k] << " workers, left";
            EXPECT_LT(worstError(runs[k].right, layout.right), 2e-6 * peak) << workers[k] << " workers, right";
        }
        // The workers only change the order of the sums.
        for (int k = 1; k < 3; ++k) {
            for (std::size_t i = 0; i < runs[0].left.size(); ++i) {
                ASSERT_NEAR(runs[k].left[i], runs[0].left[i], 1e-6 * peak) << i;
                ASSERT_NEAR(runs[k].right[i], runs[0].right[i], 1e-6 * peak) << i;
            }
        }
    }
}

TEST(ConvolutionEngineTest, AResetEmptiesTheDelayLineAndTheOverlap)
{
    SmartPtr<ImpulseSpectrums> spectra(new ImpulseSpectrums(framesOf({noise(300, 5)}), 64));
    ConvolutionProcessor engine(spectra, 1);
    const std::vector<float> x = noise(640, 6), silence(640, 0.0f);
    runEngine(engine, x, x, 1, nullptr);
    engine.reset();
    const EngineRun after = runEngine(engine, silence, silence, 1, nullptr);
    EXPECT_TRUE(std::all_of(after.left.begin(), after.left.end(), [](float v) { return v == 0.0f; }));
}

// ---- the processor's hand-over ---------------------------------------------------------------

constexpr std::uint32_t FRAMES = 64;

class ConvolutionProcessorTest : public ::testing::Test {
protected:
    SmartPtr<ConvolutionProcessor> engineOf(std::vector<float> h)
    {
        SmartPtr<ImpulseSpectrums> spectra(new ImpulseSpectrums(framesOf({std::move(h)}), FRAMES));
        return SmartPtr<ConvolutionProcessor>(new ConvolutionProcessor(spectra, 1));
    }
    test::MadeProcessor<ConvolutionAtomProcessor> make()
    {
        auto p = test::makeProcessor<ConvolutionAtomProcessor>({1, 0}, {1});
        p->usePool = false;
        p->connectInport(0, &input.port);
        p->connectInport(1, &gain.port);
        p->updateProcessFunc();
        return p;
    }
    // One block; the output's left channel.
    std::vector<float> run(ConvolutionAtomProcessor& p)
    {
        p.processFunc.call(engine.context());
        const engine::AudioBuffer* out = test::audioOut(p, 0);
        std::vector<float> y;
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            y.push_back(out->samples()[std::size_t(i) * out->layout]);
        }
        return y;
    }

    engine::test::TestEngine engine{48000, FRAMES};
    test::AudioSource input{FRAMES, 2};
    test::AudioSource gain{FRAMES};
};

TEST_F(ConvolutionProcessorTest, EnginesWaitAsNextAndQueuedAndActivationTakesTheNewest)
{
    auto p = make();
    EXPECT_EQ(p->currentEngine(), nullptr);
    EXPECT_TRUE(p->processFunc.isEmpty());
    const auto a = engineOf({1.0f}), b = engineOf({0.5f}), c = engineOf({0.25f}), d = engineOf({0.125f});
    p->receiveEngine(a);
    EXPECT_EQ(p->currentEngine(), a.get());
    EXPECT_FALSE(p->processFunc.isEmpty());
    p->receiveEngine(b);
    p->receiveEngine(c);
    EXPECT_EQ(p->nextEngine(), b.get());
    EXPECT_EQ(p->queuedEngine(), c.get());
    // A fourth replaces the queued one, which goes back.
    p->receiveEngine(d);
    EXPECT_EQ(p->queuedEngine(), d.get());
    EXPECT_EQ(c->getRefCount(), 1);
    // Activation: the newest at once, the older ones handed back.
    p->activate();
    EXPECT_EQ(p->currentEngine(), d.get());
    EXPECT_EQ(p->nextEngine(), nullptr);
    EXPECT_EQ(p->queuedEngine(), nullptr);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST_F(ConvolutionProcessorTest, ACrossFadeFollowsTheGainOnlyOnItsIncomingSideAndNullFadesToSilence)
{
    auto p = make();
    p->activate();
    p->receiveEngine(engineOf({1.0f}));
    input.constant(1.0f);
    gain.constant(0.5f);
    // Steady: the input through the unit impulse, times the gain.
    EXPECT_FLOAT_EQ(run(*p)[10], 0.5f);
    // The impulse is about to change: the gain input no longer applies.
    p->processMessage(ConvolutionAtom::IMPULSE_CHANGING_MESSAGE, nullptr);
    EXPECT_TRUE(p->isStale());
    gain.constant(2.0f);
    EXPECT_FLOAT_EQ(run(*p)[10], 0.5f);
    // The new engine fades in with the gain input, the old one out with its
    // last gain: o³·2·0.25 + (1 − o)³·0.5, over 4,800 frames.
    p->receiveEngine(engineOf({0.25f}));
    std::vector<float> y = run(*p);
    const float step = 10.0f / 48000.0f;
    for (std::uint32_t i = 0; i < FRAMES; i += 13) {
        const float o = std::min(1.0f, float(i) * step);
        EXPECT_NEAR(y[i], o * o * o * 0.5f + (1 - o) * (1 - o) * (1 - o) * 0.5f, 1e-5) << i;
    }
    int blocks = 1;
    while (p->nextEngine() != nullptr && blocks < 200) {
        y = run(*p);
        ++blocks;
    }
    // 4,800 frames, give or take the rounding of the summed steps.
    EXPECT_GE(blocks, 75);
    EXPECT_LE(blocks, 76);
    EXPECT_FALSE(p->isStale());
    EXPECT_FLOAT_EQ(run(*p)[5], 0.5f);
    // No impulse: the engine fades out, then the processor is skipped.
    p->receiveEngine(nullptr);
    for (int i = 0; i < 80; ++i) {
        run(*p);
    }
    EXPECT_EQ(p->currentEngine(), nullptr);
    EXPECT_TRUE(p->processFunc.isEmpty());
    EXPECT_TRUE(test::audioOut(*p, 0)->isSilent(FRAMES));
}

TEST_F(ConvolutionProcessorTest, TwoVoicesWithDifferentInputsStayApart)
{
    // One engine per voice on shared spectra: each keeps its own delay line.
    const std::vector<float> h = noise(500, 7, 0.01f);
    SmartPtr<ImpulseSpectrums> spectra(new ImpulseSpectrums(framesOf({h}), FRAMES));
    auto one = make();
    test::AudioSource otherInput{FRAMES, 1}, otherGain{FRAMES};
    auto two = test::makeProcessor<ConvolutionAtomProcessor>({0, 0}, {1});
    two->usePool = false;
    two->connectInport(0, &otherInput.port);
    two->connectInport(1, &otherGain.port);
    gain.constant(1.0f);
    otherGain.constant(1.0f);
    one->receiveEngine(SmartPtr<ConvolutionProcessor>(new ConvolutionProcessor(spectra, 1)));
    two->receiveEngine(SmartPtr<ConvolutionProcessor>(new ConvolutionProcessor(spectra, 1)));
    const std::vector<float> x1 = noise(FRAMES * 20, 8), x2 = noise(FRAMES * 20, 9);
    std::vector<float> got1, got2;
    for (std::size_t block = 0; block < 20; ++block) {
        input.frames([&](std::uint32_t i) { return x1[block * FRAMES + i]; });
        otherInput.frames([&](std::uint32_t i) { return x2[block * FRAMES + i]; });
        const std::vector<float> a = run(*one);
        got1.insert(got1.end(), a.begin(), a.end());
        two->processFunc.call(engine.context());
        const engine::AudioBuffer* out = test::audioOut(*two, 0);
        for (std::uint32_t i = 0; i < FRAMES; ++i) {
            got2.push_back(out->samples()[std::size_t(i) * out->layout]);
        }
    }
    EXPECT_LT(worstError(got1, convolve(x1, h)), 1e-5);
    EXPECT_LT(worstError(got2, convolve(x2, h)), 1e-5);
}

// ---- the document's impulse files ---------------------------------------------------------------

class ImpulseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("quonta-impulse-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, int format, const std::vector<float>& interleaved, int channels,
                      int rate)
    {
        const std::string path = (folder / name).string();
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size() / std::size_t(channels)));
        sf_close(f);
        return path;
    }
    SmartPtr<core::EngineImpulse> impulse(const std::string& path)
    {
        SmartPtr<core::EngineImpulse> i(new core::EngineImpulse());
        i->setEngineImpulsePath(base::core::String(path.c_str()));
        return i;
    }
    // A convolution atom whose impulse is a 48 kHz WAV file of `frames`
    // frames of noise (a short one unless told); held by the test.
    ConvolutionAtom* atomOnAShortImpulse(std::uint32_t& nextId, std::size_t frames = 3000)
    {
        auto* c = test::engineModel().findClass(base::core::String("tamso_common_atoms.convolution_atom"));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<ConvolutionAtom*>(held.back().get());
        EXPECT_NE(atom, nullptr);
        if (atom != nullptr) {
            const std::string wav = write("hall-" + std::to_string(frames) + ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                          noise(frames, 12, 0.002f), 1, 48000);
            atom->getEngineImpulse()->setEngineImpulsePath(base::core::String(wav.c_str()));
        }
        return atom;
    }
    // `atom`'s node from the real node manager, stereo and side-chain in,
    // stereo out; its one voice processor once the first batch is applied.
    ConvolutionAtomProcessor* throughTheRealNodeManager(ConvolutionAtom* atom, std::uint32_t& nextId)
    {
        auto port = [&](core::ChannelCount* channels) {
            held.push_back(
                test::makeWithRequiredTargets(core::TamsoCoreModule::instance->audioPortClass.get(), nextId));
            auto* made = static_cast<core::AudioPort*>(held.back().get());
            made->setChannelCount(channels);
            return made;
        };
        atom->insertIntoInPorts(port(core::ChannelCount::stereo), 0);
        atom->insertIntoInPorts(port(core::ChannelCount::mono), 1);
        atom->insertIntoOutPorts(port(core::ChannelCount::stereo), 0);
        auto* node = atom->createNode<ConvolutionAtomNode>();
        EXPECT_NE(node, nullptr);
        if (node == nullptr) {
            return nullptr;
        }
        atom->sendPortConfigurationToNode();
        audio();
        EXPECT_EQ(node->getVoiceProcessors().size(), 1u);
        if (node->getVoiceProcessors().size() != 1) {
            return nullptr;
        }
        auto* p = static_cast<ConvolutionAtomProcessor*>(node->getVoiceProcessors()[0]);
        p->usePool = false;
        return p;
    }
    // Commits what the model queued and applies it on a thread of its own,
    // as the audio thread does; `also` runs there after it.
    void audio(const std::function<void()>& also = {})
    {
        real.commitPendingMessages();
        std::thread thread([&] {
            real.applyPendingMessageBatches();
            if (also) {
                also();
            }
        });
        thread.join();
    }
    std::filesystem::path folder;
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
    core::NodeManager real;
};

TEST_F(ImpulseFileTest, AFileIsDecodedWholeAndAFailureIsReportedByItsPath)
{
    const std::vector<float> x = noise(3000, 9, 0.001f);
    std::vector<float> stereo;
    for (float v : x) {
        stereo.insert(stereo.end(), {v, -v});
    }
    const std::string flac = write("room.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, stereo, 2, 44100);
    const SmartPtr<engine::SampleData> data = impulse(flac)->loadSampleData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->sampleRate, 44100);
    EXPECT_EQ(data->channels, 2u);
    ASSERT_EQ(data->frames, 3000u);
    EXPECT_NEAR(data->channel(0, 0)[1234], x[1234], 1e-6);
    EXPECT_NEAR(data->channel(0, 1)[1234], -x[1234], 1e-6);

    struct Row {
        const char* what;
        std::string path;
        std::string message;
    };
    // A FLAC file cut short: its header promises more frames than it holds.
    std::string cut = (folder / "cut.flac").string();
    {
        std::filesystem::copy_file(flac, cut);
        std::filesystem::resize_file(cut, std::filesystem::file_size(flac) / 2);
    }
    const std::string text = (folder / "notes.txt").string();
    { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not audio", f); std::fclose(f); }
    const Row rows[] = {
        {"no decoder", text, "No audio decoder found for file name " + text},
        {"a missing file", (folder / "gone.wav").string(), ""},
        {"a short stream", cut, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(impulse(row.path)->loadSampleData(), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Error loading Impulse " + row.path + ": ", 0), 0u) << err;
        if (!row.message.empty()) {
            EXPECT_EQ(err, "Error loading Impulse " + row.path + ": " + row.message + "\n");
        }
    }
}

TEST_F(ImpulseFileTest, RatesOutsideOneHertzToTwoToThe31AreRefusedByTheLineOfEveryFailure)
{
    // A 16-bit mono WAV of 300 frames whose header then gets the row's rate (its "fmt " chunk comes first, the
    // rate at byte 24). Before the refusal a rate of 2^31 and beyond loaded as a negative one.
    const std::string made = write("made.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, noise(300, 4, 0.01f), 1, 48000);
    std::string bytes;
    {
        std::ifstream in(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.substr(12, 4), "fmt ");
    struct Row {
        std::uint32_t rate;
        std::string message; // empty: loads at that rate
    };
    const Row rows[] = {{0, "Sample rate is 0"}, // the decoder's own refusal
                        {0x80000000u, "Unsupported sample rate 2147483648 Hz"},
                        {0xFFFFFFFFu, "Unsupported sample rate 4294967295 Hz"},
                        {0x7FFFFFFFu, ""},
                        {1, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        const std::string path = (folder / ("rate-" + std::to_string(row.rate) + ".wav")).string();
        std::string patched = bytes;
        for (int i = 0; i < 4; ++i) {
            patched[std::size_t(24 + i)] = char(row.rate >> (8 * i));
        }
        std::ofstream(path, std::ios::binary) << patched;
        ::testing::internal::CaptureStderr();
        const SmartPtr<engine::SampleData> data = impulse(path)->loadSampleData();
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (row.message.empty()) {
            ASSERT_NE(data, nullptr) << err;
            EXPECT_EQ(data->sampleRate, std::int32_t(row.rate));
            EXPECT_EQ(data->frames, 300u);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(err, "Error loading Impulse " + path + ": " + row.message + "\n");
        }
    }
}

// ---- the atom's rebuilds through its node -------------------------------------------------------

TEST_F(ImpulseFileTest, EveryChangeRebuildsOnceAfterTheNodeAnsweredAndNoneIsLost)
{
    engine::test::TestEngine engine{48000, 256};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    std::uint32_t nextId = 1;
    auto* atom = atomOnAShortImpulse(nextId);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->getMidTime(), 0.5);
    EXPECT_EQ(atom->getEndLevel(), 1.0);
    // Delivery as the audio thread would apply the message.
    ConvolutionAtomNode* node = nullptr;
    manager.inspect = [&](std::uint32_t id, const engine::Arguments& arguments) {
        if (node != nullptr && id == ConvolutionAtom::ENGINES_MESSAGE) {
            node->processMessage(id, &arguments);
        }
    };
    std::vector<std::uint32_t> sent;
    auto collect = [&] {
        for (const test::NodeRecord& r : manager.messages()) {
            sent.push_back(r.kindOrMessageId);
        }
        manager.records.clear();
    };
    atom->setEngineImpulse(atom->getEngineImpulse());
    node = atom->createNode<ConvolutionAtomNode>();
    ASSERT_NE(node, nullptr);
    sent.clear();
    manager.records.clear();
    atom->rebuildImpulse(); // what was pending before the node existed
    manager.processNodeToComponentQueue();
    manager.records.clear();

    // One change: message 0 at once, one rebuild later.
    atom->setEndLevel(0.5);
    atom->setTune(1.0);
    collect();
    EXPECT_EQ(sent, std::vector<std::uint32_t>{ConvolutionAtom::IMPULSE_CHANGING_MESSAGE});
    EXPECT_TRUE(atom->isRebuildPending());
    atom->rebuildImpulse();
    EXPECT_TRUE(atom->isEngineInFlight());
    // A change while the engines are in flight waits for the answer.
    atom->setMidTime(0.3);
    atom->rebuildImpulse();
    collect();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ConvolutionAtom::ENGINES_MESSAGE), 1);
    manager.processNodeToComponentQueue();
    collect();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ConvolutionAtom::ENGINES_MESSAGE), 2);
    manager.processNodeToComponentQueue();
    EXPECT_FALSE(atom->isEngineInFlight());
    EXPECT_FALSE(atom->isRebuildPending());
    // "mono" posts message 3 on every call, then rebuilds.
    sent.clear();
    atom->setMono(false);
    collect();
    EXPECT_EQ(sent, (std::vector<std::uint32_t>{ConvolutionAtom::MONO_MESSAGE, ConvolutionAtom::IMPULSE_CHANGING_MESSAGE}));
    atom->rebuildImpulse();
    manager.processNodeToComponentQueue();
    EXPECT_FALSE(atom->isEngineInFlight());
    // The voice processor took the engines as they came.
    ASSERT_EQ(node->getVoiceProcessors().size(), 1u);
    auto* p = static_cast<ConvolutionAtomProcessor*>(node->getVoiceProcessors()[0]);
    EXPECT_NE(p->currentEngine(), nullptr);
    EXPECT_NE(p->nextEngine(), nullptr);
    delete static_cast<core::EngineObject*>(atom)->takeNode();
}

// The same life through the real node manager: each batch is applied on a
// thread of its own as the audio thread does, and what the node answers
// reaches the atom when the model thread drains its queue. The engines
// arrive, the in-flight flag clears only then, and after the cross-fade the
// processor hands the engine it let go of back to be released on the model
// thread.
TEST_F(ImpulseFileTest, EnginesTravelThroughTheRealNodeManagerAndComeBackToTheModelThread)
{
    engine::test::TestEngine engine{48000, 256};
    test::ActiveNodeManager active{real};
    std::uint32_t nextId = 1;
    auto* atom = atomOnAShortImpulse(nextId);
    ASSERT_NE(atom, nullptr);
    ConvolutionAtomProcessor* p = throughTheRealNodeManager(atom, nextId);
    ASSERT_NE(p, nullptr);

    atom->rebuildImpulse();
    EXPECT_TRUE(atom->isEngineInFlight());
    audio();
    const SmartPtr<ConvolutionProcessor> first(const_cast<ConvolutionProcessor*>(p->currentEngine()));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(atom->isEngineInFlight()); // the answer waits in the node-to-model queue
    real.processNodeToComponentQueue();
    EXPECT_FALSE(atom->isEngineInFlight());

    atom->setEndLevel(0.5);
    EXPECT_TRUE(atom->isRebuildPending());
    atom->rebuildImpulse();
    // The new engine waits as the next one; the blocks cross-fade to it.
    int blocks = 0;
    audio([&] {
        EXPECT_NE(p->nextEngine(), nullptr);
        while (p->nextEngine() != nullptr && blocks < 100) {
            p->processFunc.call(engine.context());
            ++blocks;
        }
    });
    EXPECT_EQ(p->nextEngine(), nullptr);
    EXPECT_GT(blocks, 1);
    EXPECT_NE(p->currentEngine(), first.get());
    // Held by the test and by the hand-back still queued for the model thread.
    EXPECT_EQ(first->getRefCount(), 2);
    real.processNodeToComponentQueue();
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_FALSE(atom->isEngineInFlight());
    EXPECT_FALSE(atom->isRebuildPending());
    delete static_cast<core::EngineObject*>(atom)->takeNode();
}

// The plan an impulse file gets in 256-frame blocks, as the engine that
// reaches the voice processor through the real node manager holds it: a
// second's impulse in partitions of 31 blocks, a short one in partitions of
// 3, one shorter than a block in one partition of its own length.
TEST_F(ImpulseFileTest, TheEngineThatReachesTheProcessorHoldsThePlanOfItsBlockAndImpulse)
{
    engine::test::TestEngine engine{48000, 256};
    test::ActiveNodeManager active{real};
    struct Row {
        std::size_t frames;
        std::uint32_t partition, fft, partitions, perPartition;
    };
    for (const Row& row : {Row{48000, 7936, 8192, 7, 31}, Row{3000, 768, 1024, 4, 3}, Row{200, 200, 512, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << row.frames << " frames");
        std::uint32_t nextId = 1;
        auto* atom = atomOnAShortImpulse(nextId, row.frames);
        ASSERT_NE(atom, nullptr);
        ConvolutionAtomProcessor* p = throughTheRealNodeManager(atom, nextId);
        ASSERT_NE(p, nullptr);
        atom->rebuildImpulse();
        audio();
        real.processNodeToComponentQueue();
        EXPECT_FALSE(atom->isEngineInFlight());
        ASSERT_NE(p->currentEngine(), nullptr);
        const ImpulseSpectrums& plan = p->currentEngine()->spectrums();
        EXPECT_EQ(plan.blockSize, 256u);
        EXPECT_EQ(plan.length, row.frames);
        EXPECT_EQ(plan.partitionSize, row.partition);
        EXPECT_EQ(plan.fftSize, row.fft);
        EXPECT_EQ(plan.partitions, row.partitions);
        EXPECT_EQ(plan.blocksPerPartition, row.perPartition);
        delete static_cast<core::EngineObject*>(atom)->takeNode();
    }
}

} // namespace
} // namespace tmo::common_atoms
