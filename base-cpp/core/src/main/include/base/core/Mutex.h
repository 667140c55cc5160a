#pragma once

#include <pthread.h>

namespace base::core {

// A lock the owning thread may take again while it holds it (both classes are
// re-entrant; isRecursive tells which the owner asked for). The lowercase
// lock/unlock make them usable with std::lock_guard and std::unique_lock.
class AbstractMutex {
public:
    virtual ~AbstractMutex() = default;
    // Any thread. Waits until the lock is held.
    virtual void lock() = 0;
    // Any thread. True when the lock was taken without waiting.
    virtual bool tryLock() = 0;
    // The owning thread. Releases one level of holding.
    virtual void unlock() = 0;
    virtual bool isRecursive() const = 0;
};

namespace detail {
class ReentrantLock : public AbstractMutex {
public:
    ReentrantLock();
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;
    ~ReentrantLock() override;
    void lock() override;
    bool tryLock() override;
    void unlock() override;

private:
    pthread_mutex_t mutex;
};
} // namespace detail

class Mutex : public detail::ReentrantLock {
public:
    bool isRecursive() const override { return false; }
};

class RecursiveMutex : public detail::ReentrantLock {
public:
    bool isRecursive() const override { return true; }
};

} // namespace base::core
