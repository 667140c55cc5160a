// The plug-in in process: its descriptor and parameters, initialise and process refusals, the band split
// across block boundaries, and whole runs over bursts of noise (block sizes, reset, silence).

#include "onset/OnsetDetector.h"

#include <vamp/vamp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Drives the plug-in in two ways: through the C entry point for its descriptor, and as a C++
// object for the rest. bursts() and blockOf() make the input, and analyse() plays the host: it
// feeds a signal block by block and gathers what process() and then getRemainingFeatures() return.
// The band test leaves that path and hands neighbouring blocks to analyseFrames() itself. Noise
// comes from fixed seeds, so separate runs can be compared value by value. Some places write the
// rate as the integer 48000, so a change of this constant has to be made there too.
constexpr float kRate = 48000.0f;

TEST(OnsetDetectorTest, DescriptorOnlyForVersionOneIndexZero) {
    const VampPluginDescriptor* descriptor = vampGetPluginDescriptor(1, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->identifier, "OnsetDetector");
    EXPECT_STREQ(descriptor->name, "Onset Detector");
    EXPECT_EQ(descriptor->parameterCount, 2u);
    // The first argument is the host's Vamp API version: versions 1 and 2 get the very same
    // descriptor object, version 0 gets none. Index 1 returns null, which tells a host counting
    // upwards that the list has ended.
    EXPECT_EQ(vampGetPluginDescriptor(2, 0), descriptor);
    EXPECT_EQ(vampGetPluginDescriptor(1, 1), nullptr);
    EXPECT_EQ(vampGetPluginDescriptor(0, 0), nullptr);
}

TEST(OnsetDetectorTest, ParametersAndOutput) {
    OnsetDetector detector(kRate);
    EXPECT_EQ(detector.getParameter("RaiseThreshold"), 12.0f);
    EXPECT_EQ(detector.getParameter("NoiseFloor"), -60.0f);
    EXPECT_FLOAT_EQ(detector.noiseFloorAmplitude(), 0.001f);
    // Decibels become an amplitude as 10^(dB / 20): -20 gives 10^-1 = 0.1 and -100 gives 10^-5.
    // The last pair, 0, lies above the declared maximum of -20 and is still taken as given.
    const std::vector<std::pair<float, float>> floors = {{-20, 0.1f}, {-60, 0.001f}, {-100, 0.00001f}, {0, 1.0f}};
    for (const auto& [decibels, amplitude] : floors) {
        detector.setParameter("NoiseFloor", decibels);
        EXPECT_FLOAT_EQ(detector.noiseFloorAmplitude(), amplitude) << decibels;
        EXPECT_EQ(detector.getParameter("NoiseFloor"), decibels);
    }
    // Floors that no float amplitude holds stay normal and finite: a 0 or
    // denormal floor made the averagers NaN on silence.
    for (const float decibels : {-900.0f, -5000.0f, std::numeric_limits<float>::quiet_NaN(), 5000.0f}) {
        detector.setParameter("NoiseFloor", decibels);
        // -900 dB would be 10^-45, below the smallest normal float of about 1.2e-38, and 5000 dB
        // would be 10^250, far beyond the largest. isnormal() is false for zero, denormals,
        // infinities and NaN, so one check covers both ends.
        EXPECT_TRUE(std::isnormal(detector.noiseFloorAmplitude())) << decibels;
    }
    // Replaces the extreme values of the loop, because the last check of this test expects exactly
    // 0 after initialise().
    detector.setParameter("NoiseFloor", 0.0f);
    detector.setParameter("RaiseThreshold", 150.0f); // outside the declared range, kept as it is
    detector.setParameter("raisethreshold", 1.0f);   // identifiers are exact
    EXPECT_EQ(detector.getParameter("RaiseThreshold"), 150.0f);
    EXPECT_EQ(detector.getParameter("Unknown"), 0.0f);

    const auto parameters = detector.getParameterDescriptors();
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].identifier, "RaiseThreshold");
    EXPECT_EQ(parameters[0].unit, "%");
    EXPECT_EQ(parameters[1].identifier, "NoiseFloor");
    EXPECT_EQ(parameters[1].minValue, -100.0f);
    EXPECT_EQ(parameters[1].maxValue, -20.0f);

    const auto outputs = detector.getOutputDescriptors();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].identifier, "transients");
    EXPECT_EQ(outputs[0].sampleType, Vamp::Plugin::OutputDescriptor::VariableSampleRate);
    // For a VariableSampleRate output this rate is the resolution of the time stamps, here one
    // input frame.
    EXPECT_EQ(outputs[0].sampleRate, kRate);
    EXPECT_EQ(outputs[0].binCount, 1u);
    EXPECT_EQ(detector.getPreferredBlockSize(), 65536u);
    // In Vamp a preferred step of 0 means that the plug-in has no preference.
    EXPECT_EQ(detector.getPreferredStepSize(), 0u);

    // Parameters survive initialise.
    ASSERT_TRUE(detector.initialise(1, 8192, 8192));
    EXPECT_EQ(detector.getParameter("RaiseThreshold"), 150.0f);
    EXPECT_EQ(detector.getParameter("NoiseFloor"), 0.0f);
}

