// The background time-stretch engine and its raw and repitch workers, in
// process: a float WAV opened through the media manager, the engine's tasks
// run at once (offline) or on a deadline pool of 1-4 workers.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "base/core/DeadlineThreadPool.h"
#include "dsp/AudioDecoderMethod.h"
#include "engine/core/Context.h"
#include "engine/media/MediaManager.h"
#include "support/TempDir.h"
#include "tmo/timestretch/BackgroundProcessingTimeStretchEngine.h"
#include "tmo/timestretch/RawTimeStretchWorkers.h"

namespace tmo::core {
namespace {

constexpr double PI = 3.14159265358979323846;

float leftAt(int64_t i) { return float(0.5 * std::sin(2 * PI * 1000 * double(i) / 48000)); }
float rightAt(int64_t i) { return float(0.25 * std::cos(2 * PI * 700 * double(i) / 48000)); }

std::string writeWave(const base::core::test::TempDir& directory, int rate, int64_t frames)
{
    const std::string path = directory.file("source.wav");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        samples[2 * std::size_t(i)] = leftAt(i);
        samples[2 * std::size_t(i) + 1] = rightAt(i);
    }
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// A sample opened (synchronously: the media thread is not running) and the
// engine's task runner installed for the test's life.
struct Fixture {
    base::core::test::TempDir directory;
    engine::MedaItem* sample = nullptr;
    StretchTaskRunner runner;

    Fixture(int rate, int64_t frames, base::core::DeadlineThreadPool* pool = nullptr)
    {
        runner.pool = pool;
        runner.offline = pool == nullptr;
        runner.blockSize = 256;
        StretchTaskRunner::install(&runner);
        const std::string path = writeWave(directory, rate, frames);
        sample = engine::MediaManager::requestOpenSample(base::core::String(path.c_str()), 0,
                                                         dsp::AudioDecoderMethod::getRegisteredMethods()[0]);
    }
    ~Fixture()
    {
        sample->releaseReference();
        StretchTaskRunner::install(nullptr);
    }
};

// Blocks of 256 frames through `engine`, the transport standing (no beats),
// `blocks` of them; the frames it wrote.
std::vector<float> play(BackgroundProcessingTimeStretchEngine& engine, int blocks, uint64_t firstChunk = 1)
{
    engine::Context context;
    context.chunkLength = 256;
    context.sampleRate = 48000;
    std::vector<float> out(std::size_t(blocks) * 512, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        context.chunkCount = firstChunk + uint64_t(b);
        std::vector<float> block(512, 0.0f);
        engine.process(&context, block.data(), 0, 256, false);
        std::copy(block.begin(), block.end(), out.begin() + std::ptrdiff_t(b) * 512);
    }
    return out;
}

TEST(TimeStretchEngine, RawAtTheEngineRateCopiesTheSampleAfterTheLookahead)
{
    Fixture fixture(48000, 100000);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(1024);
    engine->setAlgorithm(0, 1);
    engine->setSample(fixture.sample, false, 10.0f, 0.0f);
    engine->setPlayPosition(0, 0);
    const std::vector<float> out = play(*engine, 40);
    for (int64_t f = 0; f < 1024; ++f) {
        ASSERT_EQ(out[2 * std::size_t(f)], 0.0f) << f;
    }
    for (int64_t f = 1024; f < 40 * 256; ++f) {
        ASSERT_EQ(out[2 * std::size_t(f)], leftAt(f - 1024)) << f;
        ASSERT_EQ(out[2 * std::size_t(f) + 1], rightAt(f - 1024)) << f;
    }
    EXPECT_NE(dynamic_cast<const NeutralRawTimeStrechWorker*>(engine->getWorker()), nullptr);
    engine->stop(nullptr);
}

} // namespace
} // namespace tmo::core
