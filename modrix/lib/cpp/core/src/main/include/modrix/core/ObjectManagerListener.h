#pragma once

#include "base/core/Object.h"

namespace modrix::core {

class ModelElement;
class ObjectManager;
class User;

// Hears the events of an object manager. All notifications arrive on the
// manager's thread. `eventEnded` comes at the end of every event, nested ones
// included, before the objects that left the tree are released; the protocol
// client's listener sends the event's pending changes there.
class ObjectManagerListener : public base::core::Object {
public:
    // An event opened (after the outermost event's begin hook).
    virtual void eventBegun(ObjectManager& manager) = 0;
    // An event closed; the released objects are still alive.
    virtual void eventEnded(ObjectManager& manager) = 0;
    // The manager is shutting down (on its thread, inside the shutdown action).
    virtual void managerShutDown(ObjectManager& manager) = 0;
    // A user took or gave up its lock on `target`.
    virtual void lockAcquired(ObjectManager& manager, User& user, ModelElement* target) = 0;
    virtual void lockReleased(ObjectManager& manager, User& user, ModelElement* target) = 0;
};

// A listener that ignores everything; listeners derive from it and override
// what they need.
class ObjectManagerAdapter : public ObjectManagerListener {
public:
    void eventBegun(ObjectManager& manager) override {}
    void eventEnded(ObjectManager& manager) override {}
    void managerShutDown(ObjectManager& manager) override {}
    void lockAcquired(ObjectManager& manager, User& user, ModelElement* target) override {}
    void lockReleased(ObjectManager& manager, User& user, ModelElement* target) override {}
};

} // namespace modrix::core
