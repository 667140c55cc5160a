// The elastique modes: the kit's call contract, the worker's stretch and
// pitch limits and failure path, and the instance pools.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using stretchkit::Instance;
using test::play;
using test::ScriptedReader;

// Drives the stretch kit directly first, then through the worker, then through the instance cache.
// A kit call runs in a fixed order: set stretch and pitch, ask how much input the wanted output
// needs, then process exactly that much. The worker tests play a scripted source in blocks and
// read back the last stretch, the last pitch and the kit itself. Instances are counted
// process-wide, so the cache test compares each count with the one it took at its start. Speeds
// and positions are 32.32 fixed point, with ONE as normal speed.
constexpr int64_t ONE = int64_t(1) << 32;

struct KitDeleter {
    void operator()(Instance* kit) const { Instance::destroy(kit); }
};

TEST(StretchKit, RandomStretchesAndPitchesGiveExactlyTheFramesAskedAndConsumeTheIdealInput)
{
    for (const int32_t quality : {0, 1, 2, 3}) {
        Instance* made = nullptr;
        ASSERT_EQ(Instance::create(made, 512, 2, 48000, quality, 0.115f), 0);
        std::unique_ptr<Instance, KitDeleter> kit(made);
        // The seed is fixed for each quality, so a failing call number comes up again on the next
        // run with the same standard library.
        std::mt19937 random(uint32_t(7 + quality));
        std::uniform_real_distribution<float> stretches(0.25f, 4.0f);
        std::uniform_real_distribution<float> pitches(0.5f, 2.0f);
        std::uniform_int_distribution<int32_t> counts(1, 512);
        // Enough for a typical run: 400 calls of about 256 frames, at a mean 1/stretch of about
        // 0.74, take some 76000 frames. The extreme, 400 * 512 * 4, would not fit, hence the bound
        // checked before each read.
        std::vector<float> left(200000);
        std::vector<float> right(200000);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = float(std::sin(double(i) * 0.05));
            right[i] = float(std::cos(double(i) * 0.031));
        }
        double ideal = 0;
        int64_t given = 0;
        int64_t lookAhead = 0;
        // Longer than the largest count, 512, so that the element just past the output still
        // exists when it is checked.
        float outLeft[600];
        float outRight[600];
        for (int32_t call = 0; call < 400; ++call) {
            const float stretch = stretches(random);
            // Not const, because the kit writes the pitch it really uses back through the pointer.
            float pitch = pitches(random);
            kit->setStretchAndPitch(stretch, &pitch, 0);
            const int32_t n = counts(random);
            // process() takes no output count. The n given here decides how many frames it writes,
            // so this call must come before it, with the stretch already set.
            const int32_t needed = kit->inputNeeded(n);
            ASSERT_GE(needed, 0);
            ASSERT_LE(given + needed, int64_t(left.size()));
            const float* in[2] = {left.data() + given, right.data() + given};
            // NAN marks untouched frames: the first n must all be overwritten and the one after
            // them must survive.
            std::fill(outLeft, outLeft + 600, NAN);
            std::fill(outRight, outRight + 600, NAN);
            float* out[2] = {outLeft, outRight};
            ASSERT_EQ(kit->process(in, needed, out), 0);
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i])) << i;
            }
            ASSERT_TRUE(std::isnan(outLeft[n]) && std::isnan(outRight[n])) << "wrote past " << n;
            given += needed;
            // The input an ideal stretcher would have used so far: 512 frames at stretch 0.25 add
            // 2048, at stretch 4 only 128.
            ideal += double(n) / double(stretch);
            ASSERT_EQ(kit->consumedInput(), given);
            // The largest look-ahead seen so far, since input taken early for one call still
            // counts in the total of later calls.
            lookAhead = std::max(lookAhead, kit->lookAhead());
            // Within one hop of input (half a window of output at the
            // smallest stretch, 0.25) of the ideal, plus the look-ahead.
            const double hop = kit->getWindow() / 2 / 0.25;
            ASSERT_GE(double(given), ideal - hop - 1) << call;
            ASSERT_LE(double(given), ideal + double(lookAhead) + hop) << call;
        }
        // A wrong input count is refused and consumes nothing.
        kit->inputNeeded(100);
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft, outRight};
        // The source holds only 200000 frames, so the count has to be refused before any input is
        // read.
        EXPECT_EQ(kit->process(in, 999999, out), -1);
        EXPECT_EQ(kit->consumedInput(), given);
    }
}

