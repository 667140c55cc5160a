/*
 * Runs an object manager on an event thread that it either creates in setRoot or borrows in
 * attachToEventThread. One of the two must come before posting or processing events, which use the
 * thread without a null check. mOwnsThread records which case applies and decides who quits and
 * deletes the thread.
 */
#include "modrix/core/DefaultObjectManager.h"

#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/ObjectManagerAction.h"

namespace modrix::core {

using base::core::String;

DefaultObjectManager::DefaultObjectManager() = default;

DefaultObjectManager::~DefaultObjectManager()
{
    if (!mEventThread) {
        return;
    }
    // The manager leaves the thread's list first, so that the thread no longer refers to it; a
    // borrowed thread goes on running.
    mEventThread->removeManager(this);
    if (mOwnsThread) {
        mEventThread->quit();
        delete mEventThread;
    }
    mEventThread = nullptr;
}

void DefaultObjectManager::setRoot(ModelObject* root)
{
    mEventThread = new EventDrivenThread(String("DefaultObjectManager"), false, base::core::Thread::ThreadPriority::Normal);
    mOwnsThread = true;
    ObjectManager::setRoot(root);
    // The manager joins the thread only after the root is in place, so it is not ticked without
    // one.
    mEventThread->addManager(this);
}

void DefaultObjectManager::attachToEventThread(ModelObject* root, EventDrivenThread* thread)
{
    mEventThread = thread;
    mOwnsThread = false;
    ObjectManager::setRoot(root);
    mEventThread->addManager(this);
}

void DefaultObjectManager::post(ObjectManagerAction* action)
{
    // The manager is set before the action is queued, because the event thread may take the action
    // as soon as it is posted.
    action->setManager(this);
    mEventThread->post(action);
}

bool DefaultObjectManager::isOnOwnerThread()
{
    // While this flag is set, callers on any thread pass. Once enableOwnerThreadCheck clears it,
    // only the event loop thread does, and before a thread exists the answer is false.
    if (mAnyThreadIsOwner.load(std::memory_order_acquire)) {
        return true;
    }
    return mEventThread && mEventThread->isLoopThread();
}

void DefaultObjectManager::enableOwnerThreadCheck()
{
    mAnyThreadIsOwner.store(false, std::memory_order_release);
}

void DefaultObjectManager::processEvents()
{
    mEventThread->processEvents();
}

void DefaultObjectManager::doShutdown()
{
    ObjectManager::doShutdown();
    // Ticks stop here, while the whole manager still exists: the destructor
    // would leave the list only once the classes above this one are gone.
    if (mEventThread) {
        mEventThread->removeManager(this);
    }
    // No null check is needed: mOwnsThread becomes true only in setRoot, right after the thread is
    // created. The thread object itself lives on until the destructor.
    if (mOwnsThread) {
        mEventThread->quit();
    }
}

void DefaultObjectManager::waitForShutdown()
{
    ObjectManager::waitForShutdown();
    if (mOwnsThread && !mEventThread->isLoopThread()) {
        mEventThread->quit();
    }
}

EventDrivenThread* DefaultObjectManager::getEventThread() const
{
    return mEventThread;
}

void DefaultObjectManager::tick() {}

} // namespace modrix::core
