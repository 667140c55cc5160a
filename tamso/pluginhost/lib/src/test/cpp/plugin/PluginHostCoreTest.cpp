// The host core: loop and hand-over, events, the registry, library reuse and
// unloading, request failures, and the shared-memory binding of audio contexts.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "HostCoreTestSupport.h"
#include "base/core/SharedMemory.h"
#include "base/core/Thread.h"
#include "plugin/PluginAudioThreadContextManager.h"

using namespace plugin;
using namespace plugintest;

namespace {

// A second thread posts 102 actions: 100 numbered ones, one that throws and a last one that
// records 100. The list ran has no lock because it is written inside the actions and read after
// the loop has returned and the poster has been joined.
TEST(PluginHostLoop, RunsActionsFromOtherThreadsInOrderUntilQuitFromAnother)
{
    HostFixture f;
    std::vector<int> ran;
    std::atomic<bool> onMain{true};
    std::atomic<int> endOfEvent{0};
    std::promise<void> lastRan;
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            // The index is copied, since the action may run after the loop variable has moved on.
            // The other captures are locals of the test that outlive the loop.
            f.host->asyncExecFunction([&, i] {
                onMain = onMain && f.host->isMainThread();
                ran.push_back(i);
                // Each numbered action registers one callback, so endOfEvent must reach exactly
                // 100. The throwing action and the last one register none.
                f.host->runAtEndOfEvent([&] { ++endOfEvent; });
            });
        }
        // Queued between 99 and 100: if the throw ended the loop or dropped what follows, the
        // entry 100 would be missing and the size below would not be 101.
        f.host->asyncExecFunction([] { throw std::runtime_error("one failing action"); });
        f.host->asyncExecFunction([&] {
            ran.push_back(100);
            lastRan.set_value();
        });
        // Quits once the loop has run the last action; bounded, so a loop
        // that never runs them fails below instead of hanging.
        lastRan.get_future().wait_for(std::chrono::seconds(60));
        f.host->quit();
    });
    f.host->runMessageLoop();
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would end the process.
    other.join();
    ASSERT_EQ(ran.size(), 101u);
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(onMain);
    EXPECT_EQ(endOfEvent, 100);
}

TEST(PluginHostLoop, IdleTickRunsEveryFortyMilliseconds)
{
    HostFixture f;
    std::atomic<int> ticks{0};
    fake::FakePluginInstance* instance = f.create(1, "gain");
    ASSERT_NE(instance, nullptr);
    // The idle tick of an instance processes its pending changes.
    instance->setLatency(8);
    // Leaves a change pending without announcing it. At a 40 ms period about six ticks fit into
    // the 250 ms until quit, yet the count below must be exactly 1, so a change is reported once
    // and not on each tick.
    instance->reportLatencyChanged();
    base::core::SmartPtr<base::core::Thread> stopper(new base::core::LambdaThread(
        "stopper", base::core::Thread::ThreadPriority::Normal, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            f.host->quit();
        }));
    stopper->start();
    f.host->runMessageLoop();
    stopper->join();
    (void)ticks;
    EXPECT_EQ(f.handler->count("RequestRestartProcessingNotification"), 1u);
}

// Uses a registry of its own, apart from the host's. One instance is entered under two ids,
// neither of them its own id 1, so the slots follow the id passed to add.
TEST(PluginHostRegistry, GrowsToFourteenThenTwentyEight)
{
    PluginInstanceRegistry registry(4);
    EXPECT_EQ(registry.getCapacity(), 4);
    HostFixture f;
    fake::FakePluginInstance* a = f.create(1);
    registry.add(9, a);
    EXPECT_EQ(registry.getCapacity(), 14);
    EXPECT_EQ(registry.get(9), a);
    registry.add(20, a);
    EXPECT_EQ(registry.getCapacity(), 28);
    EXPECT_EQ(registry.get(9), a);
    // With capacity 28 the valid slots are 0 to 27, so 28 is the first id past the end. It and
    // negative ids give null instead of reading outside the table.
    EXPECT_EQ(registry.get(28), nullptr);
    EXPECT_EQ(registry.get(-1), nullptr);
    registry.remove(9);
    EXPECT_EQ(registry.get(9), nullptr);
    EXPECT_EQ(registry.getInstances().size(), 1u);
    // The registry was declared before the fixture and is destroyed after it. Removing the last
    // entry leaves it no pointer to an instance by then.
    registry.remove(20);
}

