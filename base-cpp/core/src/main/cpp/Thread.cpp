/*
 * Runs a pthread behind a base class whose subclasses supply run() from a function with data, a
 * std::function or a Runnable. start() creates the thread and opens startGate once the handle is
 * stored; threadEntry waits there, applies name and priority, calls run() and reports what escapes
 * it. state is 1 from the start and 2 after a join, and hasHandle tells whether a handle is left
 * to join or detach. The subclasses here join in their own destructors, because run() uses their
 * members.
 */
#include "base/core/Thread.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

#include "FloatingPointControl.h"

#include <cerrno>
#include <ctime>
#include <cxxabi.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace base::core {

namespace {

// Real-time priority of audio threads: high, but below the kernel's
// interrupt and watchdog threads.
constexpr int audioRealtimePriority = 70;
// The nice value of Highest, the fallback when real-time scheduling is refused.
constexpr int highestNice = -10;

std::atomic<int32_t> realtimeFailures{0};

thread_local uint32_t threadRandomState = static_cast<uint32_t>(std::time(nullptr));

// The OS keeps 15 bytes of a thread name; cut at a character boundary.
std::string systemThreadName(const String& name)
{
    std::string utf8 = name.toStdString();
    if (utf8.size() <= 15) {
        return utf8;
    }
    size_t cut = 15;
    // Byte cut is the first one dropped, so a continuation byte there means a split character.
    // With 14 letters and a two-byte character, cut goes from 15 to 14 and the whole character is
    // dropped.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return utf8.substr(0, cut);
}

// A larger nice value means a smaller share of the processor.
int niceValueFor(Thread::ThreadPriority priority)
{
    switch (priority) {
    case Thread::ThreadPriority::Normal:
        return 0;
    case Thread::ThreadPriority::BelowNormal:
        return 5;
    case Thread::ThreadPriority::Lowest:
        return 10;
    case Thread::ThreadPriority::Idle:
        return 19;
    default:
        return 0;
    }
}

void setCallingThreadNice(int value)
{
    // Per-thread on Linux; lowering it needs rights the process may lack, and
    // then the thread keeps what it has.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), value);
}

} // namespace

Thread::Thread(const String& threadName, ThreadPriority threadPriority) : name(threadName), priority(threadPriority) {}

// Subclass members are already gone here, so a subclass whose run() uses them has to join in its
// own destructor.
Thread::~Thread()
{
    joinUnlessSelf();
}

void Thread::start()
{
    state.store(1, std::memory_order_release);
    pthread_t created;
    int result = pthread_create(&created, nullptr, &Thread::threadEntry, this);
    if (result != 0) {
        BASE_FATAL_STATE("CreateThread() failed");
    }
    threadHandle = created;
    hasHandle = true;
    // The release store pairs with the acquire wait in threadEntry, so the new thread sees
    // threadHandle and hasHandle. It needs them if its body drops the last reference and
    // joinUnlessSelf runs on the thread itself.
    startGate.store(1, std::memory_order_release);
    startGate.notify_one();
}

void* Thread::threadEntry(void* self)
{
    Thread* thread = static_cast<Thread*>(self);
    // Threads inherit their creator's floating-point settings here; every
    // thread of ours starts from the defaults instead.
    setMxcsr(defaultMxcsr);
    thread->threadId.store(static_cast<uint32_t>(gettid()), std::memory_order_release);
    thread->startGate.wait(0, std::memory_order_acquire);
    threadRandomState = static_cast<uint32_t>(std::time(nullptr));
    try {
        thread->setThreadPriority(thread->priority);
        thread->run();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const Exception& exception) {
        System::err()->println(StringBuilder("Exception in thread   ").append(thread->name).toString());
        thread->onUncaughtException(exception);
    } catch (...) {
        System::err()->println(StringBuilder("Exception in thread   ").append(thread->name).toString());
    }
    // The body may have released the last reference to this object: it must
    // not be touched from here on.
    return nullptr;
}

void Thread::onUncaughtException(const Exception&) {}