TEST(StretchKit, ResetClearsTheExtremeSwitchAndThePitchComesBackClamped)
{
    Instance* made = nullptr;
    ASSERT_EQ(Instance::create(made, 512, 1, 44100, 1, 0.115f), 0);
    std::unique_ptr<Instance, KitDeleter> kit(made);
    float pitch = 100.0f;
    kit->setStretchAndPitch(1.0f, &pitch, 0);
    // The clamped value arrives in the caller's own variable: 100 went in and the maximum comes
    // out.
    EXPECT_EQ(pitch, Instance::MAX_PITCH);
    kit->setExtremeStretch(true, 0);
    EXPECT_TRUE(kit->isExtreme());
    // An extreme stretch stands still: no input after the first window.
    EXPECT_GT(kit->inputNeeded(512), 0);
    kit->reset();
    EXPECT_FALSE(kit->isExtreme());
    EXPECT_EQ(kit->consumedInput(), 0);
    // Refused values.
    Instance* refused = made;
    EXPECT_EQ(Instance::create(refused, 512, 3, 48000, 1, 0.115f), -1);
    // The pointer started as a copy of made, so null here shows that a refused create overwrites
    // it. The instance itself still belongs to kit.
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(Instance::create(refused, 512, 2, 48000, 4, 0.115f), -1);
}

TEST(ElastiqueWorker, StretchAndPitchLimitsAndTheExtremeSwitch)
{
    const std::vector<float> tone = test::sine(440, 48000, 100000);
    struct Case {
        int64_t speed;
        float pitch;
        float stretch;
        float expectedPitch;
        bool extreme;
    };
    // At equal rates the stretch is the reciprocal of the speed: 10 gives 0.1, which is raised to
    // 0.125. Speed 0 has no reciprocal and gets stretch 6 with the extreme switch on.
    const Case cases[] = {
        {0, 1.0f, 6.0f, 1.0f, true},         // not following the tempo
        {ONE, 8.0f, 1.0f, 4.0f, false},      // pitch 8 at equal rates
        {10 * ONE, 1.0f, 0.125f, 1.0f, false}, // stretch 0.1 below the product's floor
    };
    for (const Case& c : cases) {
        ScriptedReader reader(tone, tone);
        ElastiqueTimeStretchEngine worker(2, 48000, 48000, 1, 128);
        play(worker, reader, 512, 512, c.speed, c.pitch);
        EXPECT_FLOAT_EQ(worker.getLastStretch(), c.stretch) << c.speed;
        EXPECT_FLOAT_EQ(worker.getLastPitch(), c.expectedPitch) << c.speed;
        EXPECT_EQ(worker.getInstance()->kit->isExtreme(), c.extreme) << c.speed;
    }
}

TEST(ElastiqueWorker, AKitFailureWritesSilenceAndTheNextStepPlays)
{
    const std::vector<float> tone = test::sine(440, 48000, 100000);
    ScriptedReader reader(tone, tone);
    ElastiqueTimeStretchEngine worker(2, 48000, 48000, 0, 128);
    const test::Played first = play(worker, reader, 1024, 512, ONE, 1.0f);
    // One failure is armed and the next 512 frames are played as a single block, so that failure
    // must silence all of them. The play after it runs on the same worker without a new set-up.
    worker.getInstance()->kit->injectedFailures = 1;
    const test::Played failed = play(worker, reader, 512, 512, ONE, 1.0f);
    const test::Played next = play(worker, reader, 512, 512, ONE, 1.0f);
    const auto peak = [](const std::vector<float>& v) { return test::peakOf(v, 0, int64_t(v.size())); };
    EXPECT_GT(peak(first.left), 0.3f);
    EXPECT_EQ(peak(failed.left), 0.0f);
    EXPECT_EQ(peak(failed.right), 0.0f);
    EXPECT_GT(peak(next.left), 0.3f);
}