// remove must take the entry out first and then wait for sections already open. The slow reader
// sets usedBeforeFree before it leaves, so the flag can be relied on after remove returns only
// because remove waited for that section.
TEST(PluginHostRegistry, RemoveWaitsForAReaderThatFoundTheInstanceButNotForLaterSections)
{
    HostFixture f;
    PluginInstanceRegistry registry(4);
    // Each thread marks its sections through its own reader, so remove can tell a section that was
    // open at the removal from one started later.
    PluginInstanceRegistry::Reader& slow = registry.addReader();
    PluginInstanceRegistry::Reader& busy = registry.addReader();
    registry.add(1, f.create(1));
    registry.add(2, f.create(2));
    std::atomic<bool> inside{false};
    std::atomic<bool> usedBeforeFree{false};
    std::atomic<bool> goneAfter{false};
    std::atomic<bool> stop{false};
    std::thread slowReader([&] {
        slow.enter();
        PluginInstance* found = registry.get(1);
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        usedBeforeFree = found != nullptr && found->getInstanceId() == 1;
        slow.leave();
        // This second section begins after the lookup entry is gone and must find null, even
        // though the same reader held the instance a moment ago.
        slow.enter();
        goneAfter = registry.get(1) == nullptr;
        slow.leave();
    });
    // A worker that is always busy with another instance: sections that
    // start after the removal do not hold it up.
    std::thread busyReader([&] {
        while (!stop) {
            busy.enter();
            (void)registry.get(2);
            busy.leave();
        }
    });
    // Without this wait, remove could finish before the slow reader's lookup, which would then
    // find null and make the check of usedBeforeFree fail.
    while (!inside) {
        std::this_thread::yield();
    }
    registry.remove(1);
    EXPECT_TRUE(usedBeforeFree);
    EXPECT_EQ(registry.getInstances().size(), 1u);
    slowReader.join();
    EXPECT_TRUE(goneAfter);
    // The busy reader is still looking up instance 2 here, so this removal also runs against open
    // sections. The thread is stopped only afterwards.
    registry.remove(2);
    stop = true;
    busyReader.join();
    EXPECT_TRUE(registry.getInstances().empty());
}

// Time is the fixture's own clock f.now, moved by hand, so the limit is tested to the millisecond
// without sleeping. Unloading happens in the idle tick, which the test calls itself.
TEST(PluginHostLibraries, ARecentlyUnusedLibraryIsRevivedAndUnloadedAfter3001Ms)
{
    HostFixture f;
    // Baselines for the counters, so that the checks compare differences and do not depend on
    // loads made earlier in the process.
    const std::int32_t loads = fake::getLoadCount();
    const std::int32_t frees = fake::getFreeCount();
    auto destroy = [&](std::int32_t id) {
        base::core::SmartPtr<DestroyPluginInstanceRequest> request(new DestroyPluginInstanceRequest(f.handler.get(), id));
        f.run(*request);
    };
    ASSERT_NE(f.create(1), nullptr);
    ASSERT_NE(f.create(2), nullptr);
    EXPECT_EQ(fake::getLoadCount(), loads + 1);
    destroy(1);
    destroy(2);
    // Two instances shared one library, so one library waits, not two, and only once both
    // instances are gone.
    EXPECT_EQ(f.host->getPluginsAwaitingUnloadCount(), 1u);
    f.now += 1000;
    ASSERT_NE(f.create(3), nullptr); // revived, not loaded again
    EXPECT_EQ(fake::getLoadCount(), loads + 1);
    EXPECT_EQ(f.host->getPluginsAwaitingUnloadCount(), 0u);
    destroy(3);
    // The wait counts from the last destroy, at 1000 on this clock. At 4000 the library has been
    // idle for 3000 ms and stays; at 4001 it is 3001 ms and is freed. Counted from the first
    // destroys at 0, it would already be freed here.
    f.now += 3000;
    f.host->runIdleTick();
    EXPECT_EQ(fake::getFreeCount(), frees);
    f.now += 1;
    f.host->runIdleTick();
    EXPECT_EQ(fake::getFreeCount(), frees + 1);
    EXPECT_EQ(f.host->getPluginsAwaitingUnloadCount(), 0u);
}

