// The plug-in manager with real test plug-in hosts as children: one host per
// group and DPI mode started on first use, audio through a borrowed worker,
// the last leaver's shutdown, and a crash told once to each device and
// answered once per pending request, with a new host next time.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "PluginHostTestSupport.h"
#include "plugin/FakePluginApi.h"
#include "plugin/LocalPluginHostProxy.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginIOState.h"
#include "plugin/RemotePluginHostProxy.h"
#include "tmo/plugin/PluginManager.h"

using namespace base::core;
using namespace tmo::core;
using plugintest::RecordingReplyHandler;

namespace {

// The open directory stream holds a descriptor of its own, which the listing also shows, so one is
// taken off at the end. With 0, 1 and 2 open the loop counts 0, 1, 2 and 3, and the result is 3.
// Names starting with a dot ("." and "..") are skipped.
int openDescriptors()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    return count - 1;
}

// One flag answers both responsiveness queries, so a test marks a device by setting it and sees
// through `cleared` whether the manager reset it. The test owns the device and hands out its plain
// address, so it must outlive its time as a user of a proxy.
struct TestDevice : PluginHostProxyUser {
    void onPluginHostDied() override { ++died; }
    bool checkPluginIsResponding(std::int64_t, std::int32_t, bool, std::int32_t) override { return notResponding; }
    bool isMarkedNotResponding() const override { return notResponding; }
    void clearPluginNotResponding() override { notResponding = false; ++cleared; }
    int died = 0;
    int cleared = 0;
    bool notResponding = false;
};

// The "Object Manager" thread is the test's: posted work runs when drained.
struct ManagerFixture : ::testing::Test {
    // The manager is one instance for the whole process, so its settings and providers outlive a
    // test. SetUp therefore sets the sources again for each test, and TearDown checks that nothing
    // was left behind.
    PluginManager& manager = PluginManager::getInstance();
    // Guards `posted`, as the poster may be called from a thread other than the one that drains.
    std::mutex postedLock;
    std::deque<std::function<void()>> posted;
    int descriptors = 0;

    void SetUp() override
    {
        // Must come before the descriptor count: what the server opens is then part of the
        // baseline, and TearDown compares before it releases the server. The 2 is the context
        // count that limits the workers in WorkersComeWithLiveInstancesUpToTheContextCount.
        plugin::PluginAudioThreadContextManager::initServer(2);
        descriptors = openDescriptors();
        // Both slots get the same test host, so whichever one the manager picks runs the same
        // program.
        manager.setPluginHostExecutables(QUONTA_TEST_PLUGIN_HOST_PROGRAM, QUONTA_TEST_PLUGIN_HOST_PROGRAM);
        manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
            setup.sampleRate = 48000;
            setup.deviceBlockSize = 64;
            return true;
        });
        // The lambda holds `this`, so it must be taken out of the manager before the fixture goes;
        // TearDown does that with a null poster.
        manager.setPoster([this](std::function<void()> work) {
            std::lock_guard<std::mutex> guard(postedLock);
            posted.push_back(std::move(work));
            return true;
        });
    }
    void TearDown() override
    {
        // The order matters: the shutdown may still post work, the drain runs it while the fixture
        // exists, and then the poster is removed. The test body's smart pointers are gone by now,
        // so a provider or descriptor that remains is a leak.
        manager.shutdownAllPluginHosts();
        drain();
        manager.setPoster(nullptr);
        EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
        EXPECT_EQ(openDescriptors(), descriptors);
        plugin::PluginAudioThreadContextManager::release();
    }
    // Takes one piece of work at a time and runs it with the lock released. Work that posts more
    // work would otherwise lock the same non-recursive mutex twice; as it is, the new work runs
    // within the same call. Returns how many pieces ran.
    int drain()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(postedLock);
                if (posted.empty()) {
                    return ran;
                }
                work = std::move(posted.front());
                posted.pop_front();
            }
            work();
            ++ran;
        }
    }
    // Runs posted work until `done` holds (10 s at most).
    template <class F>
    bool drainUntil(F&& done)
    {
        // 1,000 rounds of 10 ms give the 10 s limit. The condition is tested before each drain and
        // once more after the loop, so a result of the last round still counts.
        for (int i = 0; i < 1000 && !done(); ++i) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
};

SmartPtr<RecordingReplyHandler> recorder()
{
    return SmartPtr<RecordingReplyHandler>(new RecordingReplyHandler());
}

