// When a JACK cycle began, from libjack's estimate and the server's measured
// start, through the cases a stalled or late server gives (the estimates
// follow what libjack reported around a SIGSTOPped dummy server).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "midiserver/JackCycleClock.h"

namespace {

using MidiSystem::JackCycleClock;
using Source = JackCycleClock::Source;

constexpr int64_t ms = 1'000'000;
constexpr int64_t us = 1'000;
// 256 frames at 48 kHz.
constexpr double frameNanos = 1e9 / 48000;
int64_t cycles(double n) { return std::llround(n * 256 * frameNanos); }

struct Row {
    const char* what;
    uint32_t frame;
    int64_t estimate;
    int64_t measured;
    int64_t start;
    Source source;
    bool firm = true;
    bool fresh = false;
};

TEST(JackCycleClock, TakesTheEstimateWhileItHoldsAndContinuesOrMeasuresWhereItIsOff)
{
    constexpr int64_t t = 1'000'000'000'000; // the clock's time of frame 0
    constexpr int64_t stalled = 700 * ms;    // the server stopped this long before frame 768
    const auto s = [](double n) { return t + stalled + cycles(n); };
    // Later the server ran late and restarted its schedule 6 ms behind.
    const auto g = [&](double n) { return s(n) + 6 * ms; };
    const std::vector<Row> rows = {
        // The first cycle has no estimate to compare with: it is taken only
        // where it is the measured start.
        {"first, estimate at the measure", 0, t, t + 10 * us, t, Source::restarted},
        {"estimate moved on by the cycle", 256, t + cycles(1), t + cycles(1) + 300 * us, t + cycles(1),
         Source::estimate},
        {"a microsecond of drift", 512, t + cycles(2) + us, t + cycles(2) + 50 * us, t + cycles(2) + us,
         Source::estimate},
        // The server stalled and restarted its estimate at its measured
        // wake-up; the next cycle's estimate is the one it made before the
        // stall, then it catches up a few milliseconds a cycle.
        {"restarted at the measure", 768, s(3), s(3) + 5 * us, s(3), Source::restarted, true, true},
        {"estimate from before the stall", 1024, t + cycles(4) + us, s(4) + 20 * us, s(4), Source::continued},
        {"estimate catching up", 1280, t + cycles(5) + 4 * ms, s(5) + 60 * us, s(5), Source::continued},
        // An estimate that moved on by the cycle is still not taken far from
        // the measure.
        {"estimate off but moved on", 1536, t + cycles(6) + 4 * ms, s(6) + 10 * us, s(6), Source::continued},
        // This client missed the cycle where libjack restarted its estimate
        // after the late one.
        {"skipped cycles, then measured", 2560, t + cycles(10) + 4 * ms, g(10), g(10), Source::measured, true,
         false},
        {"continued from the measure", 2816, g(11) - 4 * ms - 15 * us, g(11) + 30 * us, g(11), Source::continued},
        {"read again", 2816, g(11) - 4 * ms - 15 * us, g(11) + 90 * us, g(11), Source::continued},
        // The estimate, moving on by the cycle, came within the tolerance of
        // the measure: taken again.
        {"estimate settled", 3072, g(12) - 4 * ms + 5 * us, g(12) - 40 * us, g(12) - 4 * ms + 5 * us,
         Source::estimate},
        {"two cycles later, moved on by two", 3584, g(14) - 4 * ms + 6 * us, g(14) - ms,
         g(14) - 4 * ms + 6 * us, Source::estimate},
        // Within a frame of the tolerance another client may choose otherwise.
        {"at the edge of the tolerance", 3840, g(15) - 4 * ms + 7 * us,
         g(15) - 4 * ms + 7 * us + JackCycleClock::tolerance - 10 * us, g(15) - 4 * ms + 7 * us, Source::estimate,
         false},
    };
    JackCycleClock clock(48000);
    for (const Row& row : rows) {
        const JackCycleClock::Start start = clock.next(row.frame, 256, row.estimate, row.measured);
        EXPECT_NEAR(double(start.time), double(row.start), 10.0) << row.what;
        EXPECT_EQ(start.source, row.source) << row.what;
        EXPECT_EQ(start.firm, row.firm) << row.what;
        EXPECT_EQ(start.fresh, row.fresh) << row.what;
    }
}

TEST(JackCycleClock, ContinuesAcrossTheWrapOfTheFrameCounterAndForgets)
{
    JackCycleClock clock(48000);
    constexpr int64_t t = 5'000'000'000;
    constexpr uint32_t last = 0xFFFFFF00u; // the last cycle before the counter wraps
    EXPECT_EQ(clock.next(last, 256, t + 3 * ms, t).source, Source::measured);
    const JackCycleClock::Start wrapped = clock.next(0, 256, t + 3 * ms + 5 * ms, t + cycles(1) + 20 * us);
    EXPECT_EQ(wrapped.source, Source::continued);
    EXPECT_NEAR(double(wrapped.time), double(t + cycles(1)), 1.0);

    // A counter gone back (a new server) continues nothing; nor does a
    // cycle after forget().
    EXPECT_EQ(clock.next(0xFFFFFE00u, 256, t + 9 * ms, t + 9 * ms + 100 * us).source, Source::measured);
    clock.next(0xFFFFFF00u, 256, t + 9 * ms + cycles(1), t + 9 * ms + cycles(1));
    clock.forget();
    EXPECT_EQ(clock.next(0, 256, t + 9 * ms + cycles(2), t + 9 * ms + cycles(2) + 100 * us).source,
              Source::measured);
}

TEST(JackCycleClock, TheMeasuredStartLiesInTheMiddleOfTheFrameCounted)
{
    const JackCycleClock clock(48000);
    EXPECT_NEAR(double(clock.measuredStart(1'000'000'000, 3)), 1e9 - 3.5 * frameNanos, 1.0);
    EXPECT_NEAR(double(clock.measuredStart(1'000'000'000, 0)), 1e9 - 0.5 * frameNanos, 1.0);
}

} // namespace
