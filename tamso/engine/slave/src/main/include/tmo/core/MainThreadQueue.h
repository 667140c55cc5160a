#pragma once

// MainThreadQueue: the engine's main thread, run as a loop of queued jobs
// until someone ends it.
//
// Aims: the main thread is where the engine hosts plug-ins in its own
// process; until that host runs its loop there, this queue gives the main
// thread the same shape: any thread hands it jobs, which run in order on the
// main thread; any thread ends the loop, and a caller on another thread
// returns only once the loop has ended (the engine configuration's shutdown
// relies on that); two callbacks switch the audio-thread watchdog off and
// on around main-thread work, which may hold what the audio thread waits for.
//
// Life cycle: construct on the main thread -> publish (setCurrent) -> run()
// until quit() -> unpublish -> destroy. Jobs still queued when the loop ends
// are dropped unrun.
//
// Threads: run() on the constructing thread only; post() and quit() on any.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tmo::core {

class MainThreadQueue {
public:
    // The calling thread becomes the queue's main thread.
    MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;
    ~MainThreadQueue();

    // Any thread. The queue the process's main thread runs, or null before
    // start-up publishes it and after shutdown clears it.
    static MainThreadQueue* current() noexcept;
    // Main thread, before the threads that read it run (or after they ended).
    static void setCurrent(MainThreadQueue* queue) noexcept;

    // Main thread, before run(). `suspendWatchdog` runs before each job,
    // `resumeWatchdog` after it; either may be empty.
    void setWatchdogCallbacks(std::function<void()> suspendWatchdog, std::function<void()> resumeWatchdog);

    // Any thread. Queues `job` for the main thread; dropped once the loop is
    // ending. A job that throws is reported on standard error and the loop goes on.
    void post(std::function<void()> job);

    // Main thread. Runs jobs as they come until quit(); returns at once when
    // quit() came first.
    void run();

    // Any thread; idempotent. Ends the loop; off the main thread, waits until
    // run() has returned (run() must be reached: start-up always does).
    void quit();

    // Any thread.
    bool isMainThread() const noexcept { return std::this_thread::get_id() == mMainThread; }
    bool isQuitting() const;

private:
    const std::thread::id mMainThread;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mJobs;
    std::function<void()> mSuspendWatchdog;
    std::function<void()> mResumeWatchdog;
    bool mQuitting = false;
    bool mEnded = false;
};

} // namespace tmo::core
