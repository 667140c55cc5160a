#pragma once

#include <cstdint>

namespace base::core {

// Maps the time stamps of one clock (the source) onto another (the target).
class ClockAdapter {
public:
    virtual ~ClockAdapter() = default;
    virtual int64_t getSourceTimeNanos() = 0;
    virtual int64_t getTargetTimeNanos() = 0;
};

// Source: the system's millisecond tick since start (the monotonic clock in
// whole milliseconds), as nanoseconds. Target: the wall clock of
// System::currentTimeNanos(true). offsetNanos is what must be added to a source
// time to get the target time; an audio device recalibrates it when it starts,
// before its callbacks read it.
class TimeGetTimeToFileTimeClockAdapter : public ClockAdapter {
public:
    // Calibrates once.
    TimeGetTimeToFileTimeClockAdapter();

    // The process-wide adapter, created (and calibrated) on first use.
    static TimeGetTimeToFileTimeClockAdapter& getInstance();

    int64_t getSourceTimeNanos() override;
    int64_t getTargetTimeNanos() override;

    // Reads source (t1), target (w), source (t2) and sets offsetNanos so that
    // the target reading lines up with the midpoint of t1 and t2.
    void calibrate();

    // Any thread, after calibration. A source time on the target clock.
    int64_t toTargetTimeNanos(int64_t sourceNanos) const noexcept
    {
        return sourceNanos + offsetNanos;
    }
    int64_t getOffsetNanos() const noexcept { return offsetNanos; }
    // An offset measured by a device against its own source clock (the ASIO
    // device at its start, before its callbacks read it).
    void setOffsetNanos(int64_t offset) noexcept { offsetNanos = offset; }

private:
    int64_t offsetNanos = 0;
};

} // namespace base::core
