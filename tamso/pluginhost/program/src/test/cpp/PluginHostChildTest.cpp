// The plug-in host program as a real child of an engine stand-in: creation,
// audio through the shared memory and worker pipes, the restart cycle,
// shutdown, and how the host and the engine survive each other's failures.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineStandIn.h"
#include "IoTestSupport.h"
#include "PluginHostTestSupport.h"
#include "plugin/FakePluginApi.h"
#include "plugin/PluginHostReplies.h"

using namespace plugintest;

namespace {

int openDescriptors()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    return count - 1; // the directory itself
}

struct HostChildTest : ::testing::Test {
    iotest::TempDirectory dir;
    std::filesystem::path previous;
    int descriptors = 0;

    void SetUp() override
    {
        // Children inherit the directory: whatever a crash leaves goes here.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        descriptors = openDescriptors();
    }
    void TearDown() override
    {
        EXPECT_EQ(openDescriptors(), descriptors);
        std::filesystem::current_path(previous);
    }

    static std::string shmPath(const EngineStandIn&)
    {
        return "/dev/shm/" + plugin::PluginAudioThreadContextManager::getSharedMemory()->getName().toStdString();
    }
};

TEST_F(HostChildTest, CreatesProcessesBitExactAndShutsDownCleanly)
{
    std::string shm;
    pid_t pid = 0;
    {
        EngineStandIn engine(2);
        shm = shmPath(engine);
        pid = engine.hostProcessId();
        base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
        engine.create(1, "gain", 0, reply.get());
        ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
        EXPECT_EQ(created->getInstanceId(), 1);
        EXPECT_EQ(created->getState()->getParameters().size(), 3u);
        EXPECT_EQ(created->getState()->getProgramNames().size(), 2u);
        ASSERT_EQ(created->getIOState()->getInputBuses().size(), 1u);
        EXPECT_EQ(created->getIOState()->getOutputBuses()[0]->getChannelCount(), 2);

        engine.start(0, 1);
        std::uint32_t seed = 12345;
        bool exact = true;
        for (int block = 0; block < 1000 && exact; ++block) {
            float expected[2][64];
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 64; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const float x = static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f;
                    engine.input(0, c)[i] = x;
                    expected[c][i] = x * 2.0f;
                }
            }
            ASSERT_EQ(engine.process(0, 1, 64), 0);
            for (int c = 0; c < 2; ++c) {
                exact = exact && std::memcmp(engine.output(0, c), expected[c], sizeof expected[c]) == 0;
            }
        }
        EXPECT_TRUE(exact);
        engine.stop(0, 1);
        EXPECT_EQ(engine.shutdown(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(shm));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))); // reaped, no zombie
}

// The host's audio thread learns the block period and sleeps until shortly
// before the next block: blocks that come early, late, after a pause or at a
// new period must each be served when they come, with the right audio. The
// early block comes 27 ms before it was due; served only when due, it would
// take far longer than the bound, which no wake-up on a busy machine nears.
TEST_F(HostChildTest, BlocksThatComeEarlyLateOrAtANewPeriodAreEachServedWhenTheyCome)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
    engine.create(1, "gain", 0, reply.get());
    ASSERT_EQ(reply->waitFor(1).size(), 1u);
    engine.start(0, 1);
    using namespace std::chrono;
    float phase = 0.0f;
    auto block = [&](const char* what, int index) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 64; ++i) {
                engine.input(0, c)[i] = phase + static_cast<float>(i + c);
            }
        }
        const auto begin = steady_clock::now();
        EXPECT_EQ(engine.process(0, 1, 64), 0) << what << " " << index;
        const auto took = steady_clock::now() - begin;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 64; ++i) {
                if (engine.output(0, c)[i] != 2.0f * (phase + static_cast<float>(i + c))) {
                    ADD_FAILURE() << what << " " << index << ": channel " << c << " frame " << i;
                    return took;
                }
            }
        }
        phase += 100.0f;
        return took;
    };
    auto paced = [&](const char* what, milliseconds period, int count) {
        auto next = steady_clock::now();
        for (int k = 0; k < count; ++k) {
            next += period;
            std::this_thread::sleep_until(next);
            block(what, k);
        }
    };
    paced("learning", milliseconds(30), 8);
    std::this_thread::sleep_for(milliseconds(3));
    EXPECT_LT(block("early", 0), milliseconds(15)) << "an early block waited for its due time";
    std::this_thread::sleep_for(milliseconds(75));
    block("late", 0);
    paced("after the late one", milliseconds(30), 4);
    paced("a shorter period", milliseconds(5), 12);
    paced("a longer period", milliseconds(40), 4);
    for (int k = 0; k < 200; ++k) {
        block("back to back", k);
    }
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST_F(HostChildTest, AnInstanceDestroyedWhileItsAudioThreadStopsItIsFreedOnlyAfterTheStop)
{
    // The stop command has no answer, so the engine destroys the instance
    // while the host's audio thread may still be inside it; a host that frees
    // it under that thread is caught by the sanitizers (the exit code).
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
    engine.create(1, "slow-stop", 0, created.get());
    ASSERT_EQ(created->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    engine.start(0, 1);
    ASSERT_EQ(engine.process(0, 1, 64), 0); // the start has been served
    engine.stop(0, 1);
    // Well inside the plug-in's slow stop by the time the destruction runs.
    std::this_thread::sleep_for(plugin::fake::SLOW_STOP / 3);
    engine.proxy->destroyPluginInstance(1);
    base::core::SmartPtr<RecordingReplyHandler> ping(new RecordingReplyHandler());
    engine.proxy->ping(ping.get());
    ASSERT_EQ(ping->waitFor(1), std::vector<std::string>{"reply:null"});
    // The worker serves on: a command for the instance now gone runs nothing.
    EXPECT_EQ(engine.process(0, 1, 64), 0);
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST_F(HostChildTest, ALatencyReportLeadsToARestartWithTheNewLatency)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply(new RecordingReplyHandler());
    engine.create(1, "latency", 0, reply.get());
    ASSERT_EQ(reply->waitFor(1).size(), 1u);
    engine.start(0, 1);
    engine.process(0, 1, 64); // the plug-in reports its new latency here
    engine.stop(0, 1);
    const auto batches = engine.replyHandler->waitFor(1);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], "1:RequestRestartProcessingNotification\n");
    base::core::SmartPtr<RecordingReplyHandler> ready(new RecordingReplyHandler());
    engine.proxy->readyToRestartProcessing(1, ready.get());
    ASSERT_EQ(ready->waitFor(1), std::vector<std::string>{"reply:ReadyToRestartProcessing"});
    auto* restarted = static_cast<plugin::ReadyToRestartProcessingReply*>(ready->reply().get());
    EXPECT_EQ(restarted->getIOState()->getLatency(), 64);
    EXPECT_EQ(engine.shutdown(), 0);
}

