#include "base/core/DeadlineThreadPool.h"

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace base::core {

namespace {
constexpr int drainBatch = 32;
}

DeadlineThreadPoolTask::DeadlineThreadPoolTask(uint64_t taskDeadline, DeadlineThreadPoolTask* taskPredecessor)
    : deadline(taskDeadline), predecessor(taskPredecessor)
{
}

DeadlineThreadPoolTask::~DeadlineThreadPoolTask() = default;

bool DeadlineThreadPoolTask::isFinished() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

DeadlineThreadPool::DeadlineThreadPool(const String& poolName, uint32_t workerCount, Thread::ThreadPriority priority,
                                       uint32_t capacity)
    : incoming(poolName, capacity), incomingSemaphore(0), name(poolName)
{
    workers.reserve(workerCount);
    for (uint32_t i = 0; i < workerCount; ++i) {
        StringBuilder workerName;
        workerName << name << " " << static_cast<uint64_t>(i + 1);
        SmartPtr<LambdaThread> worker(
            new LambdaThread(workerName.toString(), Thread::ThreadPriority::Highest, [this] { workerLoop(); }));
        workers.push_back(worker);
        worker->start();
    }
    StringBuilder producerName;
    producerName << name << " Producer";
    producerThread = new LambdaThread(producerName.toString(), priority, [this] { producerLoop(); });
    producerThread->start();
}

DeadlineThreadPool::~DeadlineThreadPool()
{
    stopping.store(true, std::memory_order_release);
    incomingSemaphore.release(1);
    producerThread->join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        taskAvailable.notify_all();
    }
    for (auto& worker : workers) {
        worker->join();
    }
    // What never ran is dropped: the list's and the ring's references go.
    while (DeadlineThreadPoolTask* task = unlinkFirst()) {
        dropUnrun(task);
    }
    DeadlineThreadPoolTask* task;
    while (incoming.tryPop(task)) {
        dropUnrun(task);
    }
    producerThread = nullptr;
    workers.clear();
}

void DeadlineThreadPool::dropUnrun(DeadlineThreadPoolTask* task)
{
    // A task parked on this one left the list without running, so no list
    // or ring drops it: it goes too, and so on down its stream. The parked
    // task holds this one as predecessor while this one holds it as
    // successor; the cycle is cut first.
    SmartPtr<DeadlineThreadPoolTask> current(task);
    task->decrementRefCount(); // the ring's; `current` holds it meanwhile
    while (current) {
        current->queued.store(false, std::memory_order_release);
        SmartPtr<DeadlineThreadPoolTask> parked;
        {
            std::lock_guard<std::mutex> lock(current->mutex);
            parked = std::move(current->successor);
        }
        if (parked) {
            parked->predecessor = nullptr;
            parked->decrementRefCount(); // its ring's; `parked` holds it meanwhile
        }
        current = std::move(parked);
    }
}

void DeadlineThreadPool::addTask(DeadlineThreadPoolTask* task)
{
    task->queued.store(true, std::memory_order_release);
    task->incrementRefCount(); // the ring's, held until the task has run
    while (!incoming.tryPush(task)) {
        if (!fullReported.exchange(true)) {
            StringBuilder line;
            line << "DeadlineThreadPool \"" << name << "\" is full, check producers and increase the capacity! ("
                 << static_cast<uint64_t>(incoming.getCapacity()) << ")";
            System::err()->println(line.toString());
        }
        drain();
    }
    incomingSemaphore.release(1);
}

void DeadlineThreadPool::insertSorted(DeadlineThreadPoolTask*& first, DeadlineThreadPoolTask*& last,
                                      DeadlineThreadPoolTask* task)
{
    // After the last task whose deadline is <= the new one: equal deadlines keep arrival order.
    DeadlineThreadPoolTask* after = last;
    while (after && after->deadline > task->deadline) {
        after = after->previousInList;
    }
    task->previousInList = after;
    if (after) {
        task->nextInList = after->nextInList;
        after->nextInList = task;
    } else {
        task->nextInList = first;
        first = task;
    }
    if (task->nextInList) {
        task->nextInList->previousInList = task;
    } else {
        last = task;
    }
}

size_t DeadlineThreadPool::getWaitingTaskCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (DeadlineThreadPoolTask* task = firstTask; task; task = task->nextInList) {
        ++count;
    }
    return count;
}

DeadlineThreadPoolTask* DeadlineThreadPool::unlinkFirst()
{
    DeadlineThreadPoolTask* task = firstTask;
    if (!task) {
        return nullptr;
    }
    firstTask = task->nextInList;
    if (firstTask) {
        firstTask->previousInList = nullptr;
    } else {
        lastTask = nullptr;
    }
    task->nextInList = nullptr;
    task->previousInList = nullptr;
    return task;
}

bool DeadlineThreadPool::drain()
{
    DeadlineThreadPoolTask* localFirst = nullptr;
    DeadlineThreadPoolTask* localLast = nullptr;
    int popped = 0;
    DeadlineThreadPoolTask* task;
    while (popped < drainBatch && incoming.tryPop(task)) {
        insertSorted(localFirst, localLast, task);
        ++popped;
    }
    if (popped == 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (DeadlineThreadPoolTask* next = localFirst; next;) {
        DeadlineThreadPoolTask* current = next;
        next = current->nextInList;
        insertSorted(firstTask, lastTask, current);
    }
    if (popped == 1) {
        taskAvailable.notify_one();
    } else {
        taskAvailable.notify_all();
    }
    return true;
}

void DeadlineThreadPool::producerLoop()
{
    while (!stopping.load(std::memory_order_acquire)) {
        if (!drain()) {
            incomingSemaphore.acquire();
        }
    }
}

void DeadlineThreadPool::workerLoop()
{
    for (;;) {
        DeadlineThreadPoolTask* task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            taskAvailable.wait(lock, [this] { return firstTask != nullptr || stopping.load(); });
            if (stopping.load()) {
                return;
            }
            task = unlinkFirst();
            task->incrementRefCount();
        }
        runChain(task);
    }
}

void DeadlineThreadPool::runChain(DeadlineThreadPoolTask* task)
{
    while (task) {
        if (DeadlineThreadPoolTask* predecessor = task->predecessor.get()) {
            std::unique_lock<std::mutex> lock(predecessor->mutex);
            if (!predecessor->finished) {
                // Parked: the predecessor's worker puts it back when it finishes.
                predecessor->successor = task;
                lock.unlock();
                task->decrementRefCount();
                return;
            }
        }
        task->predecessor = nullptr;
        task->run();
        SmartPtr<DeadlineThreadPoolTask> successor;
        {
            std::lock_guard<std::mutex> lock(task->mutex);
            task->finished = true;
            successor = std::move(task->successor);
        }
        task->decrementRefCount(); // the worker's
        task->decrementRefCount(); // the ring's
        if (!successor) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            insertSorted(firstTask, lastTask, successor.get());
            task = unlinkFirst();
            task->incrementRefCount();
        }
    }
}

} // namespace base::core
