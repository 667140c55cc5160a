// The plug-in host program as a real child of an engine stand-in: creation,
// audio through the shared memory and worker pipes, the restart cycle,
// shutdown, and how the host and the engine survive each other's failures.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineStandIn.h"
#include "IoTestSupport.h"
#include "PluginHostTestSupport.h"
#include "plugin/FakePluginApi.h"
#include "plugin/PluginHostReplies.h"
#include "pluginhost/WorkerCommands.h"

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

// The test format's gain stage created as instance 1 and started on context
// 0; `reply` takes the creation's reply and stays for the host's later ones.
void startGain(EngineStandIn& engine, base::core::SmartPtr<RecordingReplyHandler>& reply)
{
    reply = new RecordingReplyHandler();
    engine.create(1, "gain", 0, reply.get());
    ASSERT_EQ(reply->waitFor(1).size(), 1u);
    engine.start(0, 1);
}

// The host's audio thread learns the block period and sleeps until shortly
// before the next block: blocks that come early, late, after a pause or at a
// new period must each be served when they come, with the right audio. The
// early block comes 87 ms before it was due; served only when due, it would
// take over twice the bound, which leaves a busy machine's wake-up 40 ms.
TEST_F(HostChildTest, BlocksThatComeEarlyLateOrAtANewPeriodAreEachServedWhenTheyCome)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NO_FATAL_FAILURE(startGain(engine, reply));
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
    paced("learning", milliseconds(90), 8);
    std::this_thread::sleep_for(milliseconds(3));
    EXPECT_LT(block("early", 0), milliseconds(40)) << "an early block waited for its due time";
    std::this_thread::sleep_for(milliseconds(225));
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

// Context 0's stereo input for a block, different for every `phase`; and
// whether its output is the gain stage's doubling of that input.
void fillBlock(EngineStandIn& engine, float phase)
{
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            engine.input(0, c)[i] = phase + static_cast<float>(i + 100 * c);
        }
    }
}

bool doubled(EngineStandIn& engine, float phase)
{
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i) {
            if (engine.output(0, c)[i] != 2.0f * (phase + static_cast<float>(i + 100 * c))) {
                return false;
            }
        }
    }
    return true;
}

// Whether context 0's answer count moves past `answered` within `limit`.
bool answeredWithin(std::uint32_t answered, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto& answers = plugin::PluginAudioThreadContextManager::getSignals(0)->answers;
    while (answers.load() == answered) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A mirrored process command for worker 0, its bytes held back until the
// host either answered it beside the count (true: served from the mirror)
// or did not within `limit` (false: served from the bytes, as a host asleep
// in its read serves). Either way the answer then comes on the pipe too.
bool mirroredBlock(EngineStandIn& engine, float phase, std::chrono::milliseconds limit)
{
    fillBlock(engine, phase);
    const std::uint32_t answered = plugin::PluginAudioThreadContextManager::getSignals(0)->answers.load();
    const std::uint32_t count = engine.mirrorProcess(0, 1, 64);
    const bool early = answeredWithin(answered, limit);
    std::int32_t result = -2;
    if (early) {
        EXPECT_TRUE(plugin::takeMirroredAnswer(*plugin::PluginAudioThreadContextManager::getSignals(0), count, result));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(doubled(engine, phase)) << "served before its bytes came";
    }
    engine.sendProcessBytes(0, 1, 64);
    EXPECT_EQ(engine.readAnswer(0), 0);
    EXPECT_TRUE(doubled(engine, phase));
    return early;
}

// A host thread that finds a process command mirrored for its own pipe, next
// in line there, serves it before the bytes come and answers it beside the
// answer count; it still takes the bytes and answers on the pipe, so the
// commands after it (start, stop, unmirrored process) are served in order.
TEST_F(HostChildTest, AMirroredProcessCommandIsServedBeforeItsBytesAndThePipeStaysInStep)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NO_FATAL_FAILURE(startGain(engine, reply));
    int early = 0;
    for (int block = 0; block < 200; ++block) {
        early += mirroredBlock(engine, static_cast<float>(block) * 1000.0f, std::chrono::milliseconds(5)) ? 1 : 0;
        if (block % 50 == 49) {
            engine.stop(0, 1);
            engine.start(0, 1);
        }
    }
    EXPECT_GT(early, 0) << "no block was served from its mirror";
    fillBlock(engine, 7.0f);
    EXPECT_EQ(engine.process(0, 1, 64), 0);
    EXPECT_TRUE(doubled(engine, 7.0f));
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
}

