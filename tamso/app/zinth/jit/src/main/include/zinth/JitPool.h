#pragma once

// The process's JIT: compiles compiler-cache entries on up to four "JIT-n"
// worker threads and remembers every outcome, keyed by the whole text of the
// entry's LLVM IR, so identical IR is compiled once and a failed IR stays
// failed. Made on first use and never destroyed; all machine code lives in
// its memory mapper's region.
//
// Threads: search on the object manager's thread; takeTask, the compile,
// finishTask and notifyFinished on the workers. Locks: the map mutex, then
// the queue mutex (finishTask and search); the mapper's own mutex is taken
// alone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "zinth/ComponentInterface.h"
#include "zinth/JitCompileContext.h"
#include "zinth/JitMemoryMapper.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace zinth {

class JitPool;

// One compile job. State: 0 queued, 1 compiling, 2 ready, 3 failed; the
// message is written before state 3 and the descriptor completed before
// state 2. Waiters hold `mutex` while testing the finished mark and wait on `finished`.
class JitTask : public base::core::RefCountable {
public:
    enum State : int32_t { Queued = 0, Compiling = 1, Ready = 2, Failed = 3 };

    explicit JitTask(zinth_cache::ZinthCompilerCacheEntry* entry);

    zinth_cache::ZinthCompilerCacheEntry* getEntry() const noexcept { return entry_.get(); }
    ComponentInterface* getInterface() const noexcept { return interface_.get(); }
    int32_t getState() const noexcept { return state_.load(std::memory_order_acquire); }
    void setState(int32_t state) noexcept { state_.store(state, std::memory_order_release); }
    // Valid once the state is 3.
    const std::string& getMessage() const noexcept { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }

    // Any thread. Waits until the compile has ended (state 2 or 3) and the
    // pool has recorded its result, so that a search made after it finds the
    // result rather than the task.
    void waitUntilFinished();
    // The worker, after finishTask: marks the task finished and wakes every waiter.
    void notifyFinished();

    std::mutex mutex;
    std::condition_variable_any finished;

private:
    friend class JitPool;
    base::core::SmartPtr<zinth_cache::ZinthCompilerCacheEntry> entry_;
    base::core::SmartPtr<ComponentInterface> interface_;
    base::core::SmartPtr<JitTask> next_;
    JitTask* previous_ = nullptr;
    std::atomic<int32_t> state_{Queued};
    std::string message_;
    // Guarded by `mutex`; set by notifyFinished. The state alone reaches 2 or 3
    // inside the compile, before the pool has moved the task to its results.
    bool finished_ = false;
};

// One "JIT-n" thread with its two compile contexts (the unoptimising one made first).
class JitWorker {
public:
    JitWorker(JitPool* pool, uint64_t index);
    // Joins the thread, then destroys the contexts.
    ~JitWorker();

    // Starts the thread "JIT-" (index + 1) at normal priority; a second call does nothing.
    void start();

private:
    void run();

    JitPool* pool_;
    JitCompileContext unoptimised_;
    JitCompileContext optimised_;
    base::core::SmartPtr<base::core::LambdaThread> thread_;
    uint64_t index_;
};

class JitPool {
public:
    struct SearchResult {
        // {prototype, null}: compiled before; {null, null}: failed before;
        // {prototype, task}: just compiled; {null, task}: queued, running or just failed.
        base::core::SmartPtr<ComponentInterface> interface;
        base::core::SmartPtr<JitTask> task;
    };

    // Reserves the code region, installs the fatal-error handler and starts
    // min(4, max(1, processors)) workers. Throws std::bad_alloc (no region)
    // or std::runtime_error (no LLVM target or engine).
    JitPool();
    explicit JitPool(int workerCount);
    // Only for tests: sets the stop flag and joins the workers.
    ~JitPool();

    JitPool(const JitPool&) = delete;
    JitPool& operator=(const JitPool&) = delete;

    // Object manager's thread.
    SearchResult search(zinth_cache::ZinthCompilerCacheEntry* entry);

    // Worker threads.
    base::core::SmartPtr<JitTask> takeTask();
    void finishTask(JitTask* task);

    JitMemoryMapper& getMemoryMapper() noexcept { return mapper_; }
    std::size_t getWorkerCount() const noexcept { return workers_.size(); }

private:
    struct TaskList {
        base::core::SmartPtr<JitTask> head;
        JitTask* tail = nullptr;
        void append(JitTask* task);
        void unlink(JitTask* task);
    };

    JitMemoryMapper mapper_;
    std::mutex mapMutex_;
    std::unordered_map<std::string, base::core::SmartPtr<ComponentInterface>> results_;
    std::mutex queueMutex_;
    std::condition_variable_any workSignal_;
    TaskList pending_;
    TaskList running_;
    std::vector<std::unique_ptr<JitWorker>> workers_;
    bool stop_ = false;
};

// The processors this process may run on, read once; the pool's default worker count is
// this limited to 1 ... 4.
int jitWorkerCountForThisMachine();

} // namespace zinth
