#pragma once

// The workers that play a sample without stretching it:
//  - NeutralRawTimeStrechWorker: warp mode raw at the engine's rate; copies
//    source frames one to one;
//  - RawTimeStrechWorker: raw at another rate; reads at the pitch ratio
//    (which holds the rate conversion) through the interpolating read;
//  - InterpolatingTimeStrechWorker: repitch; reads at the time step, so the
//    pitch follows the tempo like a tape.
// Both raw workers end the sound with a linear fade-out before their end
// frame. Positions count from the engine's read start (frame 0 is the first
// frame played). Background task thread; nothing allocated while processing.

#include <cstdint>

#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

// The raw workers' fade-out: silence after `end`, a linear fall over
// (start, end].
struct RawFadeWindow {
    // From the end frame e, the read start s and the fade length F, each in
    // single precision as the engine hands them over.
    RawFadeWindow(int64_t endFrame, int64_t readStart, int64_t fadeOutFrames) noexcept;
    // Moves the window to end at `endFrame` (a frame of the sample) unless
    // the fade has begun at whole frame `current`; answers `current`.
    int64_t moveTo(int64_t current, int64_t endFrame) noexcept;
    // The gain at whole frame `frame`.
    float gainAt(int64_t frame) const noexcept
    {
        if (frame > end) {
            return 0.0f;
        }
        return frame > start ? 1.0f - float(double(frame) - double(start)) * inverseLength : 1.0f;
    }

    int64_t readStart;
    int64_t start;
    int64_t end;
    float inverseLength;
};

class NeutralRawTimeStrechWorker final : public TimeStretchWorker {
public:
    NeutralRawTimeStrechWorker(int32_t channels, int32_t sampleRate, int64_t endFrame, int64_t readStart,
                               int64_t fadeOutFrames) noexcept
        : TimeStretchWorker(channels, sampleRate, sampleRate), fade(endFrame, readStart, fadeOutFrames)
    {
    }

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;
    void setEndPosition(int64_t endFrame) override { fade.moveTo(position, endFrame); }

    int64_t getPosition() const noexcept { return position; }
    const RawFadeWindow& getFade() const noexcept { return fade; }

private:
    BufferingTimeStretchReader<16384> source;
    int64_t position = 0;
    RawFadeWindow fade;
};

class InterpolatingTimeStrechWorker : public TimeStretchWorker {
public:
    // `repitch`: read at the time step (warp mode repitch); else at the pitch
    // ratio (the raw worker).
    InterpolatingTimeStrechWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, bool repitch) noexcept
        : TimeStretchWorker(channels, sampleRate, engineRate), repitch(repitch)
    {
    }

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    int64_t getPosition() const noexcept { return position; }
    bool isDecimating() const noexcept { return decimating; }

protected:
    // Scales the value read at 32.32 `position`; nothing here.
    virtual void applyEndFade(int64_t /*position*/, StretchFrame& /*value*/) noexcept {}

    int64_t position = 0; // 32.32 source frames since setup

private:
    BufferingTimeStretchReader<16384> source;
    StretchDecimator decimator;
    bool repitch;
    bool decimating = false;
};

class RawTimeStrechWorker final : public InterpolatingTimeStrechWorker {
public:
    RawTimeStrechWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, int64_t endFrame,
                        int64_t readStart, int64_t fadeOutFrames) noexcept
        : InterpolatingTimeStrechWorker(channels, sampleRate, engineRate, false),
          fade(endFrame, readStart, fadeOutFrames)
    {
    }

    void setEndPosition(int64_t endFrame) override { fade.moveTo(position >> 32, endFrame); }
    const RawFadeWindow& getFade() const noexcept { return fade; }

protected:
    void applyEndFade(int64_t at, StretchFrame& value) noexcept override
    {
        const float gain = fade.gainAt(at >> 32);
        value.left *= gain;
        value.right *= gain;
    }

private:
    RawFadeWindow fade;
};

} // namespace tmo::core
