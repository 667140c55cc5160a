#pragma once

// EventDrivenThread: a thread that runs queued work and ticks the object
// managers registered with it.
//
// Aims: any thread may hand it work (a lock-free queue of 65,536 runnables
// and a wake-up semaphore); it runs everything queued before it waits; about
// once per tick period, measured on the monotonic clock from the previous
// tick, it calls `tick` on every registered manager, in registration order.
// Steady work does not hold ticks off: the first pass that begins once the
// period has run out ticks after its drain. A period of 0 means no ticks.
//
// An exception that escapes a runnable is reported ("EventDrivenThread
// crashed: " and the message on the error stream) and the loop goes on, so a
// failing change never stops the thread that owns the document.
//
// Life cycle: construct (the thread is made but not started), set the tick
// period, register managers, `start`; `quit` from any thread ends the loop
// (and joins the thread from outside); destroy after quitting.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/ConcurrentQueue.h"
#include "base/core/Mutex.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"

namespace base::core {
class Exception;
}

namespace modrix::core {

class DefaultObjectManager;

class EventDrivenThread {
public:
    static constexpr uint32_t QUEUE_CAPACITY = 65536;

    // Any thread. `runOnCaller`: no thread of its own; `start` runs the loop
    // on the caller.
    EventDrivenThread(const base::core::String& name, bool runOnCaller, base::core::Thread::ThreadPriority priority);
    EventDrivenThread(const EventDrivenThread&) = delete;
    EventDrivenThread& operator=(const EventDrivenThread&) = delete;
    // Joins the thread (the loop must have been told to quit); runnables still
    // queued are deleted unrun.
    virtual ~EventDrivenThread();

    // Prints "EventDrivenThread crashed: " and the message as one line on the
    // error stream.
    virtual void reportCrash(const base::core::Exception& exception);
    // Loop thread. `tick` on every registered manager, under the list's lock.
    virtual void tickAll();

    // Before `start`. Seconds between ticks; 0 for none.
    void setTickPeriod(double seconds) noexcept { mTickPeriod.store(seconds, std::memory_order_release); }
    double getTickPeriod() const noexcept { return mTickPeriod.load(std::memory_order_acquire); }
    // Starts the thread; without one, runs the loop on the caller until quit.
    void start();
    // Any thread. On the loop thread: sets quit and returns. Elsewhere: queues
    // a quit (once) and, when the loop has a thread of its own, joins it.
    void quit();
    // Any thread. Queues `runnable` (owned from now on; waits while the queue
    // is full) and wakes the loop.
    void post(base::core::Runnable* runnable);
    // Loop thread. One pass: run what runAcceptedEvents held back, drain the
    // queue (each runnable deleted after its run, also when it throws, the
    // exception then passing out), then wait for work or the next tick,
    // ticking when it is due.
    void processEvents();
    // Loop thread, from inside a runnable that waits for something of its
    // own (the engine's real-time bounce): runs the queued runnables that
    // `mayRun` accepts, in order, then waits up to `millis` for more (no
    // ticks). The first one refused is held back unrun, and nothing queued
    // after it runs here, so the queue keeps its order: the loop's next pass
    // runs it first. A failing runnable is reported as the loop reports it.
    // Answers false once one is held back or the loop is quitting: the
    // caller then waits without this thread's work.
    bool runAcceptedEvents(const std::function<bool(base::core::Runnable&)>& mayRun, int64_t millis);

    // Any thread. Registration of managers, in order.
    void addManager(DefaultObjectManager* manager);
    void removeManager(DefaultObjectManager* manager);

    // Any thread. True on the thread that runs the loop.
    bool isLoopThread() const noexcept;
    bool isQuitting() const noexcept { return mQuit.load(std::memory_order_acquire); }
    const base::core::String& getName() const noexcept { return mName; }

private:
    friend class QuitRunnable;

    static void threadBody(void* self);
    void runLoop();
    static int64_t monotonicMillis() noexcept;
    // Waits up to `millis`; true when woken by a release.
    bool waitForWork(int64_t millis);
    // Inside a catch handler: reports the failure being handled.
    void reportCurrentFailure();

    base::core::String mName;
    base::core::Semaphore mWakeUp{0};
    base::core::Mutex mMutex;
    base::core::ConcurrentQueue mQueue;
    int64_t mLastTick = 0;
    std::atomic<double> mTickPeriod{0.0};
    std::atomic<bool> mQuit{false};
    std::vector<DefaultObjectManager*> mManagers;
    // Loop thread only: what runAcceptedEvents refused.
    std::unique_ptr<base::core::Runnable> mHeldBack;
    base::core::SmartPtr<base::core::Thread> mThread;
    std::atomic<std::thread::id> mLoopThreadId{};
};

// Ends the loop of its thread when it runs there.
class QuitRunnable final : public base::core::Runnable {
public:
    explicit QuitRunnable(EventDrivenThread* thread) : mThread(thread) {}
    void run() override { mThread->mQuit.store(true, std::memory_order_release); }

private:
    EventDrivenThread* mThread;
};

} // namespace modrix::core
