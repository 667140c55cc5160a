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
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginIOState.h"
#include "plugin/RemotePluginHostProxy.h"
#include "tmo/plugin/PluginManager.h"

using namespace base::core;
using namespace tmo::core;
using plugintest::RecordingReplyHandler;

namespace {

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
    PluginManager& manager = PluginManager::getInstance();
    std::mutex postedLock;
    std::deque<std::function<void()>> posted;
    int descriptors = 0;

    void SetUp() override
    {
        plugin::PluginAudioThreadContextManager::initServer(2);
        descriptors = openDescriptors();
        manager.setPluginHostExecutables(QUONTA_TEST_PLUGIN_HOST_PROGRAM, QUONTA_TEST_PLUGIN_HOST_PROGRAM);
        manager.setAudioSetupSource([](PluginManager::HostAudioSetup& setup) {
            setup.sampleRate = 48000;
            setup.deviceBlockSize = 64;
            return true;
        });
        manager.setPoster([this](std::function<void()> work) {
            std::lock_guard<std::mutex> guard(postedLock);
            posted.push_back(std::move(work));
            return true;
        });
    }
    void TearDown() override
    {
        manager.shutdownAllPluginHosts();
        drain();
        manager.setPoster(nullptr);
        EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
        EXPECT_EQ(openDescriptors(), descriptors);
        plugin::PluginAudioThreadContextManager::release();
    }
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

std::int32_t create(plugin::PluginHostProxy& proxy, RecordingReplyHandler& reply, const char* pluginId = "gain")
{
    return proxy.createPluginInstance(200, QUONTA_TEST_PLUGIN_LIBRARY, pluginId, "", &reply, nullptr);
}

bool alive(std::int32_t pid)
{
    return pid > 0 && std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace

TEST_F(ManagerFixture, OneHostPerGroupAndDpiModeAndTheLastLeaverEndsIt)
{
    TestDevice a, b, c;
    SmartPtr<RemotePluginHostProxyProvider> plain = manager.getRemoteProvider(true, false, "G");
    EXPECT_EQ(manager.getRemoteProvider(true, false, "G").get(), plain.get());
    SmartPtr<RemotePluginHostProxyProvider> aware = manager.getRemoteProvider(true, true, "G");
    EXPECT_NE(aware.get(), plain.get());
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
    auto& remote = static_cast<plugin::RemotePluginHostProxy&>(*first);
    EXPECT_EQ(remote.getExitCode(), 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_EQ(manager.getRemoteProviderCount(), 1u);
    // A later device gets a new provider and a new host.
    TestDevice d;
    SmartPtr<plugin::PluginHostProxy> again = manager.getRemoteProvider(true, false, "G")->getPluginHostProxy(&d);
    EXPECT_NE(again.get(), first.get());
    EXPECT_TRUE(alive(again->getHostProcessId()));
}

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
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    SmartPtr<plugin::PluginAudioContext> context = remote.createAudioContext(id, *created->getIOState());
    bool exact = true;
    std::thread audio([&] {
        context->bindToAudioThread(1);
        context->startProcessing();
        std::uint32_t seed = 99;
        for (int block = 0; block < 1000 && exact; ++block) {
            float expected[2][64];
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < 64; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const float x = static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f;
                    context->getInputChannels()[c][i] = x;
                    expected[c][i] = x * 2.0f;
                }
            }
            exact = context->process(64, true, true) == 0;
            for (int c = 0; c < 2; ++c) {
                exact = exact && std::memcmp(context->getOutputChannels()[c], expected[c], sizeof expected[c]) == 0;
            }
        }
        context->stopProcessing();
        context->unbindFromAudioThread();
    });
    audio.join();
    EXPECT_TRUE(exact);
    context = nullptr;
}

TEST_F(ManagerFixture, ACrashIsAnsweredOnceToldOnceAndANewHostFollows)
{
    TestDevice a, b;
    SmartPtr<RemotePluginHostProxyProvider> provider = manager.getRemoteProvider(true, false, "C");
    SmartPtr<plugin::PluginHostProxy> proxy = provider->getPluginHostProxy(&a);
    provider->getPluginHostProxy(&b);
    SmartPtr<RecordingReplyHandler> reply = recorder();
    const std::int32_t id = create(*proxy, *reply);
    ASSERT_EQ(reply->waitFor(1).size(), 1u);
    auto* created = static_cast<plugin::CreatePluginInstanceReply*>(reply->reply().get());
    SmartPtr<plugin::PluginAudioContext> context =
        static_cast<plugin::RemotePluginHostProxy&>(*proxy).createAudioContext(id, *created->getIOState());
    // A request the host never answers: it is stopped, then killed.
    const std::int32_t pid = proxy->getHostProcessId();
    ::kill(pid, SIGSTOP);
    SmartPtr<RecordingReplyHandler> pending = recorder();
    proxy->ping(pending.get());
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(drainUntil([&] { return a.died == 1 && b.died == 1; }));
    const auto answers = pending->waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].rfind("error:Plugin host died: Could not read async reply: ", 0), 0u) << answers[0];
    drain();
    EXPECT_EQ(a.died, 1);
    EXPECT_EQ(pending->seen().size(), 1u);
    EXPECT_EQ(provider->getProxy(), nullptr);
    EXPECT_EQ(manager.getRemoteProviderCount(), 0u);
    // Binding on the dead proxy returns, and its commands fail.
    context->bindToAudioThread(0);
    EXPECT_EQ(static_cast<plugin::RemotePluginAudioContextProxy&>(*context).getWorker(), -1);
    EXPECT_THROW(context->startProcessing(), IOException);
    context->unbindFromAudioThread();
    context = nullptr;
    SmartPtr<plugin::PluginHostProxy> next = manager.getRemoteProvider(true, false, "C")->getPluginHostProxy(&a);
    EXPECT_NE(next.get(), proxy.get());
    EXPECT_TRUE(alive(next->getHostProcessId()));
    proxy = nullptr;
    EXPECT_FALSE(alive(pid));
}
