/*
 * Keeps the counted locks a user holds on model elements and tells the object manager, if there is
 * one, when a lock is gained or given up. acquireLock hands out a lock, and retain and release
 * count its uses. The release that brings the count to zero leads through lockReleased to
 * removeLock, which takes the lock out of the set.
 */
#include "modrix/core/User.h"

#include "modrix/core/ObjectManager.h"

namespace modrix::core {

using base::core::SmartPtr;
using base::core::String;

Lock::Lock(User* user, ModelElement* target) : mUser(user), mTarget(target) {}

User* Lock::getUser() const
{
    return mUser.get();
}

ModelElement* Lock::getTarget() const
{
    return mTarget;
}

void Lock::retain()
{
    ++mCount;
}

void Lock::release()
{
    // Surplus releases are ignored, so the count cannot be taken below zero.
    if (mCount <= 0) {
        return;
    }
    if (--mCount == 0) {
        // The user's set may hold the last reference.
        SmartPtr<Lock> self(this);
        mUser->lockReleased(this);
    }
}

bool Lock::isReleased() const
{
    return mCount == 0;
}

User::User(ObjectManager* manager, const String& name, int32_t userId)
    : mManager(manager), mName(name), mUserId(userId)
{
}

User::~User() = default;

String User::toString() const
{
    return mName;
}

String User::getName() const
{
    return mName;
}

int32_t User::getUserId() const
{
    return mUserId;
}

ObjectManager* User::getObjectManager() const
{
    return mManager;
}

ModelObject* User::getRoot() const
{
    return mManager ? mManager->getRoot() : nullptr;
}

const User::LockSet& User::getLocks() const
{
    return mLocks;
}

Lock* User::createLock(ModelElement* target)
{
    SmartPtr<Lock> lock(new Lock(this, target));
    mLocks.emplace(lock.get(), lock);
    if (mManager) {
        mManager->lockAcquired(*this, target);
    }
    return lock.get();
}

void User::removeLock(Lock* lock)
{
    auto it = mLocks.find(lock);
    // After dropLocks a holder may still release its lock; it is no longer found here, and the
    // manager is not told.
    if (it == mLocks.end()) {
        return;
    }
    // Read before the erase, which may destroy the lock.
    ModelElement* target = lock->getTarget();
    mLocks.erase(it);
    if (mManager) {
        mManager->lockReleased(*this, target);
    }
}

Lock* User::findLock(ModelElement* target) const
{
    for (const auto& [lock, held] : mLocks) {
        if (lock->getTarget() == target) {
            return lock;
        }
    }
    return nullptr;
}

bool User::hasLock(ModelElement* target) const
{
    return findLock(target) != nullptr;
}

Lock* User::acquireLock(ModelElement* target)
{
    if (Lock* own = findLock(target)) {
        own->retain();
        return own;
    }
    // This user may be in the list too, but is known to hold no lock on the target by now. Null
    // tells the caller that the element is taken.
    if (mManager) {
        for (const SmartPtr<User>& user : mManager->getUsers()) {
            if (user->hasLock(target)) {
                return nullptr;
            }
        }
    }
    return createLock(target);
}

void User::dropLocks()
{
    // The swap empties mLocks before any lock is destroyed, so code running meanwhile meets an
    // empty set, not one being cleared.
    LockSet locks;
    locks.swap(mLocks);
    locks.clear();
}

void User::lockReleased(Lock* lock)
{
    removeLock(lock);
}

} // namespace modrix::core