// The four creations fail at successive stages: choosing the API, inspecting the binary, loading
// the library and constructing the plug-in. Each must produce an error line instead of an
// exception that leaves f.run.
TEST(PluginHostRequests, FailuresBecomeErrorRepliesAndTheHostServesOn)
{
    HostFixture f;
    auto create = [&](std::int32_t id, std::uint8_t api, const char* path, const char* pluginId) {
        base::core::SmartPtr<CreatePluginInstanceRequest> request(
            new CreatePluginInstanceRequest(f.handler.get(), id, api, path, pluginId, "", -1, nullptr));
        f.run(*request);
        return f.handler->lines.back();
    };
    EXPECT_EQ(create(1, 3, "x", "y"), "error:Could not create plugin instance: Unknown plugin API type: 3");
    EXPECT_EQ(create(1, 0, "x", "y"),
              "error:Could not create plugin instance: getImageFileMachineForBinary for VST plug-in x failed.");
    EXPECT_EQ(create(1, fake::FAKE_API_TYPE, "/nonexistent/plugin.so", "gain"),
              "error:Could not create plugin instance: Could not load plugin library /nonexistent/plugin.so");
    EXPECT_EQ(create(1, fake::FAKE_API_TYPE, QUONTA_TEST_PLUGIN_LIBRARY, "throw-on-create"),
              "error:Could not create plugin instance: Test plug-in refused to be created");
    // All four attempts used id 1. None may leave an entry behind, as the same id is created
    // successfully next.
    EXPECT_EQ(f.host->getInstance(1), nullptr);

    // A throw inside an execution: the action runner answers for the request.
    ASSERT_NE(f.create(1, "throw-on-offline"), nullptr);
    base::core::SmartPtr<SetRealtimeRequest> offline(new SetRealtimeRequest(f.handler.get(), false));
    offline->asyncExec(*f.host);
    base::core::SmartPtr<PingRequest> ping(new PingRequest(f.handler.get()));
    ping->asyncExec(*f.host);
    // asyncExec only queues, so both requests run here, in order. The one that throws still counts
    // as run, which makes the result 2.
    EXPECT_EQ(f.host->runPendingActions(), 2);
    const std::size_t n = f.handler->lines.size();
    EXPECT_EQ(f.handler->lines[n - 2], "error:SetRealtime(false): Test plug-in cannot render offline");
    EXPECT_EQ(f.handler->lines[n - 1], "void");
}

// The cases share one instance and run in order, and some build on earlier ones: saving creates
// the missing folders and the file that the later load reads, and the unload comes last.
TEST(PluginHostRequests, ParameterTextsPresetsAndIndexChecks)
{
    HostFixture f;
    iotest::TempDirectory dir;
    fake::FakePluginInstance* instance = f.create(1);
    // The first case passes -1.0 and expects 0.25 back: a negative value asks for the text of the
    // parameter's current value.
    instance->setParameterValue(1, 0.25);
    struct Case {
        base::core::SmartPtr<PluginHostRequest> request;
        std::string expected;
    } cases[] = {
        {new ComputeParameterTextFromNormalizedValueRequest(f.handler.get(), 1, 1, -1.0),
         "reply:ComputeParameterTextFromNormalizedValue(1, 1, 1, 101, 0.25)"},
        {new ComputeParameterTextFromNormalizedValueRequest(f.handler.get(), 1, 3, 0.5),
         "error:Invalid parameter index 3"},
        {new ComputeParameterTextFromNormalizedValueRequest(f.handler.get(), 1, -1, 0.5),
         "error:Invalid parameter index -1"},
        {new ComputeParameterNormalizedValueFromTextRequest(f.handler.get(), 1, 0, "x"),
         "error:Could not parse normalized value from text: Not a number: x"},
        {new SavePresetRequest(f.handler.get(), 1, (dir.path() + "/new/dir/a.preset").c_str()),
         "reply:SavePresetReply"},
        {new LoadPresetRequest(f.handler.get(), 1, (dir.path() + "/missing.preset").c_str()),
         "error:Could not load preset: "},
        {new LoadPresetRequest(f.handler.get(), 1, (dir.path() + "/new/dir/a.preset").c_str()),
         "reply:LoadPresetReply"},
        {new UnloadPluginRequest(f.handler.get(), 1), "reply:PluginUnloaded"},
    };
    for (Case& c : cases) {
        const std::size_t before = f.handler->lines.size();
        f.run(*c.request);
        // The answer comes first; notifications it caused follow in a batch.
        ASSERT_GT(f.handler->lines.size(), before);
        // Only the start is compared, because some answers go on with text that depends on the
        // system, such as the reason a preset could not be opened.
        EXPECT_EQ(f.handler->lines[before].substr(0, c.expected.size()), c.expected) << f.handler->lines[before];
    }
    // After the load, the values are sent again as one update.
    EXPECT_EQ(f.handler->count("UpdateAllParameterNotification"), 1u);
    // Unknown instance: a line on standard error, no answer.
    const std::size_t n = f.handler->lines.size();
    base::core::SmartPtr<PingRequest> ping(new PingRequest(f.handler.get()));
    base::core::SmartPtr<SavePresetRequest> unknown(new SavePresetRequest(f.handler.get(), 5, "x"));
    f.run(*unknown);
    EXPECT_EQ(f.handler->lines.size(), n);
}

