/*
 * Runs posted work and periodic ticks on one loop, either on a thread of its own or on the thread
 * that calls start. Other threads hand work over by pushing to mQueue and releasing mWakeUp; the
 * loop drains the queue before it sleeps or ticks the registered managers. mMutex guards the
 * manager list, while mHeldBack has no lock and belongs to the loop thread. The loop ends once
 * mQuit is set. The destructor joins without setting it, so a running loop must be told to quit
 * first.
 */
#include "modrix/core/EventDrivenThread.h"

#include <algorithm>
#include <exception>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "modrix/core/DefaultObjectManager.h"

namespace modrix::core {

using base::core::String;

EventDrivenThread::EventDrivenThread(const String& name, bool runOnCaller,
                                     base::core::Thread::ThreadPriority priority)
    : mName(name), mQueue(name, QUEUE_CAPACITY)
{
    if (!runOnCaller) {
        mThread = new base::core::GenericThread(name, priority, &EventDrivenThread::threadBody, this);
    }
}

EventDrivenThread::~EventDrivenThread()
{
    // Join before draining, so the loop no longer pops while the runnables it never ran are
    // deleted.
    if (mThread) {
        mThread->join();
        mThread = nullptr;
    }
    base::core::Runnable* left = nullptr;
    while (mQueue.tryPop(left)) {
        delete left;
    }
}

void EventDrivenThread::reportCrash(const base::core::Exception& exception)
{
    base::core::StringBuilder line;
    line << "EventDrivenThread crashed: " << exception.getMessage();
    base::core::System::err()->println(line.toString());
}

void EventDrivenThread::tickAll()
{
    base::core::Mutex& mutex = mMutex;
    mutex.lock();
    try {
        // By index: a tick may shut its manager down, which leaves the list.
        for (std::size_t i = 0; i < mManagers.size(); ++i) {
            mManagers[i]->tick();
        }
    } catch (...) {
        mutex.unlock();
        throw;
    }
    mutex.unlock();
}

void EventDrivenThread::start()
{
    if (mThread) {
        mThread->start();
        return;
    }
    runLoop();
}

void EventDrivenThread::quit()
{
    // The loop thread cannot join itself, so it only sets the flag, which is tested once the
    // current work returns.
    if (isLoopThread()) {
        mQuit.store(true, std::memory_order_release);
        return;
    }
    if (!mQuit.load(std::memory_order_acquire)) {
        post(new QuitRunnable(this));
    } else {
        mWakeUp.release();
    }
    if (mThread) {
        mThread->join();
    }
}

void EventDrivenThread::post(base::core::Runnable* runnable)
{
    // Push first, release second: a loop woken before the push could find the queue empty and go
    // back to sleep. The loop deletes the runnable after running it, so the caller gives up
    // ownership.
    mQueue.push(runnable);
    mWakeUp.release();
}

void EventDrivenThread::processEvents()
{
    // The held-back runnable was popped before anything still queued, so it runs first to keep the
    // order. Moving it out empties mHeldBack, so it is not run again if it throws.
    if (mHeldBack) {
        std::unique_ptr<base::core::Runnable> owned(std::move(mHeldBack));
        owned->run();
    }
    base::core::Runnable* runnable = nullptr;
    while (mQueue.tryPop(runnable)) {
        std::unique_ptr<base::core::Runnable> owned(runnable);
        owned->run();
    }
    // Work that quit the loop (a manager shutting its own thread down) must
    // not leave it waiting for more.
    if (mQuit.load(std::memory_order_acquire)) {
        return;
    }
    double period = getTickPeriod();
    if (period <= 0.0) {
        mWakeUp.acquire();
        return;
    }
    // The period is in seconds, the clock in milliseconds: with a period of 0.5 and 250 ms since
    // the last tick, 0.25 remains and the wait is 250 ms. Work arriving sooner returns without a
    // tick, and mLastTick stays put so the tick keeps its due time.
    double remaining = period - static_cast<double>(monotonicMillis() - mLastTick) / 1000.0;
    if (remaining > 0.0 && waitForWork(static_cast<int64_t>(remaining * 1000.0))) {
        return;
    }
    // Stamped before ticking, so a period runs from start to start and a tick that throws is not
    // retried at once.
    mLastTick = monotonicMillis();
    tickAll();
}

// Runs queued work until mayRun refuses a runnable, which is parked in mHeldBack for
// processEvents. False tells the caller to stop, because of a parked runnable or a quit; true only
// means that the wait is over, whether or not work came.
bool EventDrivenThread::runAcceptedEvents(const std::function<bool(base::core::Runnable&)>& mayRun, int64_t millis)
{
    if (mHeldBack) {
        return false;
    }
    base::core::Runnable* runnable = nullptr;
    while (mQueue.tryPop(runnable)) {
        std::unique_ptr<base::core::Runnable> owned(runnable);
        if (!mayRun(*owned)) {
            mHeldBack = std::move(owned);
            return false;
        }
        try {
            owned->run();
        } catch (...) {
            reportCurrentFailure();
        }
    }
    if (mQuit.load(std::memory_order_acquire)) {
        return false;
    }
    waitForWork(millis);
    return true;
}

void EventDrivenThread::addManager(DefaultObjectManager* manager)
{
    mMutex.lock();
    mManagers.push_back(manager);
    mMutex.unlock();
}

// Waits for a tick round running on another thread to end, since tickAll holds the mutex
// throughout. An unknown manager is ignored.
void EventDrivenThread::removeManager(DefaultObjectManager* manager)
{
    mMutex.lock();
    auto it = std::find(mManagers.begin(), mManagers.end(), manager);
    if (it != mManagers.end()) {
        mManagers.erase(it);
    }
    mMutex.unlock();
}

bool EventDrivenThread::isLoopThread() const noexcept
{
    return mLoopThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void EventDrivenThread::threadBody(void* self)
{
    static_cast<EventDrivenThread*>(self)->runLoop();
}

void EventDrivenThread::runLoop()
{
    mLoopThreadId.store(std::this_thread::get_id(), std::memory_order_release);
    mLastTick = monotonicMillis();
    while (!mQuit.load(std::memory_order_acquire)) {
        // A failing runnable is reported and the loop goes on: the thread owns
        // every document attached to it and must keep serving them.
        try {
            processEvents();
        } catch (...) {
            reportCurrentFailure();
        }
    }
}

void EventDrivenThread::reportCurrentFailure()
{
    try {
        // Rethrows the exception being handled, so this method may only be called from inside a
        // catch block.
        throw;
    } catch (const base::core::Exception& exception) {
        reportCrash(exception);
    } catch (const std::exception& exception) {
        base::core::StringBuilder line;
        line << "EventDrivenThread crashed: " << exception.what();
        base::core::System::err()->println(line.toString());
    }
}

int64_t EventDrivenThread::monotonicMillis() noexcept
{
    return static_cast<int64_t>(base::core::System::currentTimeNanos(false) / 1000000u);
}

bool EventDrivenThread::waitForWork(int64_t millis)
{
    // The semaphore takes a wall-clock deadline but waits on the monotonic
    // clock, so only the length of the wait matters here.
    int64_t deadline = static_cast<int64_t>(base::core::System::currentTimeNanos(true)) + millis * 1000000;
    return mWakeUp.acquireUntil(deadline);
}

} // namespace modrix::core
