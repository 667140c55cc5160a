// The instance base in process: restart cycle, no-op restart guard,
// gestures, early notifications and the hand-over from other threads.

#include <gtest/gtest.h>

#include <thread>

#include "HostCoreTestSupport.h"

using namespace plugin;
using namespace plugintest;

namespace {

// The tests count this text among the recorded lines, so it has to match the instance base's
// message word for word.
constexpr const char* IO_LOOP = "Plug-in reported that IO bus or latency changed 10 times in 5 seconds";

// Plays both sides in process: the test calls the instance as the plug-in would, and runs requests
// on the host as the engine would. What the host sends ends up as text in the handler's lines,
// "reply:..." or "batch:...".
struct InstanceTest : ::testing::Test {
    HostFixture f;
    fake::FakePluginInstance* instance = nullptr;

    void SetUp() override
    {
        instance = f.create(1);
        ASSERT_NE(instance, nullptr);
        // Creating the instance has already recorded its reply. Without this, the tests that
        // compare the whole list would find that line first.
        f.handler->lines.clear();
    }

    // One no-op restart: the plug-in reports a latency change that is none,
    // the host asks for a restart, the engine answers ReadyToRestart.
    void noOpRestart()
    {
        {
            // What is notified inside an event scope is gathered into one batch line, recorded
            // when the scope closes. It therefore closes before the engine's answer is run below.
            PluginHost::EventScope event(*f.host);
            instance->reportLatencyChanged();
            instance->processStateChanges();
        }
        base::core::SmartPtr<ReadyToRestartProcessingRequest> ready(
            new ReadyToRestartProcessingRequest(f.handler.get(), 1));
        // The answer ends the outstanding restart. Without it the next report would not ask again,
        // and the ten restarts the tests need could not be counted.
        f.run(*ready);
    }
};

TEST_F(InstanceTest, LatencyReportRestartsWithTheNewLatency)
{
    {
        PluginHost::EventScope event(*f.host);
        instance->setLatency(64);
        instance->reportLatencyChanged();
        instance->processStateChanges();
        instance->processStateChanges(); // no second request while one is outstanding
    }
    // Two passes over the state gave one request: the second finds the first still unanswered.
    ASSERT_EQ(f.handler->lines, std::vector<std::string>{"batch:RequestRestartProcessingNotification\n"});
    base::core::SmartPtr<ReadyToRestartProcessingRequest> ready(new ReadyToRestartProcessingRequest(f.handler.get(), 1));
    f.run(*ready);
    ASSERT_EQ(f.handler->lines.back(), "reply:ReadyToRestartProcessing");
    auto* reply = static_cast<ReadyToRestartProcessingReply*>(f.handler->lastReply.get());
    // The new latency travels in the IO state. The other state stays null, because nothing but the
    // latency has changed.
    EXPECT_EQ(reply->getIOState()->getLatency(), 64);
    EXPECT_EQ(reply->getState(), nullptr);
    EXPECT_FALSE(instance->hasPendingChanges());
    EXPECT_EQ(instance->getReactivations(), 1);
}

TEST_F(InstanceTest, TenNoOpRestartsWithinFiveSecondsAreReportedOnceThenIgnored)
{
    for (int i = 0; i < 10; ++i) {
        noOpRestart();
        // 4999 / 9 is 555 in whole numbers, so the tenth restart begins 9 * 555 = 4,995 ms after
        // the first, just inside the five seconds.
        f.now += 4999 / 9;
    }
    EXPECT_EQ(f.handler->count(IO_LOOP), 1u);
    EXPECT_TRUE(instance->isIOLoopMarked());
    instance->reportLatencyChanged();
    instance->markIOBusesChanged(); // the formats check the mark themselves
    // Once the loop is marked, the base ignores latency reports; the pending change seen here
    // comes from the bus mark, which the base still accepts.
    EXPECT_TRUE(instance->hasPendingChanges());
    const std::size_t before = f.handler->lines.size();
    for (int i = 0; i < 10; ++i) {
        noOpRestart();
    }
    EXPECT_EQ(f.handler->count(IO_LOOP), 1u);
    // Ignored reports do not block the engine: its requests are still answered, so the list grows
    // while the loop message stays at one.
    EXPECT_GT(f.handler->lines.size(), before);
}

TEST_F(InstanceTest, NoOpRestartsSpreadOverMoreThanFiveSecondsStartCountingAgain)
{
    for (int i = 0; i < 10; ++i) {
        noOpRestart();
        f.now += 600; // the tenth comes 5,400 ms after the first
    }
    EXPECT_EQ(f.handler->count(IO_LOOP), 0u);
    // The count starts over instead of sliding along. At 6,000 ms the last five seconds already
    // hold eight restarts (1,200 to 5,400 ms), so a sliding window would report at the second of
    // these. Nine stay silent and the tenth reports, which also shows that the late restart did
    // not count towards the new run.
    for (int i = 0; i < 9; ++i) {
        noOpRestart();
    }
    EXPECT_EQ(f.handler->count(IO_LOOP), 0u);
    noOpRestart();
    EXPECT_EQ(f.handler->count(IO_LOOP), 1u);
}

TEST_F(InstanceTest, ARestartThatChangesLatencyResetsTheCounter)
{
    for (int i = 0; i < 9; ++i) {
        noOpRestart();
    }
    // Nine no-op restarts came before and one follows the real change. Without the reset that last
    // one would be the tenth and bring the report.
    instance->setLatency(32);
    noOpRestart(); // a real change
    noOpRestart();
    EXPECT_EQ(f.handler->count(IO_LOOP), 0u);
}

TEST_F(InstanceTest, NestedBeginIsReportedOnceAndEndWithoutBeginOnce)
{
    {
        PluginHost::EventScope event(*f.host);
        // A gesture is open or closed; begins are not counted. The first begin is sent, the second
        // reported and the third silent. The first end then closes the gesture despite three
        // begins, the second is reported as having no begin, and the third is silent. Counting the
        // depth would have balanced all six calls.
        instance->pluginBeginEditParameter(0, 100);
        instance->pluginBeginEditParameter(0, 100);
        instance->pluginBeginEditParameter(0, 100);
        instance->pluginEndEditParameter(0, 100);
        instance->pluginEndEditParameter(0, 100);
        instance->pluginEndEditParameter(0, 100);
        instance->pluginBeginEditParameter(7, 107); // no such parameter
    }
    ASSERT_EQ(f.handler->lines.size(), 1u);
    EXPECT_EQ(f.handler->lines[0], "batch:BeginParameterEditNotification(0)\n"
                                   "PluginMisbehaving(Sent nested begin parameter edits)\n"
                                   "EndParameterEdit(0)\n"
                                   "PluginMisbehaving(Sent end parameter edit without a begin)\n");
}

TEST_F(InstanceTest, ValueChangesOutsideAGestureWaitWhileTheListIsMarkedChanged)
{
    {
        PluginHost::EventScope event(*f.host);
        instance->pluginChangedNormalizedValue(1, 101, 0.25); // sent
        instance->markParameterListChanged();
        // The list is about to be replaced, so a loose value may no longer fit its parameter.
        instance->pluginChangedNormalizedValue(1, 101, 0.5); // dropped: outside a gesture
        instance->processStateChanges();                      // as the idle tick does
    }
    // The list change removes the queued value and asks for one restart.
    ASSERT_EQ(f.handler->lines, std::vector<std::string>{"batch:RequestRestartProcessingNotification\n"});
    f.handler->lines.clear();
    {
        PluginHost::EventScope event(*f.host);
        instance->pluginBeginEditParameter(1, 101);
        instance->pluginChangedNormalizedValue(1, 101, 0.75);
    }
    // The restart has not been answered yet, but a value inside a gesture still goes out, behind
    // its begin.
    EXPECT_EQ(f.handler->lines,
              std::vector<std::string>{"batch:BeginParameterEditNotification(1)\nUpdateParameterNotification(1, 0.75)\n"});
}

TEST_F(InstanceTest, BusNamesAloneAndValuesChangedAreSentWithoutRestart)
{
    {
        PluginHost::EventScope event(*f.host);
        instance->markBusNamesChanged(); // names equal: nothing to send
        instance->markParameterValuesChanged();
        instance->processStateChanges();
    }
    EXPECT_EQ(f.handler->lines, std::vector<std::string>{"batch:UpdateAllParameterNotification\n"});
    EXPECT_FALSE(instance->isRestartRequested());
}

TEST_F(InstanceTest, CallsFromOtherThreadsReachTheEngineFromTheMainThread)
{
    std::thread plugin([&] {
        instance->pluginBeginEditParameter(2, 102);
        instance->pluginChangedNormalizedValue(2, 102, 1.0);
        instance->modified();
        bool mark = false;
        instance->reportMisbehaviour(mark, "from elsewhere");
    });
    // The thread is joined before the lines are read, so the empty list below means that nothing
    // is sent from a foreign thread, not that it was too early to see it.
    plugin.join();
    EXPECT_TRUE(f.handler->lines.empty());
    // Both steps are the main thread's: the first runs the actions other threads have queued, the
    // tick delivers what waits for it.
    f.host->runPendingActions();
    f.host->runIdleTick();
    // No event scope is open, so the four arrive as separate lines. Their order is left open,
    // which is why they are joined and searched.
    EXPECT_EQ(f.handler->lines.size(), 4u);
    std::string all;
    for (const auto& line : f.handler->lines) {
        all += line;
    }
    EXPECT_NE(all.find("BeginParameterEditNotification(2)"), std::string::npos);
    EXPECT_NE(all.find("UpdateParameterNotification(2, 1.0)"), std::string::npos);
    EXPECT_NE(all.find("PluginModifiedNotification"), std::string::npos);
    EXPECT_NE(all.find("PluginMisbehaving(from elsewhere)"), std::string::npos);
}

TEST_F(InstanceTest, VendorQuirksFromTheVendorName)
{
    struct Case {
        const char* vendor;
        bool latencyIgnored;
        bool gesturesFromOtherThreadsDropped;
    } cases[] = {{"U-HE", true, false}, {"d16 group audio software", true, false}, {"acqua", false, true},
                 {"Quonta Test", false, false}};
    for (const Case& c : cases) {
        fake::FakePluginInstance* other = f.create(10, "gain");
        other->setVendor(c.vendor);
        // The vendor is set after create(), so the creation is completed here for the quirks to
        // follow the new name.
        other->completeCreation();
        other->reportLatencyChanged();
        EXPECT_EQ(other->hasPendingChanges(), !c.latencyIgnored) << c.vendor;
        std::thread plugin([&] { other->pluginBeginEditParameter(0, 100); });
        plugin.join();
        // The gesture from the other thread shows up as one queued action, or as none when the
        // vendor's quirk drops it.
        EXPECT_EQ(f.host->runPendingActions(), c.gesturesFromOtherThreadsDropped ? 0 : 1) << c.vendor;
        // The next case uses id 10 again, so this instance has to go first.
        base::core::SmartPtr<DestroyPluginInstanceRequest> destroy(new DestroyPluginInstanceRequest(f.handler.get(), 10));
        f.run(*destroy);
    }
}

TEST(InstanceCreation, NotificationsBeforeTheReplyAreDroppedEarlyMisbehaviourFollowsIt)
{
    HostFixture f;
    ASSERT_NE(f.create(1, "early"), nullptr);
    ASSERT_EQ(f.handler->lines.size(), 2u);
    // The order matters to the engine: its proxy drops batches for an instance whose creation
    // reply it has not read yet.
    EXPECT_EQ(f.handler->lines[0], "reply:CreatePluginInstanceReply");
    EXPECT_EQ(f.handler->lines[1], "batch:PluginMisbehaving(early)\n");
}

// The engine may process before the main thread has enabled notifications:
// what the audio thread reports then waits for them instead of being lost.
TEST(InstanceCreation, MisbehaviourFromAnotherThreadBeforeTheReplyFollowsIt)
{
    HostFixture f;
    ASSERT_NE(f.create(1, "early-elsewhere"), nullptr);
    // A report from another thread waits for the main thread, so it takes a tick to get it out
    // after the reply.
    f.host->runIdleTick();
    ASSERT_EQ(f.handler->lines.size(), 2u);
    EXPECT_EQ(f.handler->lines[0], "reply:CreatePluginInstanceReply");
    EXPECT_EQ(f.handler->lines[1], "batch:PluginMisbehaving(early elsewhere)\n");
}

TEST(InstanceCreation, DebugActionsChangeTheParameterList)
{
    HostFixture f;
    fake::FakePluginInstance* instance = f.create(1);
    // An action changes the list through a restart, so the engine's answer is run right after it.
    // Checked before that, the list could still be the old one.
    auto action = [&](const char* name) {
        base::core::SmartPtr<InvokeDebugActionPluginRequest> request(
            new InvokeDebugActionPluginRequest(f.handler.get(), 1, name));
        f.run(*request);
        base::core::SmartPtr<ReadyToRestartProcessingRequest> ready(new ReadyToRestartProcessingRequest(f.handler.get(), 1));
        f.run(*ready);
    };
    // The list starts as 0, 1, 2 and becomes 1, 2. The index stays with the parameter while its
    // position follows the list, so index 1 is now at position 0.
    action("simulate-delete-first-param");
    ASSERT_EQ(instance->getParameterCount(), 2);
    EXPECT_EQ(instance->getParameters()[0]->getIndex(), 1);
    EXPECT_EQ(instance->getParameters()[0]->getPosition(), 0);
    action("reverse-parameters");
    EXPECT_EQ(instance->getParameters()[0]->getIndex(), 1); // reversed, then the first dropped
    // All three reversed are 2, 1, 0; without the first that leaves 1, 0. Index 0 is at position 1
    // and index 2 is gone.
    EXPECT_EQ(instance->getParameterByIndex(0)->getPosition(), 1);
    EXPECT_EQ(instance->getParameterByIndex(2), nullptr);
    action("simulate-re-add-first-param");
    action("simulate-re-add-first-param"); // nothing was dropped any more
    EXPECT_EQ(instance->getParameterCount(), 3);
    // The dropped parameter returns to the front, giving 2, 1, 0. The second call has nothing to
    // add, so the count stays at three.
    EXPECT_EQ(instance->getParameters()[0]->getIndex(), 2);
}

} // namespace

