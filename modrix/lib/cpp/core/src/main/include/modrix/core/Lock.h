#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

namespace modrix::core {

class ModelElement;
class User;

// A user's counted lock on one part of a tree (compared by address, not
// held). Made by `User::createLock` with count 1; the release that brings the
// count to 0 removes it from its user.
class Lock : public base::core::Object {
public:
    Lock(User* user, ModelElement* target);

    // Manager's thread.
    virtual User* getUser() const;
    virtual ModelElement* getTarget() const;
    // Count + 1.
    virtual void retain();
    // Count - 1; at 0 the user's `lockReleased` with this lock.
    virtual void release();
    // Count is 0.
    virtual bool isReleased() const;

    int32_t getCount() const noexcept { return mCount; }

private:
    base::core::SmartPtr<User> mUser;
    ModelElement* mTarget;
    int32_t mCount = 1;
};

} // namespace modrix::core
