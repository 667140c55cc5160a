#include "base/core/ClockAdapter.h"
#include "base/core/System.h"

#include <gtest/gtest.h>

#include <vector>

namespace base::core {
namespace {

class ScriptedClocks : public TimeGetTimeToFileTimeClockAdapter {
public:
    std::vector<int64_t> sources;
    int64_t target = 0;
    int64_t getSourceTimeNanos() override
    {
        int64_t value = sources.front();
        sources.erase(sources.begin());
        return value;
    }
    int64_t getTargetTimeNanos() override { return target; }
};

TEST(ClockAdapterTest, CalibrationLinesTheTargetReadingUpWithTheSourceMidpoint)
{
    ScriptedClocks clocks;
    clocks.sources = {1000, 1100};
    clocks.target = 5000;
    clocks.calibrate();
    EXPECT_EQ(clocks.getOffsetNanos(), 3950); // 5000 was read at source time 1050
    EXPECT_EQ(clocks.toTargetTimeNanos(1050), 5000);
}

TEST(ClockAdapterTest, ProcessWideAdapterMapsTheTickOntoTheWallClock)
{
    auto& adapter = TimeGetTimeToFileTimeClockAdapter::getInstance();
    int64_t mapped = adapter.toTargetTimeNanos(adapter.getSourceTimeNanos());
    int64_t wall = static_cast<int64_t>(System::currentTimeNanos(true));
    EXPECT_LT(std::abs(mapped - wall), 1000000000LL); // within the tick's coarseness, not a different epoch
}

} // namespace
} // namespace base::core
