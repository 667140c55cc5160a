#include "base/core/ClockAdapter.h"

#include "base/core/System.h"

#include <ctime>

namespace base::core {

TimeGetTimeToFileTimeClockAdapter::TimeGetTimeToFileTimeClockAdapter()
{
    calibrate();
}

TimeGetTimeToFileTimeClockAdapter& TimeGetTimeToFileTimeClockAdapter::getInstance()
{
    static TimeGetTimeToFileTimeClockAdapter instance;
    return instance;
}

int64_t TimeGetTimeToFileTimeClockAdapter::getSourceTimeNanos()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t milliseconds = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return milliseconds * 1000000;
}

int64_t TimeGetTimeToFileTimeClockAdapter::getTargetTimeNanos()
{
    return static_cast<int64_t>(System::currentTimeNanos(true));
}

void TimeGetTimeToFileTimeClockAdapter::calibrate()
{
    int64_t t1 = getSourceTimeNanos();
    int64_t w = getTargetTimeNanos();
    int64_t t2 = getSourceTimeNanos();
    // w was read about halfway between t1 and t2: line it up with that midpoint.
    offsetNanos = (w - t1) - ((t2 - t1) >> 1);
}

} // namespace base::core
