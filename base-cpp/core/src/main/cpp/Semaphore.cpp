#include "base/core/Semaphore.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/NameKeeper.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "base/core/UUID.h"

#include "CpuRelax.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace base::core {

namespace {

// Wall-clock deadline (System::currentTimeNanos(true)) as a monotonic-clock
// time; a deadline already past gives "now".
timespec monotonicDeadlineFor(int64_t wallClockDeadline)
{
    int64_t now = static_cast<int64_t>(System::currentTimeNanos(true));
    int64_t remaining = wallClockDeadline - now;
    if (remaining < 0) {
        remaining = 0;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int64_t nanos = static_cast<int64_t>(deadline.tv_nsec) + remaining % 1000000000;
    deadline.tv_sec += static_cast<time_t>(remaining / 1000000000 + nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    return deadline;
}

bool isPast(const timespec& deadline)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

constexpr uint64_t oneWaiter = uint64_t{1} << 32;

uint32_t countOf(uint64_t state)
{
    return static_cast<uint32_t>(state);
}

// The count half of the state word (little-endian: its low address).
int32_t* futexWord(std::atomic<uint64_t>* state)
{
    static_assert(sizeof(std::atomic<uint64_t>) == 8 && std::atomic<uint64_t>::is_always_lock_free);
    return reinterpret_cast<int32_t*>(state);
}

// Sleeps while the count is 0, until woken or (when given) the absolute
// monotonic deadline.
int futexWait(std::atomic<uint64_t>* state, const timespec* monotonicDeadline)
{
    return static_cast<int>(syscall(SYS_futex, futexWord(state), FUTEX_WAIT_BITSET_PRIVATE, 0, monotonicDeadline,
                                    nullptr, FUTEX_BITSET_MATCH_ANY));
}

// Only the address is used: harmless even when a woken waiter has destroyed
// the semaphore meanwhile.
void futexWake(std::atomic<uint64_t>* state, int32_t count)
{
    syscall(SYS_futex, futexWord(state), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

std::string systemName(const String& name)
{
    return "/" + name.toStdString();
}

// The names this process created and has not removed yet. A named server
// that is never destroyed (an object still referenced when the process
// ends normally) would otherwise leave its name in the system for good;
// the names go when the process exits. Kept alive to the end on purpose:
// the exit handler runs after static destructors may have run.
struct ServerNames {
    std::mutex lock;
    std::set<std::string> names;
    pid_t owner = 0;
};

ServerNames& serverNames()
{
    static ServerNames* names = new ServerNames();
    return *names;
}

void removeServerNamesAtExit() noexcept
{
    ServerNames& registry = serverNames();
    std::lock_guard<std::mutex> guard(registry.lock);
    // A forked child that exits normally must not remove its parent's names.
    if (registry.owner != getpid()) {
        return;
    }
    for (const std::string& name : registry.names) {
        sem_unlink(name.c_str());
        NameKeeper::removed(NameKeeper::Kind::semaphore, name);
    }
    registry.names.clear();
}

void rememberServerName(const std::string& name)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeServerNamesAtExit); });
    ServerNames& registry = serverNames();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.owner != getpid()) {
        registry.names.clear();
        registry.owner = getpid();
    }
    registry.names.insert(name);
}

void forgetServerName(const std::string& name)
{
    ServerNames& registry = serverNames();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.names.erase(name);
}

} // namespace

Semaphore::Semaphore(int32_t initialCount) : handle(nullptr), kind(Kind::unnamed)
{
    if (initialCount < 0) {
        throw IOException(String("Could not initialize semaphore"));
    }
    state.store(static_cast<uint64_t>(initialCount), std::memory_order_release);
}

Semaphore::Semaphore(sem_t* named, const String& semaphoreName, Kind semaphoreKind)
    : handle(named), name(semaphoreName), kind(semaphoreKind)
{
}

Semaphore::~Semaphore()
{
    if (handle) {
        sem_close(handle);
        if (kind == Kind::namedServer) {
            sem_unlink(systemName(name).c_str());
            forgetServerName(systemName(name));
            NameKeeper::removed(NameKeeper::Kind::semaphore, systemName(name));
        }
    }
}