// A mirror that names another pipe (another worker of this host, the same
// worker of another host) or a command that is not the next on this pipe is
// not served from: the host waits for the bytes. Each such command follows
// a mirrored block at once, while the host still polls.
TEST_F(HostChildTest, AMirrorForAnotherPipeOrNotNextOnThisOneIsLeftToTheBytes)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NO_FATAL_FAILURE(startGain(engine, reply));
    const std::string otherHost = engine.pipeId + "1";
    const struct Case {
        const char* name;
        std::uint64_t tag;
        std::int32_t onPipeAhead; // how far past the next number on the pipe the mirror claims to be
    } cases[] = {
        {"another worker of this host", engine.tagOf(1), 0},
        {"the same worker of another host", plugin::workerSignalTag(otherHost, 0), 0},
        {"a later command of this pipe", 0, 1},
        {"an earlier command of this pipe", 0, -1},
    };
    float phase = 0.0f;
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            mirroredBlock(engine, phase += 1000.0f, std::chrono::milliseconds(5));
            fillBlock(engine, phase += 1000.0f);
            plugin::PluginAudioSignals& signals = *plugin::PluginAudioThreadContextManager::getSignals(0);
            const std::uint32_t answered = signals.answers.load();
            // The number the pipe's next command has, as the engine counts its commands.
            const std::uint32_t next = static_cast<std::uint32_t>(
                static_cast<std::int64_t>(signals.mirrorOnPipe.load()) + 1 + c.onPipeAhead);
            engine.mirrorProcess(0, 1, 64, c.tag, next);
            EXPECT_FALSE(answeredWithin(answered, std::chrono::milliseconds(20))) << c.name;
            engine.sendProcessBytes(0, 1, 64);
            EXPECT_EQ(engine.readAnswer(0), 0) << c.name;
            EXPECT_TRUE(doubled(engine, phase)) << c.name;
        }
    }
    engine.stop(0, 1);
    EXPECT_EQ(engine.shutdown(), 0);
}

// Bytes on the pipe that are not the command the host served from its
// mirror: the pipe and the mirror are out of step. The host runs neither
// the bytes' command nor the mirrored one again, answers only the mirrored
// one on the pipe and ends that audio thread (the engine's next read fails
// as on a broken pipe); the host itself serves on.
TEST_F(HostChildTest, BytesThatDifferFromTheServedMirrorAreNeitherRunNorAnswered)
{
    EngineStandIn engine(1);
    base::core::SmartPtr<RecordingReplyHandler> reply;
    ASSERT_NO_FATAL_FAILURE(startGain(engine, reply));
    bool served = false;
    float phase = 0.0f;
    for (int block = 0; block < 200 && !served; ++block) {
        phase += 1000.0f;
        fillBlock(engine, phase);
        const std::uint32_t answered = plugin::PluginAudioThreadContextManager::getSignals(0)->answers.load();
        engine.mirrorProcess(0, 1, 64);
        served = answeredWithin(answered, std::chrono::milliseconds(5));
        if (!served) {
            engine.sendProcessBytes(0, 1, 64);
            ASSERT_EQ(engine.readAnswer(0), 0);
        }
    }
    ASSERT_TRUE(served) << "no block was served from its mirror";
    ASSERT_TRUE(doubled(engine, phase));
    // New input, and the bytes of a shorter block: run, they would double its start.
    fillBlock(engine, phase + 500.0f);
    engine.sendProcessBytes(0, 1, 32);
    EXPECT_EQ(engine.readAnswer(0), 0);
    ASSERT_TRUE(engine.worker(0).waitForInput(5000000000)) << "the audio thread serves on";
    EXPECT_THROW(engine.readAnswer(0), base::core::EOSException);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(engine.output(0, c)[0], 2.0f * (phase + static_cast<float>(100 * c))) << "run twice";
    }
    base::core::SmartPtr<RecordingReplyHandler> ping(new RecordingReplyHandler());
    engine.proxy->ping(ping.get());
    EXPECT_EQ(ping->waitFor(1), std::vector<std::string>{"reply:null"});
    EXPECT_EQ(engine.shutdown(), 0);
}

