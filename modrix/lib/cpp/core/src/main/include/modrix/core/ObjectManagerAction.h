#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"

namespace modrix::core {

class ObjectManager;

// A unit of work for an object manager. Posted, it waits in the event
// thread's queue; when the thread runs it, it asks its manager to `execute`
// it, so every action runs in an event of its own; the thread deletes it
// afterwards.
class ObjectManagerAction : public base::core::Runnable {
public:
    ObjectManagerAction();
    ~ObjectManagerAction() override;

    // Event thread. Runs this action in an event of its manager.
    void run() override;
    // Manager's thread, inside the event. The work.
    virtual void run(ObjectManager& manager) = 0;

    // Whether running this ends its manager's work (a shut-down, a broken
    // connection): such an action waits while its thread is held in a wait
    // that may run only ordinary work (EventDrivenThread::runAcceptedEvents).
    virtual bool endsItsManager() const noexcept { return false; }

    // Any thread, before posting. Holds `manager`.
    void setManager(ObjectManager* manager);
    ObjectManager* getManager() const noexcept { return mManager.get(); }

private:
    base::core::SmartPtr<ObjectManager> mManager;
};

// What a waiter of `executeAndWait` and the posted wrapper share: the wake-up
// and the failure of the wrapped action, if any. Shared, so the waiter may
// return (and its stack go) while the wrapper is still finishing.
struct ActionCompletion {
    base::core::Semaphore done{0};
    std::exception_ptr failure;
};

// Runs another action (not owned) as a nested event, then wakes its waiter,
// also when the wrapped action throws (the failure is handed to the waiter).
class ExecAndNotifyAction final : public ObjectManagerAction {
public:
    ExecAndNotifyAction(ObjectManagerAction* action, std::shared_ptr<ActionCompletion> completion);
    void run(ObjectManager& manager) override;
    using ObjectManagerAction::run;

private:
    ObjectManagerAction* mAction;
    std::shared_ptr<ActionCompletion> mCompletion;
};

// Shuts its manager down on the manager's thread; holds the manager while
// queued.
class ShutdownAction final : public ObjectManagerAction {
public:
    explicit ShutdownAction(ObjectManager* manager);
    void run(ObjectManager& manager) override;
    using ObjectManagerAction::run;
    bool endsItsManager() const noexcept override { return true; }

private:
    base::core::SmartPtr<ObjectManager> mHeld;
};

// The action `postLambda` makes: calls a function without arguments (an
// empty one throws std::bad_function_call).
class FunctionAction final : public ObjectManagerAction {
public:
    explicit FunctionAction(std::function<void()> function) : mFunction(std::move(function)) {}
    void run(ObjectManager& manager) override { mFunction(); }
    using ObjectManagerAction::run;

private:
    std::function<void()> mFunction;
};

} // namespace modrix::core
