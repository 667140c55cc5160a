// Output sinks: silence in pieces, and the resampling sink's rate, drain and failures.

#include "engine/io/DitheringSink.h"
#include "engine/io/ResamplerSink.h"

#include "support/AssertionRecorder.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <samplerate.h>

#include <cmath>
#include <string>
#include <vector>

namespace engine::test {
namespace {

using io::DitheringSink;
using io::LambdaSink;
using io::ResamplerSink;
using io::SampleSink;

// Records the frame counts and samples that reach it, and whether it was finished.
struct Recorder {
    std::vector<std::uint32_t> calls;
    std::vector<float> samples;
    bool finished = false;
};

// The sink keeps a reference, so the Recorder has to outlive it. The tests declare the Recorder
// first, and it is therefore destroyed last.
class RecordingSink : public SampleSink {
public:
    RecordingSink(std::uint32_t channels, Recorder& recorder) : SampleSink(channels), recorder(recorder) {}
    // The samples are copied, since `data` belongs to the caller and may be reused for the next
    // piece. Frames are multiplied by channels because the data is interleaved.
    void process(const float* data, std::uint32_t frames) override {
        recorder.calls.push_back(frames);
        recorder.samples.insert(recorder.samples.end(), data, data + std::size_t(frames) * channelCount);
    }
    void finish() override { recorder.finished = true; }
    Recorder& recorder;
};

TEST(SampleSinkTest, SilenceGoesInPiecesOfOneKilobyte) {
    std::vector<std::uint32_t> calls;
    bool allZero = true;
    base::core::SmartPtr<SampleSink> sink(new LambdaSink(2, [&](const float* s, std::uint32_t frames) {
        calls.push_back(frames);
        for (std::uint32_t i = 0; i < 2 * frames; ++i)
            allZero = allZero && s[i] == 0.0f;
    }));
    sink->processSilence(1000);
    // A piece holds 1024 samples, which is 512 stereo frames, so 1000 frames arrive as 512 and the
    // remaining 488.
    EXPECT_EQ((std::vector<std::uint32_t>{512, 488}), calls);
    EXPECT_TRUE(allZero);
}

TEST(ResamplerSinkTest, HalvesRateAndDrainsAtFinish) {
    Recorder recorder;
    base::core::SmartPtr<SampleSink> last(new RecordingSink(2, recorder));
    // The ratio is output rate over input rate: 0.5 turns 4096 frames into about 2048. The first
    // argument selects the converter, where 0 and 2 give medium quality and 1 gives best.
    base::core::SmartPtr<ResamplerSink> sink(new ResamplerSink(0, 0.5, 2, last));
    EXPECT_EQ(SRC_SINC_MEDIUM_QUALITY, sink->converterType);
    std::vector<float> input(2 * 4096);
    for (std::size_t f = 0; f < 4096; ++f)
        input[2 * f] = input[2 * f + 1] = float(std::sin(0.01 * double(f)));
    sink->process(input.data(), 4096);
    std::size_t beforeFinish = recorder.samples.size() / 2;
    EXPECT_LT(beforeFinish, 2048u); // the converter's delay line holds the last frames
    // finish() must push out the frames still held by the converter before it finishes the next
    // sink. Without that drain the end of the audio would be missing.
    sink->finish();
    std::size_t total = recorder.samples.size() / 2;
    EXPECT_NEAR(2048.0, double(total), 2.0);
    EXPECT_TRUE(recorder.finished);
    for (std::uint32_t frames : recorder.calls)
        EXPECT_LE(frames, 4096u);
    // The slow sine survives the conversion: frame 1000 of the output is frame 2000 of the input.
    EXPECT_NEAR(std::sin(0.01 * 2000), recorder.samples[2 * 1000], 1e-3);

    EXPECT_EQ(SRC_SINC_BEST_QUALITY, ResamplerSink(1, 2.0, 1, last).converterType);
    EXPECT_EQ(SRC_SINC_MEDIUM_QUALITY, ResamplerSink(2, 2.0, 1, last).converterType);
}

TEST(ResamplerSinkTest, LibraryFailuresBecomeIOExceptions) {
    Recorder recorder;
    base::core::SmartPtr<SampleSink> last(new RecordingSink(1, recorder));
    // libsamplerate accepts ratios up to 256. The constructor takes 1000 without complaint, and
    // the error appears with the first process() call.
    ResamplerSink wrong(0, 1000.0, 1, last); // a ratio the library refuses
    float frame[4] = {};
    try {
        wrong.process(frame, 4);
        FAIL() << "converted";
    } catch (const base::core::IOException& e) {
        // rfind with position 0 tests for a prefix; the library's own error text may follow it.
        EXPECT_EQ(0u, e.getMessage().toStdString().rfind("failed to resample audio: ", 0));
    }
}

TEST(DitheringSinkTest, DithersCopiesInPiecesOfTheBuffer) {
    Recorder recorder;
    base::core::SmartPtr<SampleSink> last(new RecordingSink(2, recorder));
    base::core::SmartPtr<SampleSink> sink(new DitheringSink(0, 1, 2, last));
    std::vector<float> input(2 * 10000, 0.25f);
    sink->process(input.data(), 10000);
    // The buffer holds 4096 frames, so 10000 frames leave as 4096 + 4096 + 1808.
    EXPECT_EQ((std::vector<std::uint32_t>{4096, 4096, 1808}), recorder.calls);
    ASSERT_EQ(recorder.samples.size(), input.size());
    EXPECT_EQ(input, std::vector<float>(2 * 10000, 0.25f)); // the caller's frames stay
    int changed = 0;
    for (float s : recorder.samples) {
        // Depth 1 has the amplitude 2^-16, and the noise may reach twice that, which is one 16-bit
        // step.
        ASSERT_LE(std::fabs(s - 0.25f), 2 * 0x1p-16f);
        changed += s != 0.25f;
    }
    // More than half of the 20000 samples must differ, so noise that is mostly zero fails.
    EXPECT_GT(changed, 10000);
    sink->finish();
    EXPECT_TRUE(recorder.finished);

    struct Row {
        std::int32_t depth;
        float amplitude;
    } rows[] = {{0, 0x1p-8f}, {1, 0x1p-16f}, {2, 0x1p-24f}, {3, 0x1p-32f}, {4, 0}, {-1, 0}};
    for (const Row& row : rows)
        EXPECT_EQ(DitheringSink::amplitudeFor(row.depth), row.amplitude) << row.depth;
}

TEST(DitheringSinkTest, OtherModesReportNotImplementedAndPassTheFramesOn) {
    // The recorder is set up before the sink runs, so that it is in place when process() raises
    // the assertion.
    AssertionRecorder assertions;
    Recorder recorder;
    base::core::SmartPtr<SampleSink> last(new RecordingSink(1, recorder));
    DitheringSink sink(1, 1, 1, last);
    const float frames[3] = {0.1f, 0.2f, 0.3f};
    sink.process(frames, 3);
    EXPECT_EQ((std::vector<float>{0.1f, 0.2f, 0.3f}), recorder.samples);
    // One process() call reports exactly once, and the frames still arrive unchanged, so an
    // unsupported mode costs the dither but not the audio.
    EXPECT_EQ((std::vector<std::string>{"Not implemented"}), AssertionRecorder::messages());
    EXPECT_EQ((std::vector<std::string>{"false"}), AssertionRecorder::conditions());
}

} // namespace
} // namespace engine::test
