// The background time-stretch engine and its raw and repitch workers, in
// process: a float WAV opened through the media manager, the engine's tasks
// run at once (offline) or on a deadline pool of 1-4 workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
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
#include "tmo/timestretch/TimeStretchAudioPlayer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "dsp/FirInterpolator.h"
#include <typeinfo>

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
        // Without the media thread every request runs at once: the blocks
        // are there when the tasks read them (an earlier test may have
        // started the thread).
        engine::MediaQueue::instance().setRunning(false);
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

// A raw engine at 48 kHz with a look-ahead of 1024 frames playing the
// fixture's sample from `seconds` (from its end when `reverse`).
base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> rawEngine(const Fixture& fixture, bool reverse,
                                                                      double seconds)
{
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(1024);
    engine->setAlgorithm(0, 1);
    engine->setSample(fixture.sample, reverse, reverse ? 0.0f : 10.0f, 0.0f);
    engine->setPlayPosition(seconds, 0);
    return engine;
}

TEST(TimeStretchEngine, RawAtTheEngineRateCopiesTheSampleAfterTheLookahead)
{
    Fixture fixture(48000, 100000);
    auto engine = rawEngine(fixture, false, 0);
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

namespace tmo::core {
namespace {

TEST(TimeStretchEngine, RingsArePowersOfTwoAtEveryRate)
{
    const std::vector<std::pair<float, uint32_t>> cases = {
        {44100, 16384}, {48000, 16384}, {88200, 32768}, {96000, 32768}, {132300, 65536},
        {144000, 65536}, {192000, 65536}, {220500, 131072}, {240000, 131072}, {384000, 131072},
    };
    for (const auto& [rate, floats] : cases) {
        EXPECT_EQ(BackgroundProcessingTimeStretchEngine::ringSizeFor(rate), floats) << rate;
    }
}

TEST(TimeStretchEngine, TheLookaheadStaysInsideTheRing)
{
    StretchTaskRunner runner{nullptr, false, 256};
    StretchTaskRunner::install(&runner);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(100000);
    EXPECT_EQ(engine->getLookaheadFrames(), 8192u - 256u);
    // In real time a look-ahead under one block would read a block no task
    // has written yet.
    engine->setLookahead(0);
    EXPECT_EQ(engine->getLookaheadFrames(), 256u);
    runner.offline = true;
    engine->setLookahead(0);
    EXPECT_EQ(engine->getLookaheadFrames(), 0u);
    StretchTaskRunner::install(nullptr);
}

TEST(TimeStretchEngine, SpeedsNearOneAreExactlyOne)
{
    // 0.5 s per beat over a block of 512 frames at 120 BPM (1/96 beat per 512
    // frames at 48 kHz) is 1.0.
    const int64_t beats = int64_t(512.0 / 24000.0 * 4294967296.0);
    EXPECT_EQ(BackgroundProcessingTimeStretchEngine::speedFor(0.5, beats, 48000, 512), int64_t(1) << 32);
    // Away from 1.0 the speed stays as computed (truncated).
    EXPECT_NEAR(double(BackgroundProcessingTimeStretchEngine::speedFor(0.25, beats, 48000, 512)), 2147483648.0, 64.0);
    EXPECT_EQ(BackgroundProcessingTimeStretchEngine::speedFor(0, beats, 48000, 512), 0);
}

TEST(TimeStretchEngine, ReversePlaybackFromOneSecondReadsAndPrefetchesFromTheEnd)
{
    Fixture fixture(44100, 100000);
    auto engine = rawEngine(fixture, true, 1.0);
    EXPECT_EQ(engine->getReadStart(), 55899);
    play(*engine, 1);
    const engine::SampleDataRangeLoader& loader = engine->getLoader();
    EXPECT_EQ(loader.firstFrame, 0u);
    EXPECT_EQ(loader.endFrame, 48197u);
    EXPECT_EQ(loader.firstBlock, 0);
    EXPECT_EQ(loader.lastBlock, 1);
    engine->stop(nullptr);
}

// Onsets at 0.5, 1.0 and 1.5 s of a 44.1 kHz sample of 100000 frames, played
// from 1.25 s: the reader's frames count from its start in playback order,
// mirrored when the sample plays backwards.
TEST(TimeStretchEngine, ARestartTakesTheOnsetTimelineAsFramesFromTheReadStart)
{
    Fixture fixture(44100, 100000);
    OnsetEventTimelineNode timeline(nullptr, nullptr, 1);
    for (const double seconds : {0.5, 1.0, 1.5}) {
        timeline.addChildNode(EventTimelineNode::EVENTS_KIND, new OnsetEventNode(nullptr, seconds, 0.0),
                              timeline.getEventCount());
    }
    // A peer's onset a billion seconds in stays where its 32.32 boundary
    // fits.
    OnsetEventTimelineNode far(nullptr, nullptr, 2);
    far.addChildNode(EventTimelineNode::EVENTS_KIND, new OnsetEventNode(nullptr, 1e9, 0.0), 0);
    constexpr int64_t FARTHEST = (int64_t(1) << 31) - 1;
    struct Case {
        bool reverse;
        OnsetEventTimelineNode* onsets;
        std::vector<int64_t> frames;
    };
    const std::vector<Case> cases = {
        {false, &timeline, {22050 - 55125, 44100 - 55125, 66150 - 55125}},
        {true, &timeline, {99999 - 66150 - 44874, 99999 - 44100 - 44874, 99999 - 22050 - 44874}},
        {false, nullptr, {}},
        {false, &far, {FARTHEST}},
        {true, &far, {-FARTHEST}},
    };
    for (const Case& c : cases) {
        auto engine = rawEngine(fixture, c.reverse, 1.25);
        engine->setTransientSettings(c.onsets, 1, 0, false);
        play(*engine, 1);
        EXPECT_EQ(engine->getReader().onsetFrames, c.frames) << c.reverse;
        engine->stop(nullptr);
    }
    auto reader = std::make_unique<BackgroundProcessingTimeStretchEngine::Reader>();
    reader->onsetFrames = {FARTHEST};
    EXPECT_EQ(reader->nextBoundary(0, 0, 0), FARTHEST << 32);
}

// More onsets than one chunk of the pool holds all arrive, in order.
TEST(TimeStretchEngine, AThousandOnsetsReachTheReaderInOrder)
{
    Fixture fixture(48000, 100000);
    OnsetEventTimelineNode timeline(nullptr, nullptr, 1);
    for (int i = 0; i < 1000; ++i) {
        timeline.addChildNode(EventTimelineNode::EVENTS_KIND, new OnsetEventNode(nullptr, i / 480.0, 0.0),
                              timeline.getEventCount());
    }
    auto engine = rawEngine(fixture, false, 0);
    engine->setTransientSettings(&timeline, 1, 0, false);
    play(*engine, 1);
    const std::vector<int64_t>& frames = engine->getReader().onsetFrames;
    ASSERT_EQ(frames.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        // 100 frames apart, within the truncation of the 32.32 seconds.
        ASSERT_NEAR(double(frames[std::size_t(i)]), 100.0 * i, 1.0) << i;
    }
    engine->stop(nullptr);
}

TEST(TimeStretchEngine, AfterAStopTheLookaheadDrainsThenTheEngineIsIdle)
{
    Fixture fixture(48000, 100000);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(1024);
    engine->setSample(fixture.sample, false, 10.0f, 0.0f);
    engine->setPlayPosition(0, 0);
    play(*engine, 8);
    engine::Context context;
    context.chunkLength = 256;
    context.chunkCount = 9;
    engine->stop(&context);
    for (int b = 0; b < 4; ++b) {
        EXPECT_TRUE(engine->isPlaying()) << b;
        play(*engine, 1, 10 + uint64_t(b));
    }
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_EQ(engine->getWorker(), nullptr);
}

// Holds the pool's one worker until released.
class BlockingTask final : public base::core::DeadlineThreadPoolTask {
public:
    explicit BlockingTask(uint64_t deadline = 0) : DeadlineThreadPoolTask(deadline, nullptr) {}
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};

protected:
    void run() override
    {
        started = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// A task past its deadline: the block's output stays as it was and the
// engine stops.
TEST(TimeStretchEngine, ATaskPastItsDeadlineStopsTheEngineAndLeavesTheOutput)
{
    base::core::DeadlineThreadPool pool(base::core::String("Audio Task"), 1,
                                        base::core::Thread::ThreadPriority::Normal, 1024);
    Fixture fixture(48000, 100000, &pool);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(512); // two blocks
    engine->setSample(fixture.sample, false, 10.0f, 0.0f);
    engine->setPlayPosition(0, 0);
    engine::Context context;
    context.chunkLength = 256;
    std::vector<float> out(512, 0.0f);
    context.chunkCount = 1;
    ASSERT_TRUE(engine->process(&context, out.data(), 0, 256, false));
    // The pool's one worker runs the engine's queued tasks before a task due
    // after all of them; its finish, read under the task's lock, orders their
    // work before what follows.
    base::core::SmartPtr<BlockingTask> marker(new BlockingTask(UINT64_MAX));
    marker->release = true;
    pool.addTask(marker.get());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!marker->isFinished() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(marker->isFinished());
    ASSERT_NE(engine->getWorker(), nullptr);
    base::core::SmartPtr<BlockingTask> blocker(new BlockingTask());
    pool.addTask(blocker.get());
    while (!blocker->started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    context.chunkCount = 2;
    EXPECT_TRUE(engine->process(&context, out.data(), 0, 256, false)); // due at 4
    context.chunkCount = 3;
    EXPECT_TRUE(engine->process(&context, out.data(), 0, 256, false));
    std::fill(out.begin(), out.end(), 7.0f);
    context.chunkCount = 5;
    EXPECT_FALSE(engine->process(&context, out.data(), 0, 256, false));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.0f; }));
    blocker->release = true;
    // Only the drain of the look-ahead is left; it plays silence.
    std::fill(out.begin(), out.end(), 7.0f);
    context.chunkCount = 6;
    EXPECT_TRUE(engine->process(&context, out.data(), 0, 256, false));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    engine->stop(nullptr);
    EXPECT_FALSE(engine->hasLastTask());
}

// Four engines on a pool of one to four workers, each block's tasks left to
// run before the block they are due for: every engine plays what it plays
// offline, frame for frame.
TEST(TimeStretchEngine, OnOneToFourPoolWorkersEnginesPlayWhatTheyPlayOffline)
{
    constexpr int ENGINES = 4;
    constexpr int BLOCKS = 40;
    std::vector<std::vector<float>> offline;
    {
        Fixture fixture(44100, 100000);
        for (int e = 0; e < ENGINES; ++e) {
            auto engine = rawEngine(fixture, e % 2 != 0, 0.25 * e);
            offline.push_back(play(*engine, BLOCKS));
            engine->stop(nullptr);
        }
    }
    for (uint32_t workers = 1; workers <= 4; ++workers) {
        base::core::DeadlineThreadPool pool(base::core::String("Audio Task"), workers,
                                            base::core::Thread::ThreadPriority::Normal, 1024);
        Fixture fixture(44100, 100000, &pool);
        std::vector<base::core::SmartPtr<BackgroundProcessingTimeStretchEngine>> engines;
        std::vector<std::vector<float>> played(ENGINES, std::vector<float>(std::size_t(BLOCKS) * 512));
        for (int e = 0; e < ENGINES; ++e) {
            engines.push_back(rawEngine(fixture, e % 2 != 0, 0.25 * e));
        }
        engine::Context context;
        context.chunkLength = 256;
        context.sampleRate = 48000;
        for (int b = 0; b < BLOCKS; ++b) {
            context.chunkCount = uint64_t(b) + 1;
            for (int e = 0; e < ENGINES; ++e) {
                ASSERT_TRUE(engines[std::size_t(e)]->process(&context, played[std::size_t(e)].data() + b * 512, 0,
                                                             256, false))
                    << workers << " " << e << " " << b;
            }
            // The tasks just queued are due four blocks later; they finish
            // well before (the bound only stops a broken pool).
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (auto& engine : engines) {
                while (engine->getCompletedDeadline() < int64_t(context.chunkCount) + 4 &&
                       std::chrono::steady_clock::now() < limit) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                ASSERT_GE(engine->getCompletedDeadline(), int64_t(context.chunkCount) + 4) << workers;
            }
        }
        for (int e = 0; e < ENGINES; ++e) {
            EXPECT_EQ(played[std::size_t(e)], offline[std::size_t(e)]) << workers << " " << e;
            engines[std::size_t(e)]->stop(nullptr);
        }
    }
}

// The transport stands, the spans are half blocks and the context has no
// per-frame beat table: the player's position stays where it was set, yet
// every span adds the engine's output, the drain after a stop included.
TEST(TimeStretchAudioPlayer, HalfBlocksOfAStandingTransportAddTheOutputAndKeepThePosition)
{
    Fixture fixture(48000, 100000);
    TimeStretchAudioPlayer player(48000);
    player.setDelay(256);
    player.startPlayback(fixture.sample, nullptr, 0, AudioNoteFlags::of(0), 0, 10.0f, 0.0f);
    player.setPlayPosition(0.5, 0.5);
    engine::Context context;
    context.chunkLength = 256;
    context.sampleRate = 48000;
    context.chunkAdvance = int64_t(1) << 31; // only a whole block would take it
    engine::AudioBuffer* buffer = engine::AudioBuffer::create(256, 2);
    buffer->layout = 2;
    float* frames = buffer->samples();
    int64_t n = 0; // output frames so far
    for (const uint64_t chunk : {1, 2, 3}) {
        context.chunkCount = chunk;
        for (const int32_t from : {0, 128}) {
            if (chunk == 3 && from == 128) {
                break;
            }
            std::fill(frames, frames + 512, 1.0f);
            player.advancePlayPosition(&context, from, from + 128, *buffer);
            EXPECT_EQ(player.position(), 0.5) << n;
            for (int32_t i = from; i < from + 128; ++i, ++n) {
                const bool sounding = n >= 256 && n < 640; // after the look-ahead, to the drain's end
                ASSERT_EQ(frames[2 * i], 1.0f + (sounding ? leftAt(24000 + n - 256) : 0.0f)) << n;
                ASSERT_EQ(frames[2 * i + 1], 1.0f + (sounding ? rightAt(24000 + n - 256) : 0.0f)) << n;
            }
            if (chunk == 2 && from == 0) {
                player.stretchEngine().stop(&context);
            }
        }
    }
    EXPECT_FALSE(player.stretchEngine().isPlaying());
    engine::AudioBuffer::destroy(buffer);
}

TEST(TimeStretchEngine, TheOwnersLastStopLetsTheEngineGoWithItsLastTask)
{
    base::core::DeadlineThreadPool pool(base::core::String("Audio Task"), 2,
                                        base::core::Thread::ThreadPriority::Normal, 1024);
    Fixture fixture(48000, 100000, &pool);
    base::core::SmartPtr<BackgroundProcessingTimeStretchEngine> engine(new BackgroundProcessingTimeStretchEngine(48000));
    engine->setLookahead(512);
    engine->setSample(fixture.sample, false, 10.0f, 0.0f);
    engine::Context context;
    context.chunkLength = 256;
    context.chunkCount = 1;
    std::vector<float> out(512, 0.0f);
    engine->process(&context, out.data(), 0, 256, false);
    engine->stop(&context); // a stop task is the last one
    EXPECT_TRUE(engine->hasLastTask());
    engine->stop(nullptr); // not playing any more: still lets go of it
    EXPECT_FALSE(engine->hasLastTask());
}

} // namespace
} // namespace tmo::core