class QuietProxyManager : public plugin::RemotePluginHostProxyManager {
public:
    void proxyDied(plugin::RemotePluginHostProxy&, const base::core::String&, bool) override { ++deaths; }
    std::atomic<int> deaths{0};
};

// The engine's own proxy over a host it started, one block per 1.33 ms as a
// device paces it (the host polls around the due time, so it finds most
// commands counted before their bytes). Two instances share the one worker,
// bound in turn, and answer differently (the gain stage 0, the failing one
// PROCESS_FAILED): an answer taken beside the count leaves its bytes to be
// read later with the worker, whoever binds it next, so every block still
// gets its own answer and exact audio, with start and stop between them.
// An answer read out of step (one left unread) gives the other instance's.
TEST_F(HostChildTest, TheEngineProxyTakesAnswersGivenBesideTheCountAndKeepsThePipeInStep)
{
    plugin::PluginAudioThreadContextManager::initServer(1);
    struct Release {
        ~Release() { plugin::PluginAudioThreadContextManager::release(); }
    } release;
    base::core::SmartPtr<QuietProxyManager> manager(new QuietProxyManager());
    base::core::SmartPtr<plugin::RemotePluginHostProxy> proxy(new plugin::RemotePluginHostProxy(nullptr));
    proxy->startHostProcess(manager.get(), QUONTA_TEST_PLUGIN_HOST_PROGRAM, "mirror", 48000, 64, false, 1, "dummy",
                            "dummy", "");
    base::core::SmartPtr<plugin::PluginAudioContext> contexts[2];
    for (int k = 0; k < 2; ++k) {
        base::core::SmartPtr<RecordingReplyHandler> created(new RecordingReplyHandler());
        const std::int32_t id = proxy->createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY,
                                                            k == 0 ? "gain" : "throw-on-process", "", created.get(),
                                                            nullptr);
        ASSERT_EQ(created->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        auto* reply = static_cast<plugin::CreatePluginInstanceReply*>(created->reply().get());
        contexts[k] = proxy->createAudioContext(id, *reply->getIOState());
        contexts[k]->bindToAudioThread(0);
        contexts[k]->startProcessing();
        contexts[k]->unbindFromAudioThread();
    }
    ASSERT_EQ(proxy->getWorkerCount(), 1);
    const plugin::PluginAudioSignals& signals = *plugin::PluginAudioThreadContextManager::getSignals(0);
    int fromMirror = 0;
    bool exact = true;
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    auto due = std::chrono::steady_clock::now();
    for (int block = 0; block < 1500 && exact && fromMirror < 200; ++block) {
        due += std::chrono::nanoseconds(1333333);
        std::this_thread::sleep_until(due);
        plugin::PluginAudioContext& context = *contexts[block % 2];
        context.bindToAudioThread(0);
        const float phase = static_cast<float>(block) * 1000.0f;
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 64; ++i) {
                context.getInputChannels()[c][i] = phase + static_cast<float>(i + 100 * c);
            }
        }
        const std::int32_t answer = context.process(64, true, true);
        exact = answer == (block % 2 == 0 ? 0 : pluginhost::PROCESS_FAILED);
        for (int c = 0; c < 2 && block % 2 == 0; ++c) {
            for (int i = 0; i < 64; ++i) {
                exact = exact && context.getOutputChannels()[c][i] == 2.0f * (phase + static_cast<float>(i + 100 * c));
            }
        }
        EXPECT_TRUE(exact) << "block " << block << " answered " << answer;
        std::int32_t result = -2;
        fromMirror += plugin::takeMirroredAnswer(signals, signals.commands.load(), result) ? 1 : 0;
        if (block % 100 == 99) {
            context.stopProcessing();
            context.startProcessing();
        }
        context.unbindFromAudioThread();
    }
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0UL, 0UL, 0UL);
    EXPECT_GT(fromMirror, 0) << "no answer was given beside the count";
    for (auto& context : contexts) {
        context->bindToAudioThread(0);
        context->stopProcessing();
        context->unbindFromAudioThread();
        context = nullptr;
    }
    proxy->shutdown();
    EXPECT_EQ(proxy->getExitCode(), 0);
    EXPECT_EQ(manager->deaths.load(), 0);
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