TEST(OnsetDetectorTest, InitialiseRefusesOtherChannelCountsAndShortBlocks) {
    OnsetDetector detector(kRate);
    EXPECT_FALSE(detector.initialise(2, 65536, 65536));
    EXPECT_FALSE(detector.initialise(0, 65536, 65536));
    // 8192 frames is the shortest block accepted, so 8191 must fail and 8192 must pass. The calls
    // share one detector, which also shows that a refusal does not spoil a later initialise() and
    // that a step smaller than the block is accepted.
    EXPECT_FALSE(detector.initialise(1, 8191, 8191));
    EXPECT_TRUE(detector.initialise(1, 8192, 8192));
    EXPECT_TRUE(detector.initialise(1, 1024, 65536));
}

TEST(OnsetDetectorTest, ProcessBeforeInitialiseReportsAndReturnsNothing) {
    OnsetDetector detector(kRate);
    std::vector<float> block(65536, 0.5f);
    const float* channels[] = {block.data()};
    // gtest allows one stderr capture at a time and GetCapturedStderr() ends it, so each capture
    // is fetched before the next begins.
    testing::internal::CaptureStderr();
    const auto features = detector.process(channels, Vamp::RealTime::zeroTime);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: OnsetDetector::process: OnsetDetector has not been initialised\n");
    EXPECT_TRUE(features.empty());
    // A refused initialise leaves it uninitialised.
    EXPECT_FALSE(detector.initialise(1, 4096, 4096));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(detector.process(channels, Vamp::RealTime::zeroTime).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(detector.getRemainingFeatures().empty());
}

// Copies the frames into a one-channel block of their own, so the block does not depend on the
// signal afterwards. The copy is unchecked: start + frames must not pass the end of the signal.
base::core::SmartPtr<engine::SampleData> blockOf(const std::vector<float>& signal, std::size_t start,
                                                 std::size_t frames) {
    base::core::SmartPtr<engine::SampleData> block = new engine::SampleData(0, frames, 1, 1);
    std::memcpy(block->channel(0, 0), signal.data() + start, frames * sizeof(float));
    return block;
}

TEST(OnsetDetectorTest, BandsAddUpToTheInputDelayedAcrossBlockEdges) {
    // Blocks of 10000 frames, not a whole number of filter segments: segments reach into both neighbours.
    const std::size_t frames = 10000;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(3 * frames);
    for (float& s : signal)
        s = uniform(random);
    OnsetDetector detector(kRate);
    ASSERT_TRUE(detector.initialise(1, frames, frames));
    const auto first = blockOf(signal, 0, frames), middle = blockOf(signal, frames, frames),
               last = blockOf(signal, 2 * frames, frames);
    base::core::SmartPtr<engine::SampleData> bands = new engine::SampleData(0, frames, 1, OnsetDetector::kBands);

    // With silence before the first block and after the last, as at the ends of a run.
    struct Case {
        // The neighbour pointers are plain pointers, null standing for silence; first, middle and
        // last own the blocks and outlive the loop.
        const char* name;
        const engine::SampleData* previous;
        const engine::SampleData* block;
        const engine::SampleData* next;
        std::size_t start;
    };
    const Case cases[] = {{"first", nullptr, first.get(), middle.get(), 0},
                          {"middle", first.get(), middle.get(), last.get(), frames},
                          {"last", middle.get(), last.get(), nullptr, 2 * frames}};
    for (const Case& c : cases) {
        // All cases write into the same bands, so a call that added to the old content instead of
        // replacing it would fail from the second case on.
        detector.analyseFrames(*c.block, *bands, c.previous, c.next);
        for (std::size_t t = 0; t < frames; ++t) {
            float sum = 0.0f;
            for (std::uint32_t b = 0; b < OnsetDetector::kBands; ++b)
                sum += bands->channel(b, 0)[t];
            // The bands together give the input 128 frames late. Frame 0 of the middle block must
            // therefore equal signal[10000 - 128] = signal[9872], a sample of the block before it.
            // Only the first 128 frames of the run have nothing to look back to and must be
            // silent.
            const std::size_t at = c.start + t;
            const float expected = at >= 128 ? signal[at - 128] : 0.0f;
            ASSERT_NEAR(sum, expected, 2e-4f) << c.name << " frame " << t;
        }
    }
    // The low band of a 50 Hz tone carries it; the top band does not.
    std::vector<float> tone(frames);
    for (std::size_t t = 0; t < frames; ++t)
        tone[t] = std::sin(2.0f * 3.14159265f * 50.0f * float(t) / kRate);
    const auto toneBlock = blockOf(tone, 0, frames);
    detector.analyseFrames(*toneBlock, *bands, nullptr, nullptr);
    float low = 0, high = 0;
    // The tone is cut off at the block's end, against silence, and such an edge holds high
    // frequencies of its own. Measuring frames 2000 to 7999 keeps clear of both edges and still
    // covers 6.25 periods of 960 frames.
    for (std::size_t t = 2000; t < 8000; ++t) {
        low = std::max(low, std::fabs(bands->channel(0, 0)[t]));
        high = std::max(high, std::fabs(bands->channel(4, 0)[t]));
    }
    EXPECT_GT(low, 0.5f);
    EXPECT_LT(high, 0.01f);
}

// Quiet noise with decaying bursts at `times`.
std::vector<float> bursts(double seconds, const std::vector<double>& times) {
    // The generator starts afresh with each call, so the same arguments give the same signal.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(std::size_t(kRate * seconds));
    for (float& s : signal)
        s = 0.01f * uniform(random);
    for (double t : times) {
        const std::size_t start = std::size_t(t * kRate);
        // A burst lasts 4800 frames, or 0.1 s, and must end within the signal, since the index is
        // not checked. By its last frame it has decayed to 0.8 * e^-6, about 0.002, which is below
        // the noise of 0.01, so its end makes no step that could count as a sound.
        for (std::size_t j = 0; j < 4800; ++j)
            signal[start + j] += 0.8f * float(std::exp(-double(j) / 800.0)) * uniform(random);
    }
    return signal;
}

struct Found {
    Vamp::RealTime time;
    float value;
};

// Feeds the signal in blocks as a host does; collects every feature and checks the first call gives none.
std::vector<Found> analyse(OnsetDetector& detector, const std::vector<float>& signal, std::size_t blockSize) {
    // The detector must be freshly initialised or reset, with this block size: time stamps start
    // at 0 again and the first call is expected to return nothing. Features are kept in the order
    // they arrive, which lets the tests match them to the bursts by index.
    std::vector<Found> found;
    auto collect = [&found](const Vamp::Plugin::FeatureSet& features) {
        for (const auto& [output, list] : features) {
            EXPECT_EQ(output, 0);
            for (const auto& feature : list) {
                EXPECT_TRUE(feature.hasTimestamp);
                EXPECT_FALSE(feature.hasDuration);
                EXPECT_EQ(feature.values.size(), 1u);
                EXPECT_TRUE(feature.label.empty());
                found.push_back({feature.timestamp, feature.values[0]});
            }
        }
    };
    std::vector<float> block(blockSize);
    const float* channels[] = {block.data()};
    for (std::size_t q = 0; q < signal.size(); q += blockSize) {
        // Clearing first pads the last block with silence. A signal of 240000 frames in blocks of
        // 65536 leaves 43392 for the fourth block; without the fill the other 22144 would repeat
        // the third.
        std::fill(block.begin(), block.end(), 0.0f);
        std::copy(signal.begin() + std::ptrdiff_t(q),
                  signal.begin() + std::ptrdiff_t(std::min(signal.size(), q + blockSize)), block.begin());
        const auto features = detector.process(channels, Vamp::RealTime::frame2RealTime(long(q), 48000));
        if (q == 0) {
            EXPECT_TRUE(features.empty()) << "the first block is analysed with the second";
        }
        collect(features);
    }
    // The detector runs one block behind its input, so the onsets of the last block come out here
    // and not from process().
    collect(detector.getRemainingFeatures());
    return found;
}

TEST(OnsetDetectorTest, OneOnsetPerBurstWhateverTheBlockSize) {
    const std::vector<double> times = {0.5, 1.7, 2.9, 4.1};
    const std::vector<float> signal = bursts(5.0, times);
    std::vector<std::vector<Found>> runs;
    // The first size makes runs[0], the run the other two are compared with below.
    for (std::size_t blockSize : {65536, 8192, 20000}) {
        OnsetDetector detector(kRate);
        ASSERT_TRUE(detector.initialise(1, blockSize, blockSize));
        runs.push_back(analyse(detector, signal, blockSize));
        // The count is asserted before the loop indexes the onsets by burst; a missing one would
        // otherwise be read past the end.
        ASSERT_EQ(runs.back().size(), times.size()) << blockSize;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const Found& onset = runs.back()[i];
            EXPECT_NEAR(onset.time.sec + onset.time.nsec * 1e-9, times[i], 0.010) << blockSize;
            // 0.12 is the default rise threshold of 12 % as a fraction, and 2 is the cap on an
            // onset's value.
            EXPECT_GT(onset.value, 0.12f);
            EXPECT_LE(onset.value, 2.0f);
        }
    }
    // The filters see the same signal across any block edges: the same onsets up to rounding.
    for (std::size_t r = 1; r < runs.size(); ++r) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Dividing one RealTime by another gives a plain number, here the difference in
            // seconds. The tolerance is 4 frames, about 83 microseconds.
            EXPECT_NEAR((runs[r][i].time - runs[0][i].time) / Vamp::RealTime(1, 0), 0.0, 4.0 / kRate);
            EXPECT_NEAR(runs[r][i].value, runs[0][i].value, 1e-3f);
        }
    }
}

