// The worker each warp mode gets, and the modes that share one.

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"
#include "tmo/timestretch/MolvanaTimeStretchWorker.h"
#include "tmo/timestretch/OverlapAddTimeStretchWorkers.h"
#include "tmo/timestretch/RawTimeStretchWorkers.h"
#include "tmo/timestretch/SliceTimeStretchWorker.h"
#include "tmo/timestretch/SubbandEnvelopeTimeStretchWorker.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

// Builds workers through the factory with one fixed set of arguments, varying the mode and
// sometimes the channel count, and checks the concrete type that comes back. The factory returns a
// raw pointer, which the helper takes into a unique_ptr at once, so the caller owns the worker.
// One test goes further and plays two modes that share a type, to show that they also sound the
// same.
std::unique_ptr<TimeStretchWorker> build(int32_t mode, int32_t channels = 2, int32_t grain = 1)
{
    return std::unique_ptr<TimeStretchWorker>(
        createTimeStretchWorker(mode, channels, 48000, 48000, 1 << 20, 0, 0, 1, false, grain, 128));
}

TEST(StretchWorkerFactory, EachWarpModeGetsItsWorker)
{
    // Modes 1 and 3 share a type, as do 6 and 8, and 9 and 14. Modes 10 to 13 are checked apart,
    // because their type alone does not tell them from one another.
    const std::pair<int32_t, const std::type_info*> modes[] = {
        {0, &typeid(NeutralRawTimeStrechWorker)}, {1, &typeid(MOLVANA)},
        {2, &typeid(InterpolatingTimeStrechWorker)}, {3, &typeid(MOLVANA)},
        {6, &typeid(OLATimeStretchWorker)},        {7, &typeid(ComplexTimeStretchWorker)},
        {8, &typeid(OLATimeStretchWorker)},        {9, &typeid(SilentTimeStretchWorker)},
        {14, &typeid(SilentTimeStretchWorker)},    {4, &typeid(MK2TimeStretchWorker<24, 2>)},
        {5, &typeid(Slice2TimeStrechWorker)},
    };
    for (const auto& [mode, type] : modes) {
        const auto worker = build(mode);
        // typeid on the object compares the exact dynamic type, where a dynamic_cast would also
        // accept a derived class.
        EXPECT_EQ(typeid(*worker), *type) << mode;
        EXPECT_EQ(worker->channels, 2);
        EXPECT_EQ(worker->sampleRate, 48000);
    }
}

TEST(StretchWorkerFactory, TheElastiqueModesTakeAnInstanceOfTheirQualityType)
{
    for (const int32_t mode : {10, 11, 12, 13}) {
        const auto worker = build(mode, 1);
        const auto* elastique = dynamic_cast<const ElastiqueTimeStretchEngine*>(worker.get());
        // Ends the test on a wrong type, since the pointer is used right below.
        ASSERT_NE(elastique, nullptr) << mode;
        // The quality is the mode less 10, so mode 12 gets an instance of quality 2.
        EXPECT_EQ(elastique->getInstance()->qualityType, mode - 10);
        EXPECT_EQ(elastique->getInstance()->channels, 1);
    }
}

TEST(StretchWorkerFactory, OnlyTwoChannelSamplesGetTheStereo24BandWorker)
{
    for (const int32_t channels : {1, 3, 6}) {
        const auto worker = build(4, channels);
        // The second template argument stays 1 even for 3 and 6 channels, while the worker still
        // reports the sample's own count.
        EXPECT_EQ(typeid(*worker), typeid(MK2TimeStretchWorker<24, 1>)) << channels;
        EXPECT_EQ(worker->channels, channels);
    }
}

TEST(StretchWorkerFactory, CyclicAndStretchNextPlayTheSameFrames)
{
    const std::vector<float> tone = test::sine(440, 48000, 30000);
    test::Played played[2];
    for (const int32_t i : {0, 1}) {
        test::ScriptedReader reader(tone, tone);
        // Reader and worker are new for each mode, so nothing left from the first run can reach
        // the second.
        const auto worker = build(i == 0 ? 6 : 8);
        worker->setup();
        played[i] = test::play(*worker, reader, 40000, 256, int64_t(1) << 31, 1.0f);
    }
    // Compares every sample exactly, without a tolerance.
    EXPECT_EQ(played[0].left, played[1].left);
    EXPECT_EQ(played[0].right, played[1].right);
}

} // namespace
} // namespace tmo::core