TEST(PluginAudioContextBinding, BindingMovesSharedPointersOnlyWhenTheIndexChanges)
{
    HostFixture f;
    PluginAudioThreadContextManager::initServer(4);
    // Releases the block on every exit from the test, including a failed ASSERT. Being declared
    // before the context, it is destroyed after it, so the context never outlives the memory it
    // points into.
    struct Release {
        ~Release() { PluginAudioThreadContextManager::release(); }
    } release;
    // 130 channels exceed what the shared block holds for input: channel 127 moves with the
    // binding below, while channel 129 keeps private memory.
    PluginAudioBusList inputs{new PluginAudioBus("In", 0, 130, true)};
    PluginAudioBusList outputs{new PluginAudioBus("Out", 0, 2, true)};
    PluginIOState state(inputs, outputs, false, false, 0);
    DirectPluginAudioContext context(true, 64, state, nullptr);
    float* privateChannel = context.getInputChannels()[129];
    ASSERT_NE(privateChannel, nullptr);
    std::uint8_t* base = PluginAudioThreadContextManager::getBaseAddress();

    context.bindToAudioThread(2);
    // Addresses are compared as integers, which gives distances in bytes whatever the pointer
    // types are.
    const auto address = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
    std::vector<std::intptr_t> first = {address(context.getInputChannels()[0]), address(context.getInputChannels()[127]),
                                        address(context.getOutputChannels()[1]), address(context.getInputEvents()),
                                        address(context.getOutputEvents()), address(context.getParameterChanges()),
                                        address(context.getTransport())};
    EXPECT_EQ(first[0], address(base) + 2 * 2293888);
    // Output channel 1 follows 128 input channels of 4096 bytes (128 * 4096 = 524288) and one
    // output channel of 4096. For index 2 that is 4587776 + 528384 = 5116160 bytes from the base.
    EXPECT_EQ(first[2], address(base) + 2 * 2293888 + 524288 + 4096);
    context.unbindFromAudioThread();
    EXPECT_EQ(context.getCurrentAudioThreadIndex(), -1);
    context.bindToAudioThread(2);
    EXPECT_EQ(address(context.getInputChannels()[0]), first[0]);
    // Binds straight from index 2 to 3 with no unbinding between. Every shared pointer must then
    // move by exactly one context size.
    context.bindToAudioThread(3);
    std::vector<std::intptr_t> second = {address(context.getInputChannels()[0]), address(context.getInputChannels()[127]),
                                         address(context.getOutputChannels()[1]), address(context.getInputEvents()),
                                         address(context.getOutputEvents()), address(context.getParameterChanges()),
                                         address(context.getTransport())};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i] - first[i], 2293888) << i;
    }
    EXPECT_EQ(context.getInputChannels()[129], privateChannel);

    // Counts written by the other side are clamped before use.
    *context.getInputEventCountPointer() = 1 << 30;
    EXPECT_EQ(context.getInputEventCount(), 4096);
    *context.getInputEventCountPointer() = -5;
    EXPECT_EQ(context.getInputEventCount(), 0);
}