TEST(OnsetDetectorTest, ResetGivesACleanRun) {
    const std::vector<float> signal = bursts(3.0, {0.5, 1.5, 2.5});
    OnsetDetector detector(kRate);
    ASSERT_TRUE(detector.initialise(1, 65536, 65536));
    const std::vector<Found> first = analyse(detector, signal, 65536);
    ASSERT_EQ(first.size(), 3u);
    // The first pass restarts the detector with reset(), the second with a repeated initialise().
    // A last onset time left over from the run before would suppress the early onsets, because the
    // time stamps begin at 0 again. Blocks of the same size repeat the same arithmetic, so the
    // results are compared exactly.
    for (int again = 0; again < 2; ++again) {
        if (again == 0)
            detector.reset();
        else
            ASSERT_TRUE(detector.initialise(1, 65536, 65536));
        const std::vector<Found> second = analyse(detector, signal, 65536);
        ASSERT_EQ(second.size(), first.size()) << (again == 0 ? "after reset" : "after initialise");
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(second[i].time, first[i].time);
            EXPECT_EQ(second[i].value, first[i].value);
        }
    }
}

TEST(OnsetDetectorTest, SilenceAndSteadyNoiseHaveNoOnsets) {
    OnsetDetector detector(kRate);
    ASSERT_TRUE(detector.initialise(1, 65536, 65536));
    EXPECT_TRUE(analyse(detector, std::vector<float>(5 * 48000, 0.0f), 65536).empty());
    detector.reset();
    // With no burst times the signal is steady noise of amplitude up to 0.01, ten times the
    // default noise floor of 0.001.
    EXPECT_TRUE(analyse(detector, bursts(5.0, {}), 65536).empty());
}

} // namespace