// Returns the instance id at once, while the answer arrives later at the handler. Callers wait on
// the handler before they use the reply or build an audio context from the id.
std::int32_t create(plugin::PluginHostProxy& proxy, RecordingReplyHandler& reply, const char* pluginId = "gain")
{
    return proxy.createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY, pluginId, "", &reply, nullptr);
}

// A child that has ended keeps its /proc entry until its parent reaps it, so false means that the
// host was reaped as well, not merely that it exited. The test for a positive pid keeps values
// such as -1 from being looked up.
bool alive(std::int32_t pid)
{
    return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid));
}

// 1,000 64-frame stereo blocks of noise through a gain-2 instance on an
// audio thread of its own: true when every output is the exact double.
bool runBlocks(plugin::PluginAudioContext& context, std::int32_t audioThread)
{
    bool exact = true;
    // Binding, processing and unbinding all happen on this one thread, in that order. `exact`
    // needs no lock, since the caller reads it after the join.
    std::thread audio([&] {
        context.bindToAudioThread(audioThread);
        context.startProcessing();
        std::uint32_t seed = 99;
        for (int block = 0; block < 1000 && exact; ++block) {
            float expected[2][64];
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 64; ++i) {
                    // A linear congruential step that wraps in 32 bits. Read as a signed number
                    // and scaled by 1e-9, it gives samples between about -2.15 and 2.15. The seed
                    // runs on across channels and blocks, so a stale block or swapped channels
                    // show up as a mismatch.
                    seed = seed * 1664525u + 1013904223u;
                    const float x = static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f;
                    context.getInputChannels()[c][i] = x;
                    // Doubling a float of this size changes just its exponent and rounds nothing,
                    // which is why the outputs can be compared bit by bit.
                    expected[c][i] = x * 2.0f;
                }
            }
            // Overwriting `exact` loses no earlier failure, because the loop condition lets a
            // block start only while it is still true. A non-zero result from process() ends the
            // run like a wrong sample does.
            exact = context.process(64, true, true) == 0;
            for (int c = 0; c < 2; ++c) {
                exact = exact && std::memcmp(context.getOutputChannels()[c], expected[c], sizeof expected[c]) == 0;
            }
        }
        context.stopProcessing();
        context.unbindFromAudioThread();
    });
    audio.join();
    return exact;
}

// The engine's own host core on a main thread of its own, as the engine
// program's main thread runs it.
struct InProcessHost {
    // The host is created, set up and run on the new thread, and the constructor waits until that
    // thread reports ready. From then on `host` can be read from the test's thread, because the
    // atomic store comes after the pointer was written.
    InProcessHost()
    {
        plugin::fake::registerFakePluginApi();
        thread = std::thread([this] {
            host = new plugin::PluginHost(false);
            // The rate and block size match what the fixture's audio setup source gives, and 64 is
            // also the block length runBlocks() uses.
            host->setupLocalEngine(48000, 64, true, 1, "dummy", "dummy", {});
            ready.store(true);
            host->runMessageLoop();
        });
        while (!ready.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The loop has to end and its thread be joined before the plug-ins are unloaded, so that no
    // message is still being handled while they go.
    ~InProcessHost()
    {
        host->quit();
        thread.join();
        host->unloadAllPlugins();
        host = nullptr;
    }
    std::atomic<bool> ready{false};
    SmartPtr<plugin::PluginHost> host;
    std::thread thread;
};

} // namespace

// Identity is checked by address: equal provider pointers show that the manager found an existing
// entry for the key, and different ones that the DPI mode is part of that key.
TEST_F(ManagerFixture, OneHostPerGroupAndDpiModeAndTheLastLeaverEndsIt)
{
    TestDevice a, b, c;
    SmartPtr<RemotePluginHostProxyProvider> plain = manager.getRemoteProvider(true, false, "G");
    EXPECT_EQ(manager.getRemoteProvider(true, false, "G").get(), plain.get());
    SmartPtr<RemotePluginHostProxyProvider> aware = manager.getRemoteProvider(true, true, "G");
    EXPECT_NE(aware.get(), plain.get());
    // The key is the group, then 32 for a false first argument, then the DPI mode.
    EXPECT_EQ(PluginManager::remoteProviderKey(false, true, "G"), "G-32-dpi-aware");

    SmartPtr<plugin::PluginHostProxy> first = plain->getPluginHostProxy(&a);
    SmartPtr<plugin::PluginHostProxy> second = plain->getPluginHostProxy(&b);
    SmartPtr<plugin::PluginHostProxy> third = aware->getPluginHostProxy(&c);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), third.get());
    const std::int32_t pid = first->getHostProcessId();
    EXPECT_TRUE(alive(pid));
    EXPECT_NE(pid, third->getHostProcessId());
    EXPECT_EQ(manager.findPluginHostProxy(pid).get(), first.get());

    plain->releasePluginHostProxy(&a);
    EXPECT_TRUE(alive(pid));
    plain->releasePluginHostProxy(&b);
    // The cast is unchecked and holds because a remote provider made this proxy. `first` keeps the
    // object alive after its last user left, so the exit code can still be read. It is there right
    // after the release, which means the release waits for the host to end.
    auto& remote = static_cast<plugin::RemotePluginHostProxy&>(*first);
    EXPECT_EQ(remote.getExitCode(), 0);
    EXPECT_FALSE(alive(pid));
    // The provider for the DPI-aware mode is the one that remains; the other left the manager
    // together with its host.
    EXPECT_EQ(manager.getRemoteProviderCount(), 1u);
    // A later device gets a new provider and a new host.
    TestDevice d;
    // `first` is still held, so its address cannot be used again and the inequality really means a
    // new object.
    SmartPtr<plugin::PluginHostProxy> again = manager.getRemoteProvider(true, false, "G")->getPluginHostProxy(&d);
    EXPECT_NE(again.get(), first.get());
    EXPECT_TRUE(alive(again->getHostProcessId()));
}

