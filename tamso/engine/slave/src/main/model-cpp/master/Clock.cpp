/*
 * Gives the session library its time in microseconds, from the engine's system clock or from a
 * value pinned for the calling thread.
 */
#include "tmo/master/Clock.h"

#include "base/core/System.h"

namespace tmo::core {

namespace {

struct Override {
    bool active = false;
    int64_t micros = 0;
};

// One override per thread: a value set on one thread leaves the readings of the other threads
// unchanged.
thread_local Override threadOverride;

} // namespace

std::chrono::microseconds Clock::micros() const noexcept
{
    const Override& own = threadOverride;
    if (own.active) {
        return std::chrono::microseconds(own.micros);
    }
    return std::chrono::microseconds(base::core::System::currentTimeNanos(true) / 1000);
}

void Clock::setOverride(int64_t micros) noexcept
{
    threadOverride.micros = micros;
    threadOverride.active = true;
}

void Clock::clearOverride() noexcept
{
    threadOverride.active = false;
}

bool Clock::hasOverride() noexcept
{
    return threadOverride.active;
}

} // namespace tmo::core
