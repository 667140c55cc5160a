#pragma once

#include "base/core/Thread.h"
#include "modrix/core/ObjectManager.h"

namespace modrix::core {

class EventDrivenThread;

// An object manager whose actions run on an EventDrivenThread: its own
// ("DefaultObjectManager", priority Normal, made by `setRoot` and started by
// whoever set the manager up) or a shared one given to `attachToEventThread`
// (the engine's "Object Manager" thread). The event thread calls `tick`
// about once per period, outside any event: an override that changes the
// tree opens its own event.
//
// A manager with its own thread is shut down (`shutdown`, which then waits
// for the thread to end) and released from another thread: releasing it on
// its own event thread would destroy the thread it is running on.
class DefaultObjectManager : public ObjectManager {
public:
    DefaultObjectManager();
    // Leaves the event thread's list; quits and destroys an own thread.
    ~DefaultObjectManager() override;

    // Before any work. Makes an own event thread (not started), then as
    // ObjectManager's, then registers with the thread.
    void setRoot(ModelObject* root) override;
    // Any thread. Queues `action` on the event thread and wakes it.
    void post(ObjectManagerAction* action) override;
    // Any thread. True while any thread counts as owner (until
    // `enableOwnerThreadCheck`), then only on the event thread's loop thread.
    bool isOnOwnerThread() override;
    void enableOwnerThreadCheck() override;
    // Loop thread. One pass of the event thread's loop.
    void processEvents() override;
    // Owner thread. Then leaves the event thread's list (no further ticks)
    // and quits an own event thread. A subclass whose tick uses its own
    // members shuts down before it is destroyed.
    void doShutdown() override;
    // Any thread but the owner thread. Then, for an own event thread, waits
    // until that thread has ended, so the manager is never left to be
    // released on it.
    void waitForShutdown() override;

    // Before any work. Uses `thread` (not owned), sets the root and registers.
    virtual void attachToEventThread(ModelObject* root, EventDrivenThread* thread);
    virtual EventDrivenThread* getEventThread() const;
    // Event thread, about once per period, outside any event. Nothing here.
    virtual void tick();

private:
    EventDrivenThread* mEventThread = nullptr;
    bool mOwnsThread = false;
    std::atomic<bool> mAnyThreadIsOwner{true};
};

} // namespace modrix::core
