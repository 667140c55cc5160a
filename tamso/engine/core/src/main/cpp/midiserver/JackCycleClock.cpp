#include "midiserver/JackCycleClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace MidiSystem {

void JackCycleClock::setSampleRate(double sampleRate) noexcept
{
    nanosPerFrame = 1e9 / sampleRate;
    have = false;
}

JackCycleClock::Start JackCycleClock::next(uint32_t frame, uint32_t frames, int64_t estimate,
                                           int64_t measured) noexcept
{
    const uint32_t elapsed = frame - previousFrame; // the counter wraps
    const bool follows = have && elapsed < (1u << 31);
    if (follows && elapsed == 0) {
        return previous;
    }
    const int64_t frameNanos = std::llround(nanosPerFrame);
    // Whether |x - measured| <= bound, and whether another client would say
    // the same: its measure may be a frame off, and so may its `x` where that
    // is its own (`frames` frames off).
    bool firm = true;
    const auto near = [&](int64_t x, int64_t bound, int64_t frames) {
        const int64_t distance = std::llabs(x - measured);
        firm = firm && std::llabs(distance - bound) > frames * frameNanos;
        return distance <= bound;
    };
    const int64_t advance = follows ? std::llround(double(elapsed) * nanosPerFrame) : 0;
    // A frame a cycle covers a real clock's drift from the nominal rate and
    // libjack's microseconds; the loop catching up moves by far more.
    const double cyclesElapsed = std::max(1.0, double(elapsed) / double(std::max(frames, 1u)));
    const bool estimateMovedOn =
        follows && double(std::llabs(estimate - (previousEstimate + advance))) <= nanosPerFrame * cyclesElapsed;
    Start start{measured, Source::measured, true, false};
    if (estimateMovedOn && near(estimate, tolerance, 1)) {
        start = {estimate, Source::estimate, true, false};
    } else if (follows && near(previous.time + advance, tolerance, 2)) {
        start = {previous.time + advance, Source::continued, true, false};
    } else {
        // Another client's previous start lies within twice the tolerance
        // (and a frame) of this one's; its previous estimate is one of the
        // server's, which a jump beyond the tolerance leaves behind.
        start.fresh = follows &&
                      (std::llabs(estimate - (previousEstimate + advance)) > tolerance ||
                       std::llabs(estimate - measured) > tolerance + frameNanos) &&
                      std::llabs(previous.time + advance - measured) > 3 * tolerance + 2 * frameNanos;
        if (near(estimate, 2 * frameNanos, 1)) {
            start.time = estimate;
            start.source = Source::restarted;
        }
    }
    start.firm = firm;
    have = true;
    previousFrame = frame;
    previousEstimate = estimate;
    previous = start;
    return start;
}

} // namespace MidiSystem
