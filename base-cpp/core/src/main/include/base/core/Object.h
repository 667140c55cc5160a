#pragma once

// Object: the intrusively reference-counted root of most shared classes.
//
// Aims: an object dies when its last owning reference goes, on the thread that
// released it, unless the class decides otherwise through its hooks.
// Invariants: a new object has count 0; the first SmartPtr makes it 1. The last
// act of destruction writes OBJECT_WAS_DELETED_MASK into the count word, so a
// release through a stale pointer meets a failed assertion instead of a second
// delete.
// Life cycle: construct (0) -> owners add and release -> the release that takes
// the count to 0 calls onLastReference(); when that answers true, destroy()
// deletes the object. A class that must die elsewhere (on an owning thread, after
// a join) overrides onLastReference() and takes over the deletion.

#include "base/core/String.h"

#include <atomic>
#include <cstdint>

namespace base::core {

// Root of the virtual interface; holds no data.
class ObjectBase {
public:
    virtual ~ObjectBase() = default;
};

// Empty mix-in: no copying.
class NonCopyable {
public:
    NonCopyable() = default;
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// Empty mix-in: no moving.
class NonMovable {
public:
    NonMovable() = default;
    NonMovable(NonMovable&&) = delete;
    NonMovable& operator=(NonMovable&&) = delete;
};

class Object : public ObjectBase, private NonCopyable, private NonMovable {
public:
    // Any value with one of these bits set marks a deleted object or junk.
    static constexpr int32_t OBJECT_WAS_DELETED_MASK = static_cast<int32_t>(0xFF000000u);

    constexpr Object() noexcept : mRefCount(0) {}
    ~Object() override;

    // Any thread. The dynamic class's readable name, "@", and the address in
    // lower-case hexadecimal.
    virtual String toString() const;

    // Any thread. The object itself.
    virtual Object* getObject();
    virtual const Object* getObject() const;

    // Called by the release that took the count to 0, on that thread. True:
    // destroy now (the default). False: the override has taken over deletion.
    virtual bool onLastReference();

    // Deletes the object through its virtual destructor; override where
    // deletion needs more than that.
    virtual void destroy();

    // Any thread. Atomically adds one; returns the new count. Inline, as
    // every handle copy comes here.
    int32_t incrementRefCount() const noexcept { return mRefCount.fetch_add(1) + 1; }

    // Any thread. Adds one only while the count is above 0 and answers whether
    // it did. For a holder of an uncounted pointer to an object that others own:
    // at 0 the last release has begun on another thread (or nobody owned the
    // object yet), and a reference counted from there on would be released into
    // an object its owner deletes. A deleted mark also answers false. Lock-free;
    // never allocates, never waits.
    bool tryIncrementRefCount() const noexcept
    {
        int32_t count = mRefCount.load();
        while (count > 0) {
            if (mRefCount.compare_exchange_weak(count, count + 1)) {
                return true;
            }
        }
        return false;
    }

    // Any thread. Checks the deleted mark (a failed assertion when set), then
    // atomically subtracts one and returns the new count; at 0 runs
    // onLastReference() and, if it agrees, destroy(). The count step is
    // inline; the check's report and the last release are not.
    // The deleted mark is the system's own test for a destroyed object: the
    // sanitizer's type check (whose destructors clear the type word) is left
    // out of the calls in here so that it does not stand in for it. Calls of
    // this function are still checked where they are made.
    __attribute__((no_sanitize("vptr"))) int32_t decrementRefCount() const
    {
        const int32_t observed = mRefCount.load();
        if ((observed & OBJECT_WAS_DELETED_MASK) != 0) [[unlikely]] {
            return releaseDeleted(observed);
        }
        const int32_t count = mRefCount.fetch_sub(1) - 1;
        if (count == 0) {
            lastReferenceGone();
        }
        return count;
    }

    // Any thread; a snapshot for diagnostics and tests.
    int32_t getRefCount() const noexcept { return mRefCount.load(); }

protected:
    // For process-wide instances that hold a reference of their own from
    // constant initialisation on.
    constexpr explicit Object(int32_t initialCount) noexcept : mRefCount(initialCount) {}

private:
    // The deleted-mark check's failed assertion; answers `observed`.
    int32_t releaseDeleted(int32_t observed) const;
    // onLastReference(), then destroy() when it agrees.
    void lastReferenceGone() const;

    mutable std::atomic<int32_t> mRefCount;
};

} // namespace base::core