// Name, scheduling and nice value are set on the calling thread, so this has to run on the thread
// it is meant for, as threadEntry does.
void Thread::setThreadPriority(ThreadPriority newPriority)
{
    pthread_setname_np(pthread_self(), systemThreadName(name).c_str());

    switch (newPriority) {
    case ThreadPriority::Audio: {
        if (realtimeScheduled) {
            return;
        }
        sched_param parameters{};
        parameters.sched_priority = audioRealtimePriority;
        int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        if (result == 0) {
            realtimeScheduled = true;
            return;
        }
        // The counter is shared by all threads, and only the first refusal sees 0, so the warning
        // is printed once per process.
        if (realtimeFailures.fetch_add(1) == 0) {
            // pthread_setschedparam returns its error instead of setting errno, so it is stored
            // there for the message lookup.
            errno = result;
            String reason = System::getLastErrorMessage();
            OutputStream* out = System::out();
            out->println(String("WARNING Couldn't setThreadPriority"));
            out->println(String("Reason:"));
            out->println(reason);
        }
        setCallingThreadNice(highestNice);
        return;
    }
    case ThreadPriority::Normal:
    case ThreadPriority::BelowNormal:
    case ThreadPriority::Lowest:
    case ThreadPriority::Idle: {
        // Nice values have no effect under SCHED_FIFO, so the thread goes back to SCHED_OTHER
        // first; that policy requires priority 0.
        if (realtimeScheduled) {
            sched_param parameters{};
            parameters.sched_priority = 0;
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
            realtimeScheduled = false;
        }
        setCallingThreadNice(niceValueFor(newPriority));
        return;
    }
    default:
        return;
    }
}

int32_t Thread::getRealtimeFailureCount() noexcept
{
    return realtimeFailures.load();
}

// Does nothing for a thread that was not started, or was already joined or detached, so repeated
// calls from destructors and join() are harmless.
void Thread::joinUnlessSelf()
{
    if (state.load(std::memory_order_acquire) != 1 || !hasHandle) {
        return;
    }
    // A thread cannot wait for its own end. This happens when its body releases the last reference
    // to the object.
    if (pthread_equal(pthread_self(), threadHandle)) {
        // Nobody will wait for this thread: let the system reclaim it when it ends.
        pthread_detach(threadHandle);
        hasHandle = false;
        return;
    }
    pthread_join(threadHandle, nullptr);
    hasHandle = false;
    threadId.store(0, std::memory_order_release);
    state.store(2, std::memory_order_release);
}

void Thread::join()
{
    joinUnlessSelf();
}

// Waits for the thread to end before answering, except when called on that thread.
bool Thread::onLastReference()
{
    joinUnlessSelf();
    return true;
}

GenericThread::GenericThread(const String& name, ThreadPriority priority, Function threadFunction, void* data)
    : Thread(name, priority), function(threadFunction), userData(data)
{
}

GenericThread::~GenericThread()
{
    join();
}

void GenericThread::run()
{
    function(userData);
}

LambdaThread::LambdaThread(const String& name, ThreadPriority priority, std::function<void()> threadBody)
    : Thread(name, priority), body(std::move(threadBody))
{
}

LambdaThread::~LambdaThread()
{
    // The body may still be running: wait before its callable goes.
    join();
}

void LambdaThread::run()
{
    body();
}

// Takes ownership of ownedRunnable: run() deletes it after use, or the destructor does if it is
// still there.
RunnableThread::RunnableThread(const String& name, ThreadPriority priority, Runnable* ownedRunnable)
    : Thread(name, priority), runnable(ownedRunnable)
{
}

RunnableThread::RunnableThread(std::function<void()> callable, const String& name, ThreadPriority priority)
    : Thread(name, priority), runnable(new LambdaRunnable(std::move(callable)))
{
}

// The join must come first. After a completed run the pointer is null and the delete does nothing;
// it frees a Runnable that was never run or whose run() threw.
RunnableThread::~RunnableThread()
{
    join();
    delete runnable;
}

void RunnableThread::run()
{
    Runnable* body = runnable;
    if (!body) {
        return;
    }
    body->run();
    delete body;
    runnable = nullptr;
}

// A xorshift step on state private to the thread, so no lock is needed. From 1 the shifts give
// 8193, 8193 and 270369. A nonzero state never becomes 0, while 0 would stay 0.
uint32_t nextThreadRandom() noexcept
{
    uint32_t x = threadRandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    threadRandomState = x;
    return x;
}

} // namespace base::core
