#pragma once

// A document of test nodes under a DefaultObjectManager whose event thread
// runs on the caller and is never started: the test thread is the owner and
// runs events itself through `inEvent`.

#include <functional>

#include "TestSchema.h"
#include "base/core/Thread.h"
#include "modrix/core/DefaultObjectManager.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManagerAction.h"

namespace modrix::core::test {

class ManagedTree {
public:
    explicit ManagedTree(Node* root)
        : thread(base::core::String("test events"), true, base::core::Thread::ThreadPriority::Normal),
          manager(new DefaultObjectManager())
    {
        manager->attachToEventThread(root, &thread);
    }
    ~ManagedTree() { manager = nullptr; }

    // Runs `work` as one event of the manager on this thread.
    void inEvent(std::function<void()> work)
    {
        FunctionAction action(std::move(work));
        action.setManager(manager.get());
        manager->execute(&action);
    }

    EventDrivenThread thread;
    base::core::SmartPtr<DefaultObjectManager> manager;
};

} // namespace modrix::core::test