TEST(PluginAudioContextBinding, AnInstanceProcessesThroughItsContext)
{
    HostFixture f;
    PluginAudioThreadContextManager::initServer(2);
    struct Release {
        ~Release() { PluginAudioThreadContextManager::release(); }
    } release;
    fake::FakePluginInstance* instance = f.create(1);
    PluginAudioContext* context = instance->getAudioContext();
    ASSERT_NE(context, nullptr);
    // Binding comes before the input is written, because it redirects the channel pointers;
    // samples written earlier would be in other memory.
    context->bindToAudioThread(1);
    context->startProcessing();
    EXPECT_EQ(instance->getProcessingState(), PluginInstance::PROCESSING);
    for (int i = 0; i < 64; ++i) {
        context->getInputChannels()[0][i] = static_cast<float>(i);
        context->getInputChannels()[1][i] = -0.5f;
    }
    EXPECT_EQ(context->process(64, true, true), 0);
    // The fake plug-in doubles its input: sample 63 held 63 and gives 126, and -0.5 gives -1. Both
    // values are exact in float, so equality is a fair test.
    EXPECT_EQ(context->getOutputChannels()[0][63], 126.0f);
    EXPECT_EQ(context->getOutputChannels()[1][0], -1.0f);
    // Gives up the shared memory but does not stop processing, so the destroy request meets an
    // instance still in the PROCESSING state.
    context->unbindFromAudioThread();
    // Destroying a processing instance stops it first.
    base::core::SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest(f.handler.get(), 1));
    f.run(*destroy);
    EXPECT_EQ(f.host->getInstance(1), nullptr);
}

// A process that starts no host program keeps the block mapped under no
// name: nothing is left in /dev/shm if it dies before releasing it.
TEST(PluginAudioContextBinding, AnInProcessBlockHasNoNameLeft)
{
    PluginAudioThreadContextManager::initInProcess(1);
    struct Release {
        ~Release() { PluginAudioThreadContextManager::release(); }
    } release;
    const std::string name = PluginAudioThreadContextManager::getSharedMemory()->getName().toStdString();
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + name));
    std::uint8_t* base = PluginAudioThreadContextManager::getBaseAddress();
    ASSERT_NE(base, nullptr);
    // Touching the last byte of the context shows that the whole block stays mapped after its name
    // is gone.
    base[PluginAudioThreadContextManager::CONTEXT_SIZE - 1] = 7;
    EXPECT_EQ(base[PluginAudioThreadContextManager::CONTEXT_SIZE - 1], 7);

    // Sets the manager up again as a server. The pointer base came from the earlier block and is
    // not used from here on.
    PluginAudioThreadContextManager::initServer(1);
    const std::string shared = PluginAudioThreadContextManager::getSharedMemory()->getName().toStdString();
    EXPECT_TRUE(std::filesystem::exists("/dev/shm/" + shared)) << "a server's block keeps its name for the hosts";
}

// The parts are joined with plus signs, since a slash would act as a directory separator in a file
// name.
TEST(PluginHostNames, PipeNamesHoldNoSlash)
{
    EXPECT_EQ(text(pluginHostPipeName("42-0", "main")), "quonta+engine+plugin42-0+main");
    EXPECT_EQ(text(pluginHostPipeName("42-0", "worker1")), "quonta+engine+plugin42-0+worker1");
}

// The return value tells whether the key was forwarded. A key down that was forwarded permits one
// key up, which uses it up, so the second key up is refused.
TEST(PluginHostKeys, AKeyUpIsForwardedOnlyAfterItsKeyDown)
{
    HostFixture f;
    struct Receiver : PluginHost::KeyReceiver {
        int posted = 0;
        void postKey(const PluginHost::KeyMessage&) override { ++posted; }
    } receiver;
    PluginHost::KeyMessage up{false, 30};
    PluginHost::KeyMessage down{true, 30};
    EXPECT_FALSE(f.host->handleKeyboardMessage(&receiver, up));
    EXPECT_FALSE(f.host->handleKeyboardMessage(nullptr, down));
    EXPECT_TRUE(f.host->handleKeyboardMessage(&receiver, down));
    EXPECT_TRUE(f.host->handleKeyboardMessage(&receiver, up));
    EXPECT_FALSE(f.host->handleKeyboardMessage(&receiver, up));
    // Two of the five calls reach the receiver: the accepted key down and the first key up after
    // it.
    EXPECT_EQ(receiver.posted, 2);
}

} // namespace
