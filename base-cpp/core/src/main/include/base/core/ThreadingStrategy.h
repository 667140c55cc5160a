#pragma once

// ThreadingStrategy: the policy object a group of threads holds, with an
// implementation the group may ask before it starts a thread or hands one
// work, and tell when a thread starts or ends.
//
// The default implementation admits everything and ignores every notice, and
// nothing in the system asks it yet: the objects exist so that a group's
// strategy can be replaced without changing the group. Any thread; the
// default objects keep no state.

namespace base::core {

class ThreadingStrategy {
public:
    class StrategyImpl {
    public:
        StrategyImpl() = default;
        StrategyImpl(const StrategyImpl&) = delete;
        StrategyImpl& operator=(const StrategyImpl&) = delete;
        virtual ~StrategyImpl() = default;

        // Whether the group may start another thread now.
        virtual bool mayStartThread() = 0;
        // Whether a thread of the group may take its next unit of work now.
        virtual bool mayRunWork() = 0;
        // On the thread itself, before its first and after its last unit of work.
        virtual void threadStarted() = 0;
        virtual void threadEnded() = 0;
    };

    ThreadingStrategy() = default;
    ThreadingStrategy(const ThreadingStrategy&) = delete;
    ThreadingStrategy& operator=(const ThreadingStrategy&) = delete;
    virtual ~ThreadingStrategy() = default;

    virtual StrategyImpl& getImpl() noexcept = 0;
};

// Admits everything, ignores every notice.
class DefaultStrategyImpl final : public ThreadingStrategy::StrategyImpl {
public:
    bool mayStartThread() override { return true; }
    bool mayRunWork() override { return true; }
    void threadStarted() override {}
    void threadEnded() override {}
};

} // namespace base::core
