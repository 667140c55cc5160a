/*
 * Drives object managers through their events: the order of hooks, listeners, work and freeing,
 * then end-of-event actions, user locks, ticks, posting between threads and shut-down. The earlier
 * tests run their events on the test's own thread; later ones start a real event thread and pass
 * results back through atomics, executeAndWait() or a quit() before reading. The event-order
 * checks let hooks, listeners and actions write to one shared log and compare it whole. A separate
 * deletion log lets a listener show whether a removed node was already freed when it was called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ManagedTree.h"
#include "TestModelFixture.h"
#include "TestSchema.h"
#include "base/core/System.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManagerListener.h"
#include "modrix/core/User.h"

namespace modrix::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::makeDocument;
using test::makeNode;
using test::ManagedTree;
using test::Node;
using Lines = std::vector<std::string>;

// The fixture clears the log before each test, so a label found here was deleted during the
// current test.
bool wasDeleted(const std::string& label)
{
    const auto& log = test::deletionLog();
    return std::find(log.begin(), log.end(), label) != log.end();
}

// Records what it hears in the shared hook log.
class LoggingListener final : public ObjectManagerAdapter {
public:
    explicit LoggingListener(std::string name) : mName(std::move(name)) {}
    void eventBegun(ObjectManager& manager) override
    {
        // The depth is read during the call. The outermost event reports 0 at both ends, so the
        // count rises after the listeners hear of the beginning and is down again before they hear
        // of the end.
        test::hookLog().push_back(mName + " begun " + std::to_string(manager.getEventDepth()));
    }
    void eventEnded(ObjectManager& manager) override
    {
        test::hookLog().push_back(mName + " ended " + std::to_string(manager.getEventDepth()) +
                                  (wasDeleted("gone") ? " (gone freed)" : ""));
    }
    void managerShutDown(ObjectManager& manager) override { ++shutDowns; }

    // Atomic because the shut-down may be announced on the event thread while the test reads the
    // count on its own.
    std::atomic<int> shutDowns{0};

private:
    std::string mName;
};

// A manager whose outermost-event hooks and checks are visible.
class HookedManager final : public DefaultObjectManager {
public:
    void onEventBegin() override { test::hookLog().push_back("begin hook"); }
    void onEventEnd() override { test::hookLog().push_back("end hook"); }
    void checkAllInvariants() override { ++checks; }
    void tick() override { ticks.push_back(base::core::System::currentTimeNanos(false)); }

    int checks = 0;
    // Filled without a lock by the thread that ticks, so tests read it after quit() or from work
    // posted to that thread.
    std::vector<uint64_t> ticks;
};

class ObjectManagerTest : public test::TestModelFixture {
protected:
    void SetUp() override
    {
        TestModelFixture::SetUp();
        // Both logs are shared between tests, and lines left by an earlier one would spoil the
        // comparisons.
        test::hookLog().clear();
        test::deletionLog().clear();
        doc = makeDocument("doc", 1);
    }

    // The action lives on the stack, which works because execute() runs it before returning. An
    // exception thrown by the work passes through to the caller.
    void runEvent(ObjectManager& manager, std::function<void()> work)
    {
        FunctionAction action(std::move(work));
        action.setManager(&manager);
        manager.execute(&action);
    }

    SmartPtr<Node> doc;
};

TEST_F(ObjectManagerTest, EventsRunHooksListenersActionAndReleaseInOrder)
{
    // Not started in this test: the events run on the calling thread. It is declared before the
    // manager attached to it, so it is destroyed after the manager.
    EventDrivenThread thread(String("events"), true, base::core::Thread::ThreadPriority::Normal);
    SmartPtr<HookedManager> manager(new HookedManager());
    manager->attachToEventThread(doc.get(), &thread);
    manager->addListener(new LoggingListener("first"));
    manager->addListener(new LoggingListener("second"));
    runEvent(*manager, [&] { doc->insertIntoChildren(makeNode("gone", 2).get(), 0); });
    // Drops the lines of the event that added the node, so the log holds only the event under
    // test.
    test::hookLog().clear();

    // The hooks run for the outermost event alone, while the listeners hear of the nested one too.
    // The nested "ended 1" lines lack the freed mark and the "ended 0" lines carry it, so the node
    // still exists when listeners hear of the nested end and is gone before they hear of the outer
    // one.
    runEvent(*manager, [&] {
        test::hookLog().push_back("action");
        runEvent(*manager, [&] {
            test::hookLog().push_back("nested action");
            doc->removeFromChildren(static_cast<Node*>(manager->getObjectById(2)), 0, true);
        });
        test::hookLog().push_back("after nested");
    });
    Lines expected{
        "begin hook",       "first begun 0", "second begun 0", "action",          "first begun 1",
        "second begun 1",   "nested action", "detached gone from doc (release)",
        "first ended 1",    "second ended 1",  "after nested",
        "first ended 0 (gone freed)",        "second ended 0 (gone freed)",       "end hook",
    };
    // The object released in the nested event is freed when that event ends.
    EXPECT_EQ(test::hookLog(), expected);
    EXPECT_EQ(manager->getEventDepth(), 0);
}

// A runnable that waits for something of its own (the engine's real-time
// bounce) runs its manager's work as it comes; the first other work is held
// back with everything after it, and the loop's next pass runs them in their
// order. A failing accepted action is reported and the next one runs.
TEST_F(ObjectManagerTest, AWaitRunsAcceptedWorkInOrderAndHoldsTheRestBack)
{
    EventDrivenThread thread(String("events"), true, base::core::Thread::ThreadPriority::Normal);
    SmartPtr<HookedManager> manager(new HookedManager());
    manager->attachToEventThread(doc.get(), &thread);
    SmartPtr<Node> otherDoc = makeDocument("other", 50);
    SmartPtr<HookedManager> other(new HookedManager());
    other->attachToEventThread(otherDoc.get(), &thread);
    Lines ran;
    // Accepts this manager's work except its shut-down, which must not run inside a wait.
    const auto mine = [&](ObjectManagerAction& action) {
        return action.getManager() == manager.get() && !action.endsItsManager();
    };
    const auto accept = [&](base::core::Runnable& runnable) {
        // The queue also carries runnables that are not manager actions; for those the cast gives
        // null and they are refused.
        auto* action = dynamic_cast<ObjectManagerAction*>(&runnable);
        return action != nullptr && mine(*action);
    };
    manager->postLambda([&] { ran.push_back("first"); });
    manager->postLambda([] { throw std::runtime_error("failing edit"); });
    manager->postLambda([&] { ran.push_back("after the failure"); });
    // The result tells whether the wait got through the queue: true here, where all three were
    // accepted, and false below, where another manager's work comes first.
    EXPECT_TRUE(thread.runAcceptedEvents(accept, 0));
    EXPECT_EQ(ran, (Lines{"first", "after the failure"}));

    other->postLambda([&] { ran.push_back("other manager"); });
    manager->postLambda([&] { ran.push_back("mine, behind it"); });
    thread.post(new base::core::LambdaRunnable([&] { ran.push_back("plain runnable"); }));
    EXPECT_FALSE(thread.runAcceptedEvents(accept, 0));
    // Asked a second time because the held-back work must stay in front: "mine, behind it" would
    // be accepted by itself but may not overtake it.
    EXPECT_FALSE(thread.runAcceptedEvents(accept, 0));
    EXPECT_EQ(ran.size(), 2u);
    thread.processEvents();
    EXPECT_EQ(ran, (Lines{"first", "after the failure", "other manager", "mine, behind it", "plain runnable"}));

    // A shut-down waits as well.
    ShutdownAction shutdown(manager.get());
    // The action belongs to this very manager, so endsItsManager() alone keeps it out.
    EXPECT_TRUE(shutdown.endsItsManager());
    EXPECT_FALSE(mine(shutdown));
}

// A failing change still ends its event, so the tree keeps working.
TEST_F(ObjectManagerTest, ActionThatThrowsStillEndsItsEvent)
{
    EventDrivenThread thread(String("events"), true, base::core::Thread::ThreadPriority::Normal);
    SmartPtr<HookedManager> manager(new HookedManager());
    manager->attachToEventThread(doc.get(), &thread);
    manager->addListener(new LoggingListener("l"));
    runEvent(*manager, [&] { doc->insertIntoChildren(makeNode("gone", 2).get(), 0); });
    test::hookLog().clear();

    EXPECT_THROW(runEvent(*manager,
                          [&] {
                              // The order matters: the removal and the end-of-event action are
                              // both pending when the exception leaves the work.
                              doc->removeFromChildren(static_cast<Node*>(manager->getObjectById(2)), 0, true);
                              manager->runAtEndOfEvent([] { test::hookLog().push_back("end action"); });
                              throw std::runtime_error("failed change");
                          }),
                 std::runtime_error);
    // The end action is missing because the failed event does not run it. "l ended 0" has no freed
    // mark, so the node is freed only after the listeners were told, but before the exception
    // reaches the test.
    EXPECT_EQ(test::hookLog(),
              (Lines{"begin hook", "l begun 0", "detached gone from doc (release)", "l ended 0", "end hook"}));
    EXPECT_TRUE(wasDeleted("gone"));
    EXPECT_EQ(manager->getEventDepth(), 0);

    // The pending end-of-event action runs at the next event, before its work.
    test::hookLog().clear();
    // The freed mark in this event's log stems from the node freed before: only the hook log was
    // cleared.
    runEvent(*manager, [] { test::hookLog().push_back("next action"); });
    EXPECT_EQ(test::hookLog(),
              (Lines{"begin hook", "l begun 0", "end action", "next action", "l ended 0 (gone freed)", "end hook"}));
}

TEST_F(ObjectManagerTest, EndOfEventActionsRunOnceBeforeExecuteReturns)
{
    ManagedTree tree(doc.get());
    tree.inEvent([&] {
        // Actions run in the order they were added, after the work. While "first" runs, "second"
        // is already waiting, so the action that "first" adds goes behind it and still runs in the
        // same event.
        tree.manager->runAtEndOfEvent([&] {
            test::hookLog().push_back("first");
            tree.manager->runAtEndOfEvent([] { test::hookLog().push_back("added by first"); });
        });
        tree.manager->runAtEndOfEvent([] { test::hookLog().push_back("second"); });
        test::hookLog().push_back("work");
    });
    EXPECT_EQ(test::hookLog(), (Lines{"work", "first", "second", "added by first"}));

    test::hookLog().clear();
    // Once shut-down is requested, an end-of-event action handed in afterwards must not run.
    tree.manager->requestShutdown();
    tree.inEvent([&] { tree.manager->runAtEndOfEvent([] { test::hookLog().push_back("too late"); }); });
    EXPECT_TRUE(test::hookLog().empty());
}

TEST_F(ObjectManagerTest, UsersGetUniqueNamesAndExclusiveLocks)
{
    ManagedTree tree(doc.get());
    ObjectManager& manager = *tree.manager;
    // The first user keeps the plain name and later ones get a number starting at 2. Ids start at
    // 0, so the third user has id 2.
    User* first = manager.addUser(String("user"));
    User* second = manager.addUser(String("user"));
    User* third = manager.addUser(String("user"));
    EXPECT_EQ(first->getName().toStdString(), "user");
    EXPECT_EQ(second->getName().toStdString(), "user2");
    EXPECT_EQ(third->getName().toStdString(), "user3");
    EXPECT_EQ(third->getUserId(), 2);
    EXPECT_EQ(first->getRoot(), doc.get());

    Lock* lock = first->acquireLock(doc.get());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(second->acquireLock(doc.get()), nullptr);
    // Locking again as the same user gives back the same lock with a higher count, so it takes two
    // releases before another user can have it. The pointer is not used after the last release.
    EXPECT_EQ(first->acquireLock(doc.get()), lock);
    EXPECT_EQ(lock->getCount(), 2);
    lock->release();
    EXPECT_TRUE(first->hasLock(doc.get()));
    lock->release();
    EXPECT_FALSE(first->hasLock(doc.get()));
    EXPECT_NE(second->acquireLock(doc.get()), nullptr);
    // This user still holds the lock on the document when it is removed.
    manager.removeUser(second);
    EXPECT_EQ(manager.getUsers().size(), 2u);
}

TEST_F(ObjectManagerTest, InvariantsAreCheckedAtMostOncePerInterval)
{
    EventDrivenThread thread(String("events"), true, base::core::Thread::ThreadPriority::Normal);
    SmartPtr<HookedManager> manager(new HookedManager());
    manager->attachToEventThread(doc.get(), &thread);
    // Both calls return true although only the first runs the check, so the result does not tell
    // whether a check took place.
    EXPECT_TRUE(manager->checkInvariantsIfDue());
    EXPECT_TRUE(manager->checkInvariantsIfDue());
    EXPECT_EQ(manager->checks, 1); // two calls well within 200 ms
}

// The rest run a real event thread.
class EventThreadTest : public ObjectManagerTest {
protected:
    void SetUp() override
    {
        ObjectManagerTest::SetUp();
        // Only constructed here; each test starts it, after setting a tick period where it needs
        // one.
        thread = std::make_unique<EventDrivenThread>(String("Object Manager"), false,
                                                     base::core::Thread::ThreadPriority::Normal);
        manager = new HookedManager();
        manager->attachToEventThread(doc.get(), thread.get());
        manager->enableOwnerThreadCheck();
    }
    void TearDown() override
    {
        // The thread stops before the manager goes, so no event or tick can meet a manager being
        // released, and the manager goes before the thread it is attached to. Some tests have
        // called quit() already, so a second call has to be harmless.
        thread->quit();
        manager = nullptr;
        thread.reset();
    }

    std::unique_ptr<EventDrivenThread> thread;
    SmartPtr<HookedManager> manager;
};

// Ticks keep their period while work arrives three times as often: counted
// over a window with wide bounds, and never closer than the period allows.
TEST_F(EventThreadTest, TicksKeepTheirPeriodUnderSteadyWork)
{
    thread->setTickPeriod(0.015);
    thread->start();
    std::atomic<int> ran{0};
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        manager->postLambda([&ran] { ++ran; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread must have stopped before its tick list is read.
    thread->quit();

    const std::vector<uint64_t>& ticks = manager->ticks;
    EXPECT_GE(ticks.size(), 10u); // about 40 expected; loose for loaded machines
    // 600 / 13 is 46 in whole numbers, plus 2 for the edges of the window, so at most 48. The 13
    // ms used here and below leave 2 ms of slack under the 15 ms period.
    EXPECT_LE(ticks.size(), 600u / 13 + 2);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 13'000'000u) << "tick " << i;
    }
    EXPECT_GT(ran.load(), 0);
}

// A shared thread stops ticking a manager once it is shut down, before the
// manager's own class goes: a tick of a half-destroyed manager ran its base's
// hook or freed members before.
TEST_F(EventThreadTest, AManagerThatIsShutDownIsNoLongerTicked)
{
    SmartPtr<Node> otherDoc = makeDocument("other", 50);
    SmartPtr<HookedManager> other(new HookedManager());
    other->attachToEventThread(otherDoc.get(), thread.get());
    thread->setTickPeriod(0.002);
    thread->start();
    std::atomic<std::size_t> ticked{0};
    // Waits until the manager has ticked at least once; otherwise a count that stays at 0 would
    // prove nothing. The list is read in work posted through the other manager, which runs on the
    // same thread.
    while (ticked.load() == 0) {
        other->postLambda([&] { ticked = manager->ticks.size(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager->shutdown();
    std::atomic<bool> counted{false};
    // Takes the count after the shut-down, on the event thread, and raises the flag last so that
    // the test sees a finished count.
    other->postLambda([&] {
        ticked = manager->ticks.size();
        counted = true;
    });
    while (!counted.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // At a period of 2 ms this leaves room for about 30 more ticks, so a manager still being
    // ticked would show up in the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    thread->quit();
    EXPECT_EQ(manager->ticks.size(), ticked.load());
    // Shows that the thread itself went on ticking, so the first manager's silence is due to its
    // shut-down.
    EXPECT_GE(other->ticks.size(), 3u);
}

TEST_F(EventThreadTest, PostingFromManyThreadsLosesNothing)
{
    thread->start();
    int counted = 0; // touched only on the event thread
    constexpr int THREADS = 4;
    constexpr int POSTS = 5000;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < POSTS; ++i) {
                manager->postLambda([&counted] { ++counted; });
            }
        });
    }
    // All posts are queued before the last action is handed over, so that action runs behind them
    // and sees 4 * 5000 = 20000.
    for (std::thread& poster : posters) {
        poster.join();
    }
    int seen = -1;
    FunctionAction last([&] { seen = counted; });
    manager->executeAndWait(&last);
    EXPECT_EQ(seen, THREADS * POSTS);
}

TEST_F(EventThreadTest, FailingWorkNeitherWedgesTheThreadNorItsWaiter)
{
    thread->start();
    manager->addListener(new LoggingListener("l"));
    // Nobody waits for this action, so its exception has no caller to go to and must not end the
    // thread.
    manager->postLambda([] { throw std::runtime_error("posted failure"); });

    FunctionAction failing([] { throw std::runtime_error("awaited failure"); });
    // Here the exception crosses from the event thread to the waiting caller.
    EXPECT_THROW(manager->executeAndWait(&failing), std::runtime_error);

    // An event left open by either failure would make the depth read higher than 2.
    int depth = -1;
    FunctionAction probe([&] { depth = manager->getEventDepth(); });
    manager->executeAndWait(&probe);
    EXPECT_EQ(depth, 2); // the waiting wrapper's event and the probe's nested one
}

TEST_F(EventThreadTest, ShutdownRunsOnceOnTheOwnerThread)
{
    thread->start();
    auto* listener = new LoggingListener("l");
    manager->addListener(listener);
    // Two threads ask for the shut-down at once, and either may come first. Both calls must
    // return, and the listener must be told a single time.
    std::thread other([&] { manager->shutdown(); });
    manager->shutdown();
    other.join();
    EXPECT_TRUE(manager->isShutDown());
    EXPECT_EQ(listener->shutDowns.load(), 1);
}

TEST_F(ObjectManagerTest, OwnThreadManagerShutsDownFromAnotherThreadAndOnItsOwn)
{
    // This manager is given a root but no thread, and the test uses the one it gets from
    // getEventThread().
    SmartPtr<DefaultObjectManager> manager(new DefaultObjectManager());
    manager->setRoot(doc.get());
    manager->enableOwnerThreadCheck();
    EXPECT_FALSE(manager->isOnOwnerThread());
    manager->getEventThread()->start();
    bool onOwner = false;
    {
        FunctionAction probe([&] { onOwner = manager->isOnOwnerThread(); });
        manager->executeAndWait(&probe);
    }
    EXPECT_TRUE(onOwner);
    manager->shutdown();
    EXPECT_TRUE(manager->isShutDown());
    // Shut-down alone does not break the link from root to manager; it ends when the last
    // reference to the manager goes.
    EXPECT_EQ(ObjectManager::findObjectManager(doc.get()), manager.get());
    manager = nullptr;
    EXPECT_EQ(ObjectManager::findObjectManager(doc.get()), nullptr);

    SmartPtr<Node> other = makeDocument("other", 5);
    SmartPtr<DefaultObjectManager> second(new DefaultObjectManager());
    second->setRoot(other.get());
    second->getEventThread()->start();
    bool doneAtOnce = false;
    {
        // On the owner thread the shut-down cannot wait for a later event, as that thread is busy
        // with this one, so it has to be complete when shutdown() returns.
        FunctionAction inside([&] {
            second->shutdown();
            doneAtOnce = second->isShutDown();
        });
        second->executeAndWait(&inside);
    }
    EXPECT_TRUE(doneAtOnce);
    second->waitForShutdown();
}

} // namespace
} // namespace modrix::core
