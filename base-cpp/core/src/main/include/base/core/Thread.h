#pragma once

// Thread: every thread of every program is an object of this class (or a
// subclass) and is started by Thread::start.
//
// Aims: a thread carries a name (shown to debuggers, kept whole by the object)
// and a ThreadPriority it applies to itself before its body runs; an exception
// that escapes the body is reported and the process goes on.
// Invariants: state goes 0 created -> 1 started -> 2 joined. The handle and the
// system id are stored before the body runs (a start gate holds the new thread
// back until then). Every thread begins with the default floating-point control
// settings, whatever its creator's were.
// Life cycle: construct (does not run) -> start -> body on the new thread ->
// the last release (or the destructor) joins, unless it happens on the thread
// itself. Owners stop a thread's loop before they let go of it.

#include "base/core/Object.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>

namespace base::core {

class Exception;

class Thread : public Object {
public:
    // What a thread does to its own scheduling when it starts.
    enum class ThreadPriority : uint8_t {
        TimeCritical = 0, // keeps what the system gave it
        Audio = 1,        // real-time FIFO scheduling; on refusal a warning and Highest's nice value
        Highest = 2,      // keeps what the system gave it
        AboveNormal = 3,  // keeps what the system gave it
        Normal = 4,       // ordinary scheduling, nice 0
        BelowNormal = 5,  // ordinary scheduling, nice 5
        Lowest = 6,       // ordinary scheduling, nice 10
        Idle = 7,         // ordinary scheduling, nice 19
    };

    // A constructed thread does not run.
    Thread(const String& name, ThreadPriority priority);
    // Joins a started thread (unless called on the thread itself).
    ~Thread() override;

    // Owner thread, once. Starts the system thread; its body may run before
    // start returns. A thread that cannot be created stops the process
    // ("Fatal state: CreateThread() failed").
    void start();

    // Owner thread. Waits for a started thread's body to end, then marks it
    // joined; nothing when not started, already joined, or called on the thread
    // itself.
    void join();

    // Joins (see join) and answers true, so the object is then deleted.
    bool onLastReference() override;

    // The calling thread (threadEntry calls it on the new thread before run):
    // names the thread for debuggers and applies the priority.
    virtual void setThreadPriority(ThreadPriority newPriority);

    const String& getName() const noexcept { return name; }
    ThreadPriority getPriority() const noexcept { return priority; }
    // The system thread id; 0 before start and after a join.
    uint32_t getThreadId() const noexcept { return threadId.load(std::memory_order_acquire); }
    bool isStarted() const noexcept { return state.load(std::memory_order_acquire) == 1; }
    // True while the thread runs with real-time scheduling.
    bool hasRealtimePriority() const noexcept { return realtimeScheduled; }

    // How many times, in this process, a thread could not get real-time
    // scheduling (the warning is printed on the first).
    static int32_t getRealtimeFailureCount() noexcept;

protected:
    // The thread's body, on the new thread.
    virtual void run() = 0;
    // Receives the exception that ended run; discards it.
    virtual void onUncaughtException(const Exception& exception);

private:
    static void* threadEntry(void* self);
    void joinUnlessSelf();

    std::atomic<uint32_t> threadId{0};
    bool realtimeScheduled = false;
    pthread_t threadHandle{};
    bool hasHandle = false;
    String name;
    ThreadPriority priority;
    std::atomic<uint8_t> state{0};
    // 0 closed, 1 open: the new thread waits here until start has stored the handle.
    std::atomic<uint32_t> startGate{0};
};

// A thread whose body is a plain function taking one untyped pointer.
class GenericThread : public Thread {
public:
    using Function = void (*)(void* userData);
    GenericThread(const String& name, ThreadPriority priority, Function function, void* userData);
    ~GenericThread() override;

protected:
    void run() override;

private:
    Function function;
    void* userData;
};

// A thread whose body is a callable; an empty callable throws std::bad_function_call.
class LambdaThread : public Thread {
public:
    LambdaThread(const String& name, ThreadPriority priority, std::function<void()> body);
    ~LambdaThread() override;

protected:
    void run() override;

private:
    std::function<void()> body;
};

// A unit of work.
class Runnable {
public:
    virtual void run() = 0;
    virtual ~Runnable() = default;
};

class LambdaRunnable : public Runnable {
public:
    explicit LambdaRunnable(std::function<void()> callable) : callable(std::move(callable)) {}
    void run() override { callable(); }

private:
    std::function<void()> callable;
};

// A thread that runs an owned Runnable once and deletes it right after, on the
// thread that ran it (so what it captured dies there).
class RunnableThread : public Thread {
public:
    RunnableThread(const String& name, ThreadPriority priority, Runnable* runnable);
    RunnableThread(std::function<void()> callable, const String& name, ThreadPriority priority);
    ~RunnableThread() override;

protected:
    void run() override;

private:
    Runnable* runnable;
};

// Any thread, real-time code included: the calling thread's next random
// number (32-bit xorshift 13/17/5 over a per-thread state seeded from the
// time when the thread starts). Takes no lock.
uint32_t nextThreadRandom() noexcept;

} // namespace base::core
