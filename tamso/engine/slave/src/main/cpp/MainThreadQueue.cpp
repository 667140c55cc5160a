/*
 * Runs jobs posted from any thread one after another on the thread that calls run. One mutex
 * guards the job list, the watchdog callbacks and the quit and end flags, and one condition
 * variable announces both new jobs and state changes. Once quit is called, new posts are ignored
 * and waiting jobs are dropped, but a running job is finished.
 */
#include "tmo/core/MainThreadQueue.h"

#include <atomic>
#include <exception>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace tmo::core {

namespace {

std::atomic<MainThreadQueue*> currentQueue{nullptr};

void reportFailedJob(const base::core::String& message)
{
    base::core::StringBuilder line;
    line << "Main-thread job failed: " << message;
    base::core::System::err()->println(line);
}

} // namespace

MainThreadQueue::MainThreadQueue() : mMainThread(std::this_thread::get_id()) {}

MainThreadQueue::~MainThreadQueue()
{
    MainThreadQueue* self = this;
    // Clears the global pointer only if it still names this queue; another one set since stays
    // current.
    currentQueue.compare_exchange_strong(self, nullptr);
}

MainThreadQueue* MainThreadQueue::current() noexcept
{
    return currentQueue.load(std::memory_order_acquire);
}

void MainThreadQueue::setCurrent(MainThreadQueue* queue) noexcept
{
    currentQueue.store(queue, std::memory_order_release);
}

void MainThreadQueue::setWatchdogCallbacks(std::function<void()> suspendWatchdog, std::function<void()> resumeWatchdog)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSuspendWatchdog = std::move(suspendWatchdog);
    mResumeWatchdog = std::move(resumeWatchdog);
}

void MainThreadQueue::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mQuitting) {
            return;
        }
        mJobs.push_back(std::move(job));
    }
    mChanged.notify_all();
}

void MainThreadQueue::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mQuitting || !mJobs.empty(); });
        if (mQuitting) {
            break;
        }
        std::function<void()> job = std::move(mJobs.front());
        mJobs.pop_front();
        // Copied under the lock, so callbacks replaced during a job cannot split its suspend and
        // resume into an unmatched pair.
        std::function<void()> suspend = mSuspendWatchdog;
        std::function<void()> resume = mResumeWatchdog;
        // Jobs run unlocked; otherwise one that posts another job would deadlock on the mutex.
        lock.unlock();
        if (suspend) {
            suspend();
        }
        try {
            job();
        } catch (const base::core::Exception& exception) {
            reportFailedJob(exception.getMessage());
        } catch (const std::exception& exception) {
            reportFailedJob(base::core::String(exception.what()));
        }
        if (resume) {
            resume();
        }
        lock.lock();
    }
    mJobs.clear();
    mEnded = true;
    lock.unlock();
    mChanged.notify_all();
}

void MainThreadQueue::quit()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mQuitting = true;
    mChanged.notify_all();
    // On the main thread the wait would block the very loop that has to set mEnded.
    if (!isMainThread()) {
        mChanged.wait(lock, [this] { return mEnded; });
    }
}

bool MainThreadQueue::isQuitting() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mQuitting;
}

} // namespace tmo::core