TEST_F(HostChildTest, ACrashAnswersWhatIsQueuedBehindItOnceAndLaterSendsFailQuietly)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
    engine.create(1, "gain", -1, created.get());
    ASSERT_EQ(created->waitFor(1).size(), 1u);
    base::core::SmartPtr<RecordingReplyHandler> save(new RecordingReplyHandler());
    engine.proxy->invokeDebugAction(1, "simulate-crash");
    engine.proxy->savePreset(1, (dir.path() + "/never.preset").c_str(), save.get());
    const auto lines = save->waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error:Plugin host died: Could not read async reply: ", 0), 0u) << lines[0];
    base::core::SmartPtr<RecordingReplyHandler> ping(new RecordingReplyHandler());
    EXPECT_NO_THROW(engine.proxy->ping(ping.get()));
    EXPECT_EQ(ping->waitFor(1).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(save->seen().size(), 1u);
    EXPECT_NE(engine.waitForExit(), 0);
}

TEST_F(HostChildTest, AnAudioCrashOrAKilledHungAudioThreadEndsTheEnginesRead)
{
    for (const char* action : {"simulate-audio-crash", "simulate-audio-hang"}) {
        EngineStandIn engine(1);
        base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
        engine.create(1, "gain", 0, created.get());
        ASSERT_EQ(created->waitFor(1).size(), 1u);
        engine.start(0, 1);
        engine.proxy->invokeDebugAction(1, action);
        base::core::SmartPtr<RecordingReplyHandler> ping(new RecordingReplyHandler());
        engine.proxy->ping(ping.get()); // requests run in order: the action has run
        ASSERT_EQ(ping->waitFor(1), std::vector<std::string>{"reply:null"});
        std::thread killer;
        if (std::string(action) == "simulate-audio-hang") {
            killer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(engine.hostProcessId(), SIGKILL);
            });
        }
        EXPECT_THROW(engine.process(0, 1, 64), base::core::IOException) << action;
        if (killer.joinable()) {
            killer.join();
        }
        EXPECT_NE(engine.waitForExit(), 0);
    }
}

TEST_F(HostChildTest, ClosingTheEnginesPipesEndsAHostWhoseMainThreadHangs)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
    engine.create(1, "gain", -1, created.get());
    ASSERT_EQ(created->waitFor(1).size(), 1u);
    engine.proxy->invokeDebugAction(1, "simulate-hang");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    engine.closePipes();
    EXPECT_EQ(engine.waitForExit(), 1);
}

TEST_F(HostChildTest, AThrowInSetRealtimeIsAnsweredAndTheHostServesOn)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
    engine.create(1, "throw-on-offline", -1, created.get());
    ASSERT_EQ(created->waitFor(1).size(), 1u);
    base::core::SmartPtr<RecordingReplyHandler> realtime(new RecordingReplyHandler());
    engine.proxy->setRealtime(false, realtime.get());
    EXPECT_EQ(realtime->waitFor(1),
              std::vector<std::string>{"error:SetRealtime(false): Test plug-in cannot render offline"});
    base::core::SmartPtr<RecordingReplyHandler> ping(new RecordingReplyHandler());
    engine.proxy->ping(ping.get());
    EXPECT_EQ(ping->waitFor(1), std::vector<std::string>{"reply:null"});
    EXPECT_EQ(engine.shutdown(), 0);
}

} // namespace