Semaphore* Semaphore::createNamedServer(int32_t initialCount)
{
    String name = UUID::random().toString();
    sem_t* created = SEM_FAILED;
    if (initialCount >= 0) {
        created = sem_open(systemName(name).c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initialCount));
    } else {
        errno = EINVAL;
    }
    if (created == SEM_FAILED) {
        StringBuilder message;
        message << "Could not create named server semaphore with name " << name << ": "
                << System::getLastErrorMessage();
        throw IOException(message.toString());
    }
    rememberServerName(systemName(name));
    NameKeeper::created(NameKeeper::Kind::semaphore, systemName(name));
    return new Semaphore(created, name, Kind::namedServer);
}

void Semaphore::removeServerNames() noexcept
{
    removeServerNamesAtExit();
}

Semaphore* Semaphore::openNamedClient(const String& name)
{
    // The name comes from the peer: only a UUID text may reach the system.
    bool valid = true;
    try {
        UUID::parse(name);
    } catch (const InvalidUUIDException&) {
        valid = false;
    }
    sem_t* opened = valid ? sem_open(systemName(name).c_str(), 0) : SEM_FAILED;
    if (opened == SEM_FAILED) {
        throw IOException(String("Could not create named client semaphore"));
    }
    return new Semaphore(opened, name, Kind::namedClient);
}

bool Semaphore::tryTakeUnnamed() noexcept
{
    uint64_t current = state.load(std::memory_order_relaxed);
    while (countOf(current) > 0) {
        if (state.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool Semaphore::tryAcquire()
{
    if (handle) {
        int result;
        do {
            result = sem_trywait(handle);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }
    return tryTakeUnnamed();
}

bool Semaphore::waitUnnamedUntil(const timespec* monotonicDeadline)
{
    for (int spin = 0; spin < 64; ++spin) {
        if (tryTakeUnnamed()) {
            return true;
        }
        cpuRelax();
    }
    uint64_t current = state.fetch_add(oneWaiter, std::memory_order_relaxed) + oneWaiter;
    for (;;) {
        // Take a unit and leave the waiters in one step.
        while (countOf(current) > 0) {
            if (state.compare_exchange_weak(current, current - 1 - oneWaiter, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                return true;
            }
        }
        if (monotonicDeadline && isPast(*monotonicDeadline)) {
            state.fetch_sub(oneWaiter, std::memory_order_relaxed);
            return false;
        }
        futexWait(&state, monotonicDeadline);
        current = state.load(std::memory_order_relaxed);
    }
}

void Semaphore::acquire()
{
    if (handle) {
        while (sem_wait(handle) != 0 && errno == EINTR) {
        }
        return;
    }
    waitUnnamedUntil(nullptr);
}

bool Semaphore::acquireUntil(int64_t deadline)
{
    if (tryAcquire()) {
        return true;
    }
    timespec monotonicDeadline = monotonicDeadlineFor(deadline);
    if (isPast(monotonicDeadline)) {
        return false;
    }
    if (handle) {
        int result;
        do {
            result = sem_clockwait(handle, CLOCK_MONOTONIC, &monotonicDeadline);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }
    return waitUnnamedUntil(&monotonicDeadline);
}

void Semaphore::release(int32_t n)
{
    // A count below one is a caller's bug; the system refuses such a release
    // like one past the maximum, so it stops the process the same way.
    if (n <= 0) {
        BASE_FATAL_STATE("Failed to release semaphore");
    }
    if (handle) {
        for (int32_t i = 0; i < n; ++i) {
            if (sem_post(handle) != 0) {
                BASE_FATAL_STATE("Failed to release semaphore");
            }
        }
        return;
    }
    uint64_t current = state.load(std::memory_order_relaxed);
    do {
        if (countOf(current) > static_cast<uint32_t>(maxCount - n)) {
            BASE_FATAL_STATE("Failed to release semaphore");
        }
    } while (!state.compare_exchange_weak(current, current + static_cast<uint64_t>(n), std::memory_order_release,
                                          std::memory_order_relaxed));
    if ((current >> 32) != 0) {
        futexWake(&state, n);
    }
}

} // namespace base::core