namespace {

TEST(InstanceAudioContext, AContextReplacedDuringAnAudioCallLivesUntilTheCallEnds)
{
    HostFixture f;
    fake::FakePluginInstance* instance = f.create(1);
    instance->beginAudioCall(); // a host audio thread serving a command
    // The test's own reference keeps the old context alive, so its count can still be read after
    // the instance has let go of it.
    base::core::SmartPtr<PluginAudioContext> watch(instance->getAudioContext());
    PluginAudioContext* old = watch.get();
    ASSERT_NE(old, nullptr);
    base::core::SmartPtr<ReadyToRestartProcessingRequest> ready(new ReadyToRestartProcessingRequest(f.handler.get(), 1));
    f.run(*ready);
    EXPECT_NE(instance->getAudioContext(), old);
    EXPECT_EQ(old->getRefCount(), 2); // the test's and the instance's, which keeps it for the call
    // A tick during the call must not free the context, since the audio thread may still be using
    // it.
    f.host->runIdleTick();
    EXPECT_EQ(old->getRefCount(), 2);
    instance->endAudioCall();
    // With the call ended, this tick is the latest point at which the instance gives up its
    // reference.
    f.host->runIdleTick();
    EXPECT_EQ(old->getRefCount(), 1); // only the test's own reference is left
}

} // namespace
