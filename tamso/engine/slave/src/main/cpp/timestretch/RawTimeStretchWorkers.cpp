/*
 * Plays the source without holding speed and pitch apart: either frame for frame, ignoring both,
 * or interpolated at one step taken from the speed when repitch is set and from the pitch
 * otherwise. Each worker keeps a read position that setup() rewinds and process() carries from
 * block to block. The closing fade is tied to that position, not to output time, and its window
 * can be moved until the fade has begun.
 */
#include "tmo/timestretch/RawTimeStretchWorkers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace tmo::core {

namespace {

// More than 1.2 source frames per output frame (32.32): the read decimates.
constexpr int64_t DECIMATION_STEP = 5153960754;

// a - b, saturated to the range of int64.
int64_t saturatingDifference(int64_t a, int64_t b) noexcept
{
    int64_t result;
    // The difference can overflow only when the signs differ, so the sign of b tells which end was
    // passed.
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? INT64_MAX : INT64_MIN;
    }
    return result;
}

} // namespace

RawFadeWindow::RawFadeWindow(int64_t endFrame, int64_t readStart, int64_t fadeOutFrames) noexcept
    : readStart(readStart)
{
    // Saturated to the range the frames can take (a peer's end may lie far).
    const auto frames = [](float v) { return int64_t(std::clamp(std::trunc(v), -9.2e18f, 9.2e18f)); };
    const int64_t e = frames(float(endFrame) - float(readStart));
    const int64_t g = frames(float(fadeOutFrames));
    end = e;
    start = saturatingDifference(e, g);
    // A fade of zero frames takes 1 here instead of dividing by zero.
    inverseLength = g > 0 ? 1.0f / float(g) : 1.0f;
}

// Moves the fade to a new end and keeps its length, but does not let it start before current. With
// readStart 1000, start 3600 and end 4000, a call at 2000 for frame 3000 asks for a start of 1600,
// so the fade runs from 2000 to 2400. Once current has reached start the window stays put, and a
// running fade does not jump.
int64_t RawFadeWindow::moveTo(int64_t current, int64_t endFrame) noexcept
{
    if (current < start) {
        // The end arrives as a frame of the sample; the window counts from
        // the read start, as the factory built it.
        const int64_t length = saturatingDifference(end, start);
        start = std::max(current, saturatingDifference(saturatingDifference(endFrame, readStart), length));
        end = saturatingDifference(start, -std::min(length, INT64_MAX - 1));
    }
    return current;
}

void NeutralRawTimeStrechWorker::setup()
{
    position = 0;
    source.reset();
}

void NeutralRawTimeStrechWorker::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t,
                                         float, float, int64_t)
{
    float left[1024];
    float right[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    const bool leftOk = source.fill(reader, position + n);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t p = position + i;
        // Frames that cannot be filled become silence, while position still advances, so the read
        // keeps pace with the output.
        left[i] = leftOk && p >= 0 ? source.sample(0, p) : 0.0f;
    }
    const bool rightOk = source.fill(reader, position + n);
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t p = position + i;
        right[i] = rightOk && p >= 0 ? source.sample(1, p) : 0.0f;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const float gain = fade.gainAt(position + i);
        if (gain != 1.0f) {
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    position += n;
    StretchOutput::write(out, int32_t(n), left, right);
}

void InterpolatingTimeStrechWorker::setup()
{
    position = 0;
    source.reset();
    decimator.reset();
    decimating = false;
}

void InterpolatingTimeStrechWorker::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames,
                                            int64_t speed, float pitchRatio, float, int64_t)
{
    float left[1024];
    float right[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    // Steps of more than 256 frames (or a pitch past any range) saturate
    // there, so the position stays in range.
    constexpr double MOST = double(int64_t(1) << 40);
    // NaN would pass through the clamp into an undefined cast; as 0 it makes the read stand still.
    const double ratio = double(pitchRatio) == double(pitchRatio) ? double(pitchRatio) : 0.0;
    const int64_t step = repitch ? std::clamp<int64_t>(speed, -(int64_t(1) << 40), int64_t(1) << 40)
                                 : int64_t(std::clamp(std::trunc(ratio * 4294967296.0), -MOST, MOST));
    // The choice is made at the start and then kept, so a later change of step does not switch the
    // filter in mid-sound.
    if (position == 0) {
        decimating = step > DECIMATION_STEP;
    }
    for (uint32_t i = 0; i < n; ++i) {
        StretchFrame value;
        if (!decimating) {
            value = interpolatedRead(source, reader, position);
            applyEndFade(position, value);
            position += step;
        } else {
            // Two reads half a step apart make one output frame: a step of 1.5 reads at 0 and
            // 0.75, and the next frame begins at 1.5. The shift rounds down, so an odd step loses
            // its lowest bit.
            const int64_t half = step >> 1;
            const StretchFrame even = interpolatedRead(source, reader, position);
            position += half;
            const StretchFrame odd = interpolatedRead(source, reader, position);
            value = decimator.process(even, odd);
            applyEndFade(position, value);
            position += half;
        }
        left[i] = value.left;
        right[i] = value.right;
    }
    StretchOutput::write(out, int32_t(n), left, right);
}

} // namespace tmo::core
