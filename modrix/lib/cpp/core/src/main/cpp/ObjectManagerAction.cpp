#include "modrix/core/ObjectManagerAction.h"

#include "modrix/core/ObjectManager.h"

namespace modrix::core {

ObjectManagerAction::ObjectManagerAction() = default;

ObjectManagerAction::~ObjectManagerAction() = default;

void ObjectManagerAction::run()
{
    mManager->execute(this);
}

void ObjectManagerAction::setManager(ObjectManager* manager)
{
    mManager = manager;
}

ExecAndNotifyAction::ExecAndNotifyAction(ObjectManagerAction* action, std::shared_ptr<ActionCompletion> completion)
    : mAction(action), mCompletion(std::move(completion))
{
}

void ExecAndNotifyAction::run(ObjectManager& manager)
{
    // The waiter is woken whatever happens: a failed action must not leave
    // it waiting for ever, and it learns of the failure.
    try {
        mAction->setManager(&manager);
        manager.execute(mAction);
    } catch (...) {
        mCompletion->failure = std::current_exception();
    }
    mCompletion->done.release();
}

ShutdownAction::ShutdownAction(ObjectManager* manager) : mHeld(manager) {}

void ShutdownAction::run(ObjectManager& manager)
{
    manager.doShutdown();
}

} // namespace modrix::core
