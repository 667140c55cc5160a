#include "base/core/Semaphore.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "base/core/UUID.h"

#include "CpuRelax.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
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

// Sleeps while *word == expected, until woken or (when given) the absolute
// monotonic deadline.
int futexWait(std::atomic<int32_t>* word, int32_t expected, const timespec* monotonicDeadline)
{
    return static_cast<int>(syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_BITSET_PRIVATE, expected,
                                    monotonicDeadline, nullptr, FUTEX_BITSET_MATCH_ANY));
}

void futexWake(std::atomic<int32_t>* word, int32_t count)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

std::string systemName(const String& name)
{
    return "/" + name.toStdString();
}

} // namespace

Semaphore::Semaphore(int32_t initialCount) : handle(nullptr), kind(Kind::unnamed)
{
    if (initialCount < 0) {
        throw IOException(String("Could not initialize semaphore"));
    }
    count.store(initialCount, std::memory_order_release);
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
    return new Semaphore(created, name, Kind::namedServer);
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

bool Semaphore::tryAcquire()
{
    if (handle) {
        int result;
        do {
            result = sem_trywait(handle);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }
    int32_t c = count.load(std::memory_order_relaxed);
    while (c > 0) {
        if (count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

bool Semaphore::waitUnnamedUntil(const timespec* monotonicDeadline)
{
    for (;;) {
        for (int spin = 0; spin < 64; ++spin) {
            if (tryAcquire()) {
                return true;
            }
            cpuRelax();
        }
        waiters.fetch_add(1, std::memory_order_seq_cst);
        int error = 0;
        if (count.load(std::memory_order_seq_cst) <= 0 && futexWait(&count, 0, monotonicDeadline) != 0) {
            error = errno;
        }
        waiters.fetch_sub(1, std::memory_order_relaxed);
        if (tryAcquire()) {
            return true;
        }
        if (monotonicDeadline && error == ETIMEDOUT) {
            return false;
        }
        if (monotonicDeadline && isPast(*monotonicDeadline)) {
            return false;
        }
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
    if (n <= 0) {
        return;
    }
    if (handle) {
        for (int32_t i = 0; i < n; ++i) {
            if (sem_post(handle) != 0) {
                BASE_FATAL_STATE("Failed to release semaphore");
            }
        }
        return;
    }
    int32_t c = count.load(std::memory_order_relaxed);
    do {
        if (c > maxCount - n) {
            BASE_FATAL_STATE("Failed to release semaphore");
        }
    } while (!count.compare_exchange_weak(c, c + n, std::memory_order_seq_cst, std::memory_order_relaxed));
    if (waiters.load(std::memory_order_seq_cst) > 0) {
        futexWake(&count, n);
    }
}

} // namespace base::core