namespace tmo::core {
namespace {

// A reader of a fixed grid state, for the boundary rules.
void setGrid(BackgroundProcessingTimeStretchEngine::Reader& reader, int32_t rate, int64_t beatsPerFrame,
             int64_t speed)
{
    reader.reset(nullptr, false, 0, rate);
    reader.beatsPerFrame = beatsPerFrame;
    reader.speed = speed;
}

TEST(TimeStretchReader, NextBoundaryFollowsTheGridOrTheOnsets)
{
    constexpr int64_t ONE = int64_t(1) << 32;
    struct Case {
        int32_t rate;
        int64_t beatsPerFrame, speed, after, expected;
    };
    const std::vector<Case> cases = {
        {2, 178956, ONE, 0, 6000 * ONE},              // sixteenths at 120 BPM, 48 kHz
        {2, 178956, ONE, 6000 * ONE, 12000 * ONE},
        {2, 0, ONE, 0, TimeStretchReader::NO_BOUNDARY}, // no tempo
        {2, 178956, 0, 0, TimeStretchReader::NO_BOUNDARY}, // speed 0: no line lies after the position
        {0, 178956, ONE, 0, TimeStretchReader::NO_BOUNDARY}, // onsets, none listed
    };
    for (const Case& c : cases) {
        auto reader = std::make_unique<BackgroundProcessingTimeStretchEngine::Reader>();
        setGrid(*reader, c.rate, c.beatsPerFrame, c.speed);
        EXPECT_EQ(reader->nextBoundary(0, c.after, 0), c.expected) << c.rate << " " << c.after;
    }
    auto onsets = std::make_unique<BackgroundProcessingTimeStretchEngine::Reader>();
    setGrid(*onsets, 0, 0, 0);
    onsets->onsetFrames = {100, 250};
    EXPECT_EQ(onsets->nextBoundary(0, 100 * ONE, 0), 250 * ONE);
}

TEST(StretchOutput, RampsScaleAndPanTheFrames)
{
    struct Case {
        StretchRamp volume, gain1, gain2, pan;
        float left, right; // what a frame of (1, 1) becomes
    };
    const float centre = 1.1805121f - 0.180356f; // 1.0001561
    const std::vector<Case> cases = {
        {{1, 0}, {1, 0}, {1, 0}, {0, 0}, 1.0f, 1.0f},
        {{1, 0}, {1, 0}, {1, 0}, {0, 0.5f}, centre, centre},   // a moving pan takes the law at once
        {{1, 0.5f}, {1, 0}, {1, 0}, {0, 0}, 1.0f, 1.0f},       // cubed: 1 stays 1 on the first frame
        {{0.5f, 0}, {1, 0}, {1, 0}, {0, 0}, 0.125f, 0.125f},
        {{1, 0}, {2, 0}, {3, 0}, {0, 0}, 1.0f, 1.0f},          // gains clamped to 1
        {{1, 0}, {-1, 0}, {1, 0}, {0, 0}, 0.0f, 0.0f},         // a negative product is silence
        {{1, 0}, {1, 0}, {1, 0}, {1, 0}, 0.0f, 1.1805121f * 2 - 0.180356f * 4},
    };
    for (const Case& c : cases) {
        float ring[8] = {};
        StretchOutput out{8, 6, ring, c.volume, c.gain1, c.gain2, c.pan, 0};
        const float one = 1.0f;
        StretchOutput::write(&out, 1, &one, &one);
        EXPECT_FLOAT_EQ(ring[6], c.left);
        EXPECT_FLOAT_EQ(ring[7], c.right);
        EXPECT_EQ(out.writeIndex, 8);
    }
}

TEST(InterpolatedRead, AQuarterFrameTakesRow64WithoutBlend)
{
    float c[16];
    stretchCoefficients(int64_t(1) << 30, c);
    const float* row = dsp::FirInterpolator::shared().row(64);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(c[j], row[j]) << j;
    }
}

// A reader of a constant ramp 0, 1, 2, ... on both channels.
class RampReader final : public TimeStretchReader {
public:
    bool read(uint32_t frames, const float** left, const float** right) override
    {
        values.resize(frames);
        for (uint32_t i = 0; i < frames; ++i) {
            values[i] = float(position + i);
        }
        position += frames;
        *left = *right = values.data();
        return true;
    }
    int64_t nextBoundary(int64_t, int64_t, int32_t) override { return NO_BOUNDARY; }
    void skip(int64_t frames) override { position += frames; }
    int64_t position = 0;
    std::vector<float> values;
};

TEST(InterpolatingWorkers, RepitchAtSpeedZeroStandsAndRawDecimatesAboveOneTwo)
{
    float ring[2048] = {};
    StretchOutput out{2048, 0, ring, {1, 0}, {1, 0}, {1, 0}, {0, 0}, 0};
    RampReader reader;
    InterpolatingTimeStrechWorker repitch(2, 48000, 48000, true);
    repitch.setup();
    repitch.process(&reader, &out, 64, 0, 1.0f, 0, 0);
    for (int i = 1; i < 64; ++i) {
        EXPECT_EQ(ring[2 * i], ring[0]) << i;
    }
    RawTimeStrechWorker slow(2, 44100, 48000, 1 << 20, 0, 0);
    slow.setup();
    slow.process(&reader, &out, 8, 0, 1.19f, 0, 0);
    EXPECT_FALSE(slow.isDecimating());
    RawTimeStrechWorker fast(2, 96000, 48000, 1 << 20, 0, 0);
    fast.setup();
    fast.process(&reader, &out, 8, 0, 2.0f, 0, 0);
    EXPECT_TRUE(fast.isDecimating());
}

TEST(RawWorkers, TheFadeEndsTheSoundAtTheEndFrame)
{
    float ring[2048] = {};
    StretchOutput out{2048, 0, ring, {1, 0}, {1, 0}, {1, 0}, {0, 0}, 0};
    RampReader reader;
    // End at 100 with a fade of 0: frames up to 100 play, none after.
    NeutralRawTimeStrechWorker worker(2, 48000, 100, 0, 0);
    worker.setup();
    worker.process(&reader, &out, 128, 0, 1, 0, 0);
    EXPECT_EQ(ring[2 * 100], 100.0f);
    EXPECT_EQ(ring[2 * 101], 0.0f);
    // A fade of 10 frames before 100; moved once it has begun it stays.
    RawFadeWindow fade(100, 0, 10);
    EXPECT_EQ(fade.gainAt(90), 1.0f);
    EXPECT_FLOAT_EQ(fade.gainAt(95), 0.5f);
    EXPECT_EQ(fade.gainAt(101), 0.0f);
    fade.moveTo(95, 500);
    EXPECT_EQ(fade.end, 100);
    fade.moveTo(0, 500);
    EXPECT_EQ(fade.end, 500);
}

TEST(TimeStretchWorkerFactory, ModesWithoutStretchingOfTheirOwnGetTheSilentWorker)
{
    for (int32_t mode : {9, 14, 15}) {
        std::unique_ptr<TimeStretchWorker> worker(createTimeStretchWorker(mode, 2, 48000, 48000, 0, 0, 0, 0, false, 1, 128));
        EXPECT_NE(dynamic_cast<SilentTimeStretchWorker*>(worker.get()), nullptr) << mode;
    }
    std::unique_ptr<TimeStretchWorker> raw(createTimeStretchWorker(0, 2, 44100, 48000, 0, 0, 0, 0, false, 1, 128));
    EXPECT_NE(dynamic_cast<RawTimeStrechWorker*>(raw.get()), nullptr);
    std::unique_ptr<TimeStretchWorker> repitch(createTimeStretchWorker(2, 2, 48000, 48000, 0, 0, 0, 0, false, 1, 128));
    EXPECT_EQ(typeid(*repitch), typeid(InterpolatingTimeStrechWorker));
}

} // namespace
} // namespace tmo::core
