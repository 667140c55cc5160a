#include "zinth/JitPool.h"

#include <algorithm>

#include <llvm/Support/ErrorHandling.h>

#include "base/core/Assertions.h"
#include "base/core/ProcessorCount.h"
#include "base/core/String.h"

namespace zinth {

namespace {

std::string irText(zinth_cache::ZinthCompilerCacheEntry* entry)
{
    return entry->getLlvmIr().toStdString();
}

} // namespace

int jitWorkerCountForThisMachine()
{
    static const uint32_t processors = base::core::availableProcessorCount();
    return static_cast<int>(std::min<uint32_t>(processors, 4));
}

JitTask::JitTask(zinth_cache::ZinthCompilerCacheEntry* entry) : entry_(entry), interface_(new ComponentInterface())
{
}

void JitTask::waitUntilFinished()
{
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return finished_; });
}

void JitTask::notifyFinished()
{
    std::lock_guard<std::mutex> lock(mutex);
    finished_ = true;
    finished.notify_all();
}

void JitPool::TaskList::append(JitTask* task)
{
    task->previous_ = tail;
    task->next_ = nullptr;
    if (tail != nullptr) {
        tail->next_ = task;
    } else {
        head = task;
    }
    tail = task;
}

void JitPool::TaskList::unlink(JitTask* task)
{
    base::core::SmartPtr<JitTask> keep(task);
    if (task->previous_ != nullptr) {
        task->previous_->next_ = task->next_;
    } else {
        head = task->next_;
    }
    if (task->next_) {
        task->next_->previous_ = task->previous_;
    } else {
        tail = task->previous_;
    }
    task->next_ = nullptr;
    task->previous_ = nullptr;
}

JitPool::JitPool() : JitPool(jitWorkerCountForThisMachine()) {}

JitPool::JitPool(int workerCount)
{
    llvm::install_fatal_error_handler(&jitFatalErrorHandler, nullptr);
    for (int i = 0; i < workerCount; ++i) {
        workers_.push_back(std::make_unique<JitWorker>(this, static_cast<uint64_t>(i)));
        workers_.back()->start();
    }
}

JitPool::~JitPool()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stop_ = true;
    }
    workSignal_.notify_all();
    workers_.clear();
    while (pending_.head) {
        pending_.unlink(pending_.head.get());
    }
}

JitPool::SearchResult JitPool::search(zinth_cache::ZinthCompilerCacheEntry* entry)
{
    const std::string key = irText(entry);
    // Both locks at once, in finishTask's order: a task that finished between
    // a look in the map and a look in the queues would be in neither, and its
    // IR would be compiled a second time.
    std::lock_guard<std::mutex> mapLock(mapMutex_);
    auto found = results_.find(key);
    if (found != results_.end()) {
        return {found->second, nullptr};
    }
    std::lock_guard<std::mutex> queueLock(queueMutex_);
    for (TaskList* list : {&pending_, &running_}) {
        for (JitTask* task = list->head.get(); task != nullptr; task = task->next_.get()) {
            if (task->getEntry()->getLlvmIr() == entry->getLlvmIr()) {
                base::core::SmartPtr<ComponentInterface> ready;
                if (task->getState() == JitTask::Ready) {
                    ready = task->getInterface();
                }
                return {ready, task};
            }
        }
    }
    base::core::SmartPtr<JitTask> task(new JitTask(entry));
    pending_.append(task.get());
    workSignal_.notify_one();
    return {nullptr, task};
}

base::core::SmartPtr<JitTask> JitPool::takeTask()
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        if (pending_.head) {
            base::core::SmartPtr<JitTask> task = pending_.head;
            pending_.unlink(task.get());
            running_.append(task.get());
            return task;
        }
        if (stop_) {
            return nullptr;
        }
        workSignal_.wait(lock);
    }
}

void JitPool::finishTask(JitTask* task)
{
    const std::string key = irText(task->getEntry());
    std::lock_guard<std::mutex> mapLock(mapMutex_);
    std::lock_guard<std::mutex> queueLock(queueMutex_);
    switch (task->getState()) {
    case JitTask::Ready:
        results_[key] = task->getInterface();
        break;
    case JitTask::Failed:
        results_[key] = nullptr;
        break;
    default:
        base::core::abortWithMessage(base::core::String("Fatal state: Unreachable"),
                                     "tamso/app/zinth/src/main/cpp/JitPool", 123);
    }
    running_.unlink(task);
}

JitWorker::JitWorker(JitPool* pool, uint64_t index)
    : pool_(pool), unoptimised_(false, &pool->getMemoryMapper()), optimised_(true, &pool->getMemoryMapper()),
      index_(index)
{
}

JitWorker::~JitWorker()
{
    if (thread_) {
        thread_->join();
    }
    thread_ = nullptr;
}

void JitWorker::start()
{
    if (thread_) {
        return;
    }
    std::string name = "JIT-" + std::to_string(index_ + 1);
    thread_ = new base::core::LambdaThread(base::core::String(name.c_str()),
                                           base::core::Thread::ThreadPriority::Normal, [this] { run(); });
    thread_->start();
}

void JitWorker::run()
{
    while (base::core::SmartPtr<JitTask> task = pool_->takeTask()) {
        if (task->getEntry()->getHasDebugMetadata()) {
            unoptimised_.compile(*task);
        } else {
            optimised_.compile(*task);
        }
        pool_->finishTask(task.get());
        task->notifyFinished();
    }
}

} // namespace zinth
