#pragma once

// ThreadPoolStrategy: what a ThreadPool would tell its policy about its
// workers. DefaultThreadPoolStrategy, the one every pool creates with itself
// and deletes with itself, ignores both notices and holds the default
// threading implementation (ThreadingStrategy.h); the pool does not consult
// it, so a pool runs exactly as it would without one.

#include "base/core/ThreadingStrategy.h"

#include <cstdint>

namespace base::core {

class ThreadPoolStrategy {
public:
    ThreadPoolStrategy() = default;
    ThreadPoolStrategy(const ThreadPoolStrategy&) = delete;
    ThreadPoolStrategy& operator=(const ThreadPoolStrategy&) = delete;
    virtual ~ThreadPoolStrategy() = default;

    // On worker `index` of the pool, before its first task and after its last.
    virtual void workerStarted(uint32_t index) = 0;
    virtual void workerEnded(uint32_t index) = 0;
};

class DefaultThreadPoolStrategy final : public ThreadPoolStrategy, public ThreadingStrategy {
public:
    void workerStarted(uint32_t) override {}
    void workerEnded(uint32_t) override {}
    StrategyImpl& getImpl() noexcept override { return impl; }

private:
    DefaultStrategyImpl impl;
};

} // namespace base::core
