#pragma once

#include <cstdint>
#include <map>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Lock.h"

namespace modrix::core {

class ModelElement;
class ModelObject;
class ObjectManager;

// A user logged in to a manager's tree, with the locks it holds on parts of
// it. Every operation runs on the manager's thread.
class User : public base::core::Object {
public:
    using LockSet = std::map<Lock*, base::core::SmartPtr<Lock>>;

    User(ObjectManager* manager, const base::core::String& name, int32_t userId);
    ~User() override;

    // The name.
    base::core::String toString() const override;

    virtual base::core::String getName() const;
    virtual int32_t getUserId() const;
    virtual ObjectManager* getObjectManager() const;
    // The manager's root.
    virtual ModelObject* getRoot() const;
    // Ordered by address.
    virtual const LockSet& getLocks() const;
    // A new lock (count 1) in the set; then the manager's `lockAcquired`.
    virtual Lock* createLock(ModelElement* target);
    // Takes `lock` out of the set; then the manager's `lockReleased`.
    virtual void removeLock(Lock* lock);
    // This user's lock on `target`, or null.
    virtual Lock* findLock(ModelElement* target) const;
    virtual bool hasLock(ModelElement* target) const;
    // This user's lock with its count raised; null when another user holds
    // one on `target`; otherwise a new lock.
    virtual Lock* acquireLock(ModelElement* target);
    // Called by a lock whose count dropped to 0.
    virtual void lockReleased(Lock* lock);

    // Manager's thread. Drops every lock without notification; used when the
    // user leaves its manager, since each lock holds its user.
    void dropLocks();

    // Set by the manager that adds the user.
    void setObjectManager(ObjectManager* manager) noexcept { mManager = manager; }

private:
    ObjectManager* mManager;
    base::core::String mName;
    int32_t mUserId;
    LockSet mLocks;
};

} // namespace modrix::core