TEST(ElastiqueWorker, AtHalfSpeedThePitchStaysInEveryQuality)
{
    const int64_t frames = 96000;
    const std::vector<float> tone = test::sine(440, 48000, frames);
    for (const int32_t quality : {0, 1, 2, 3}) {
        ScriptedReader reader(tone, tone);
        ElastiqueTimeStretchEngine worker(2, 48000, 48000, quality, 128);
        // At half speed the source lasts 192000 output frames; stopping 20000 short keeps its end
        // out of the result.
        const test::Played out = play(worker, reader, 2 * frames - 20000, 256, ONE / 2, 1.0f);
        // The first 20000 frames are skipped, so the start does not blur the measurement. A pitch
        // that followed the speed would lie at 220 Hz, far outside the searched band; the 5 cents
        // allowed are about 1.3 Hz.
        const double f = test::strongestFrequency(out.left, 48000, 20000, 20000 + 65536, 430, 450, 0.05);
        EXPECT_NEAR(test::cents(f, 440), 0, 5) << quality;
    }
}

TEST(ElastiqueInstanceCache, RetiredPairsGoAtOnceWhenFreeAndOnReleaseWhenInUse)
{
    const int64_t before = Instance::liveInstances();
    {
        PooledElastiqueInstanceCache cache;
        ASSERT_EQ(PooledElastiqueInstanceCache::registered(), &cache);
        // The pool for quality 1, the same quality the workers below ask for. The cast reaches the
        // calls that create, retire and count.
        auto& pool = static_cast<PooledElastiqueInstanceCache::Pool&>(cache.getPool(1));
        pool.createInstances(6); // two tracks
        // Each pair is one mono and one stereo instance, so 6 pairs make 12.
        EXPECT_EQ(Instance::liveInstances() - before, 12);

        // Four stereo instances in use (one by a sample of six channels).
        std::vector<std::unique_ptr<ElastiqueTimeStretchEngine>> workers;
        for (const int32_t channels : {2, 2, 2, 6}) {
            // Each worker takes its instance from the registered cache when it is built and gives
            // it back when it is destroyed.
            workers.push_back(std::make_unique<ElastiqueTimeStretchEngine>(channels, 48000, 48000, 1, 128));
            EXPECT_EQ(workers.back()->getInstance()->channels, 2);
        }
        EXPECT_EQ(pool.freeInstances(2), 2u);

        pool.destroyInstances(3); // down to one track
        EXPECT_EQ(pool.getPairCount(), 3);
        EXPECT_EQ(pool.freeInstances(1), 3u);
        EXPECT_EQ(pool.freeInstances(2), 0u);
        // Three mono and two stereo instances were free and went at once. The third stereo one is
        // in use, so its retirement waits, leaving 7 alive.
        EXPECT_EQ(Instance::liveInstances() - before, 12 - 3 - 2);

        // The first release pays the last waiting retirement, the others return.
        workers.clear();
        EXPECT_EQ(pool.freeInstances(2), 3u);
        // Of the four released, one is destroyed and three return: three pairs, or 6 instances.
        EXPECT_EQ(Instance::liveInstances() - before, 6);
    }
    EXPECT_EQ(PooledElastiqueInstanceCache::registered(), nullptr);
    EXPECT_EQ(Instance::liveInstances(), before);

    // Without a cache a worker makes its own instance and destroys it.
    {
        ElastiqueTimeStretchEngine worker(1, 48000, 48000, 3, 128);
        // A mono worker makes a single instance here, not a pair.
        EXPECT_EQ(Instance::liveInstances(), before + 1);
    }
    EXPECT_EQ(Instance::liveInstances(), before);
}

} // namespace
} // namespace tmo::core
