#pragma once

// Semaphore: a counting semaphore, unnamed (this process) or named (shared by
// two processes; the name travels in the protocol's login messages).
//
// Aims: release(n) wakes up to n waiters in one system call (the thread pools
// start a batch of tasks that way); waits take no lock of our own.
// Invariants: the count never exceeds 0x7FFFFFFF; a release past it stops the
// process. A named semaphore's name is a UUID text; the creator (the named
// server) removes the name from the system when it releases the semaphore, so
// nothing is left behind; a client that has it open keeps using it. In a
// program that started its NameKeeper, a name still held goes also when the
// process is killed.
// Life cycle: construct / createNamedServer / openNamedClient -> acquire,
// tryAcquire, acquireUntil, release from any thread -> destroy when no thread
// waits on it.

#include "base/core/HighResTime.h"
#include "base/core/String.h"

#include <atomic>
#include <cstdint>
#include <semaphore.h>

namespace base::core {

class Semaphore {
public:
    static constexpr int32_t maxCount = 0x7FFFFFFF;

    // An unnamed semaphore with this initial count. Throws IOException
    // "Could not initialize semaphore" for a negative count.
    explicit Semaphore(int32_t initialCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    // Closes the semaphore; the named server also removes its name.
    ~Semaphore();

    // Any thread. A new named semaphore under a fresh UUID text. Throws
    // IOException "Could not create named server semaphore with name <name>:
    // <reason>".
    static Semaphore* createNamedServer(int32_t initialCount);

    // Any thread. Opens the named semaphore another process created. Throws
    // IOException "Could not create named client semaphore" when the name is not
    // a UUID text or no such semaphore exists.
    static Semaphore* openNamedClient(const String& name);
    // Any thread. Removes from the system the names of every named server
    // this process still holds; their open handles stay valid. Also runs at
    // a normal exit; a process that ends with _exit calls it first.
    static void removeServerNames() noexcept;

    // The UUID text of a named semaphore; empty when unnamed.
    const String& getName() const noexcept { return name; }
    bool isNamed() const noexcept { return kind != Kind::unnamed; }

    // Any thread. Waits without limit until the count can be decremented.
    void acquire();
    // Any thread. Decrements the count when it can do so at once.
    bool tryAcquire();
    // Any thread. Waits until the count can be decremented or the wall-clock
    // time `deadline` (nanoseconds of System::currentTimeNanos(true)) has come;
    // true when acquired. The wait itself runs on the monotonic clock, so
    // setting the system clock does not stretch or cut it.
    bool acquireUntil(int64_t deadline);
    // Any thread. Adds `count` (> 0). Stops the process ("Fatal state: Failed
    // to release semaphore") when the count would pass maxCount.
    void release(int32_t count = 1);

private:
    enum class Kind : uint32_t { namedServer = 0, namedClient = 1, unnamed = 2 };
    Semaphore(sem_t* named, const String& semaphoreName, Kind semaphoreKind);

    bool waitUnnamedUntil(const struct timespec* monotonicDeadline);
    bool tryTakeUnnamed() noexcept;

    sem_t* handle;
    String name;
    Kind kind;
    // The unnamed form: the count in the low 32 bits (the futex word), the
    // number of sleeping or about-to-sleep waiters in the high 32 bits. One
    // word, so that release changes the count and learns whether to wake in a
    // single atomic step and never touches the object after a waiter may have
    // taken the count and destroyed it.
    std::atomic<uint64_t> state{0};
};

} // namespace base::core
