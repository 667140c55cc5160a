/*
 * Puts the JIT pool behind the model side's compiler interface: a search goes to the pool, and a
 * job that comes back is wrapped in an object that holds a reference to it and forwards queries
 * and waits.
 */
#include "zinth/JitPoolCompiler.h"

#include "base/core/String.h"
#include "zinth_cache/ZinthCompilerCacheEntry.h"

namespace zinth {

namespace {

// A pool task as the seam sees it.
class PoolTask final : public tmo::common_atoms::ZinthCompileTask {
public:
    explicit PoolTask(JitTask* task) : task(task) {}

    int32_t getState() const override { return task->getState(); }
    void waitUntilFinished() override { task->waitUntilFinished(); }
    ComponentInterface* getInterface() const override { return task->getInterface(); }
    std::string getMessage() const override { return task->getMessage(); }
    std::string getEntryName() const override
    {
        zinth_cache::ZinthCompilerCacheEntry* entry = task->getEntry();
        return entry != nullptr ? entry->getName().toStdString() : std::string();
    }

private:
    base::core::SmartPtr<JitTask> task;
};

} // namespace

JitPoolCompiler::JitPoolCompiler() : pool(new JitPool()) {}

JitPoolCompiler::JitPoolCompiler(int workerCount) : pool(new JitPool(workerCount)) {}

tmo::common_atoms::ZinthCompiler::SearchResult JitPoolCompiler::search(zinth_cache::ZinthCompilerCacheEntry* entry)
{
    JitPool::SearchResult found = pool->search(entry);
    SearchResult result;
    result.interface = found.interface;
    // The wrapper is made only for a real job. A null task tells the caller that the outcome is
    // already known, and wrapping null would hide that behind an object whose calls have no job to
    // reach.
    if (found.task) {
        result.task = new PoolTask(found.task.get());
    }
    return result;
}

tmo::common_atoms::ZinthCompiler* makeJitPoolCompiler()
{
    return new JitPoolCompiler();
}

} // namespace zinth