// The third instance is still created and answered although no worker is left for it; running out
// of workers is no failure of the create request.
TEST_F(ManagerFixture, WorkersComeWithLiveInstancesUpToTheContextCount)
{
    TestDevice a;
    SmartPtr<plugin::PluginHostProxy> proxy = manager.getRemoteProvider(true, false, "W")->getPluginHostProxy(&a);
    auto& remote = static_cast<plugin::RemotePluginHostProxy&>(*proxy);
    std::vector<SmartPtr<RecordingReplyHandler>> replies;
    for (int i = 0; i < 3; ++i) {
        replies.push_back(recorder());
        create(*proxy, *replies.back());
        ASSERT_EQ(replies.back()->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    }
    EXPECT_EQ(remote.getWorkerCount(), 2); // workers 0, 1, then none
}

TEST_F(ManagerFixture, ABlockThroughTheRemoteContextIsExact)
{
    TestDevice a;
    SmartPtr<plugin::PluginHostProxy> proxy = manager.getRemoteProvider(true, false, "A")->getPluginHostProxy(&a);
    auto& remote = static_cast<plugin::RemotePluginHostProxy&>(*proxy);
    SmartPtr<RecordingReplyHandler> reply = recorder();
    const std::int32_t id = create(*proxy, *reply);
    ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    // The cast is right because the assertion above has matched the reply's class name. The plain
    // pointer leans on `reply`, which must stay alive while `created` is used.
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    SmartPtr<plugin::PluginAudioContext> context = remote.createAudioContext(id, *created->getIOState());
    EXPECT_TRUE(runBlocks(*context, 1));
    context = nullptr;
}

TEST_F(ManagerFixture, ACrashIsAnsweredOnceToldOnceAndANewHostFollows)
{
    TestDevice a, b;
    SmartPtr<RemotePluginHostProxyProvider> provider = manager.getRemoteProvider(true, false, "C");
    SmartPtr<plugin::PluginHostProxy> proxy = provider->getPluginHostProxy(&a);
    // The returned proxy is dropped on purpose: b just has to be a second user of the same host,
    // so that the crash has two devices to tell.
    provider->getPluginHostProxy(&b);
    SmartPtr<RecordingReplyHandler> reply = recorder();
    const std::int32_t id = create(*proxy, *reply);
    ASSERT_EQ(reply->waitFor(1).size(), 1u);
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    // Made while the host is alive, so that the end of the test can show how an existing context
    // behaves once its host is gone.
    SmartPtr<plugin::PluginAudioContext> context =
        static_cast<plugin::RemotePluginHostProxy&>(*proxy).createAudioContext(id, *created->getIOState());
    // A request the host never answers: it is stopped, then killed.
    const std::int32_t pid = proxy->getHostProcessId();
    ::kill(pid, SIGSTOP);
    // Without the stop, the host could answer the ping before it dies and no request would be
    // pending. SIGKILL ends a stopped process too, so no SIGCONT is needed.
    SmartPtr<RecordingReplyHandler> pending = recorder();
    proxy->ping(pending.get());
    ::kill(pid, SIGKILL);
    // The wait has to drain as it goes, since the devices are told through posted work and that
    // runs nowhere else.
    ASSERT_TRUE(drainUntil([&] { return a.died == 1 && b.died == 1; }));
    const auto answers = pending->waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    // rfind() with position 0 is a test for a prefix, so the system's error text after it may
    // vary.
    EXPECT_EQ(answers[0].rfind("error:Plugin host died: Could not read async reply: ", 0), 0u) << answers[0];
    // Runs whatever was posted late, so that a second notice to a device would show as a count of
    // 2.
    drain();
    EXPECT_EQ(a.died, 1);
    EXPECT_EQ(pending->seen().size(), 1u);
    // The provider has let go of the proxy and the manager of the provider, although the test
    // still holds references to both.
    EXPECT_EQ(provider->getProxy(), nullptr);
    EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
    // Binding on the dead proxy returns, and its commands fail.
    context->bindToAudioThread(0);
    // -1 stands for no worker: the bind had no live host to borrow one for. The unbind below still
    // pairs with that bind, even though the start in between throws.
    EXPECT_EQ(static_cast<plugin::RemotePluginAudioContextProxy&>(*context).getWorker(), -1);
    EXPECT_THROW(context->startProcessing(), IOException);
    context->unbindFromAudioThread();
    context = nullptr;
    SmartPtr<plugin::PluginHostProxy> next = manager.getRemoteProvider(true, false, "C")->getPluginHostProxy(&a);
    EXPECT_NE(next.get(), proxy.get());
    EXPECT_TRUE(alive(next->getHostProcessId()));
    // The context was dropped before, so this lets go of the test's last hold on the dead host's
    // proxy. The pid is checked afterwards, because an unreaped child would still count as alive.
    proxy = nullptr;
    EXPECT_FALSE(alive(pid));
}

TEST_F(ManagerFixture, AHostThatNeverExitsIsKilledOnceItsShutdownTimesOut)
{
    TestDevice a;
    SmartPtr<plugin::PluginHostProxy> proxy = manager.getRemoteProvider(true, false, "H")->getPluginHostProxy(&a);
    auto& remote = static_cast<plugin::RemotePluginHostProxy&>(*proxy);
    const std::int32_t pid = remote.getHostProcessId();
    // A stopped host reads neither the shutdown request nor the pipes' end.
    remote.setShutdownTimeout(std::chrono::milliseconds(200));
    ::kill(pid, SIGSTOP);
    // Returns once the 200 ms have passed and the host was killed. The short timeout keeps the
    // test quick, as a stopped process cannot react in any case.
    remote.shutdown();
    // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(remote.getExitCode(), 128 + SIGKILL);
    EXPECT_FALSE(alive(pid));
    remote.shutdown(); // a second call finds it reaped
    EXPECT_EQ(remote.getExitCode(), 128 + SIGKILL);
    // The device has been told of no crash, though the host ended by a signal: this end was asked
    // for.
    EXPECT_EQ(a.died, 0);
}

TEST_F(ManagerFixture, TheLocalProxyRunsInProcessAndStaysAndItsAudioEqualsTheRemote)
{
    // Declared first so that it is destroyed last, after the proxy, the context and the reply
    // handlers that use the host.
    InProcessHost inProcess;
    TestDevice a;
    LocalPluginHostProxyProvider& local = manager.getLocalProvider();
    manager.setIsComputerKeyboardNoteInputEnabled(true); // no host yet: only stored
    SmartPtr<plugin::PluginHostProxy> proxy = local.getPluginHostProxy(&a);
    EXPECT_TRUE(proxy->isLocal());
    EXPECT_EQ(proxy->getHostProcessId(), static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(manager.findPluginHostProxy(::getpid()).get(), proxy.get());
    SmartPtr<RecordingReplyHandler> reply = recorder();
    create(*proxy, *reply);
    ASSERT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
    // Read after the create request was answered, by which time the value stored before the proxy
    // existed must have reached the host.
    EXPECT_TRUE(inProcess.host->isComputerKeyboardNoteInputEnabled());
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    SmartPtr<plugin::PluginAudioContext> context =
        static_cast<plugin::LocalPluginHostProxy&>(*proxy).createAudioContext(*created->getIOState());
    ASSERT_NE(context.get(), nullptr);
    // runBlocks() starts from a fixed seed, so this context gets the same noise as the remote one.
    // Both must match the same exact doubles, which makes them equal to each other.
    EXPECT_TRUE(runBlocks(*context, 0));
    context = nullptr;
    local.releasePluginHostProxy(&a);
    EXPECT_EQ(local.getProxy(), proxy.get()); // the local proxy stays
    manager.setIsComputerKeyboardNoteInputEnabled(false);
    SmartPtr<RecordingReplyHandler> ping = recorder();
    // The ping serves as a fence: once it is answered, the setting sent before it has been handled
    // and the flag can be read.
    proxy->ping(ping.get());
    ASSERT_EQ(ping->waitFor(1).size(), 1u);
    EXPECT_FALSE(inProcess.host->isComputerKeyboardNoteInputEnabled());
    // Let the in-process host go without ending its loop through a shutdown.
    local.proxyDied(proxy.get());
    EXPECT_EQ(a.died, 0); // no device was left
}

TEST_F(ManagerFixture, EngineWideSettingsReachEveryHost)
{
    TestDevice a, b;
    // No proxies: a switch returns at once.
    auto started = std::chrono::steady_clock::now();
    // Switching there and back leaves the mode at true, so the later switch to false is a real
    // change that has to be sent.
    manager.setRealtimeRendering(false);
    manager.setRealtimeRendering(true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    SmartPtr<plugin::PluginHostProxy> one = manager.getRemoteProvider(true, false, "S1")->getPluginHostProxy(&a);
    SmartPtr<plugin::PluginHostProxy> two = manager.getRemoteProvider(true, false, "S2")->getPluginHostProxy(&b);
    started = std::chrono::steady_clock::now();
    // The 4 s limit lies below the 5 s after which a switch gives up, so staying under it proves
    // that both hosts answered.
    manager.setRealtimeRendering(false); // both answer
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_FALSE(manager.isRealtimeRendering());
    manager.setRealtimeRendering(false); // unchanged: nothing is sent

    // Responsiveness: any device marked makes the check true; clearing unmarks it.
    EXPECT_FALSE(manager.checkPluginsAreResponding(1000));
    b.notResponding = true;
    EXPECT_TRUE(manager.checkPluginsAreResponding(1000));
    manager.clearPluginNotRespondingStates();
    EXPECT_EQ(b.cleared, 1);
    EXPECT_FALSE(b.notResponding);
    EXPECT_EQ(manager.findPluginHostProxy(two->getHostProcessId()).get(), two.get());
    EXPECT_EQ(manager.findPluginHostProxy(-5).get(), nullptr);
    manager.activateAppGUI();
    manager.deactivateAppGUI();

    // A host that never answers: the switch gives up after 5 s.
    ::kill(two->getHostProcessId(), SIGSTOP);
    testing::internal::CaptureStderr();
    // Just the second host is stopped, hence the 1 in the expected message; the first one answers
    // as before.
    manager.setRealtimeRendering(true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not switch rendering mode for 1 plug-in hosts - proceeding with rendering anyway"),
              std::string::npos)
        << err;
    ::kill(two->getHostProcessId(), SIGCONT);
    // The stopped host was resumed first, so that it can act on the shutdown request instead of
    // sitting out the timeout.
    manager.shutdownAllPluginHosts();
    EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
    EXPECT_EQ(static_cast<plugin::RemotePluginHostProxy&>(*one).getExitCode(), 0);
}

TEST_F(ManagerFixture, AStartThatCannotBeMadeThrowsAndKeepsNoProxy)
{
    TestDevice a;
    manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
        setup.sampleRate = 48000;
        setup.deviceBlockSize = 7; // no host block fits
        return true;
    });
    SmartPtr<RemotePluginHostProxyProvider> provider = manager.getRemoteProvider(true, false, "E");
    // The start fails before there is a usable host, and the provider must not keep a half-made
    // proxy. The same provider is asked again below, so a failed start must leave it fit for
    // another try.
    EXPECT_THROW(provider->getPluginHostProxy(&a), IOException);
    EXPECT_EQ(provider->getProxy(), nullptr);
    // A host that exits before connecting ends the wait with its exit code.
    manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
        setup.sampleRate = 48000;
        setup.deviceBlockSize = 64;
        return true;
    });
    // /bin/false exits at once with status 1 and opens no connection, which is where the 1 in the
    // expected message comes from. The block size is back at 64, so the start gets as far as
    // running the program.
    manager.setPluginHostExecutables("/bin/false", "/bin/false");
    try {
        provider->getPluginHostProxy(&a);
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Plugin host process exited before connecting with exit code 1");
    }
    EXPECT_EQ(provider->getProxy(), nullptr);
    // No device became a user, so there is no last leaver to take the provider out of the manager.
    // The key has to be built from the same arguments as the request above.
    manager.removeRemoteProvider(PluginManager::remoteProviderKey(true, false, "E"));
}
