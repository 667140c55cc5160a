#pragma once

// The interface between the background time-stretch engine and its workers.
//
// A worker turns the frames of one sample, pulled through a TimeStretchReader,
// into stereo output frames, which it appends to the engine's output ring
// through StretchOutput::write (which also applies the gain and pan ramps).
// The engine owns one worker at a time and calls it only from its background
// tasks, one call per audio block, strictly in order; a worker is never used
// by two threads at once and never on the audio thread.
//
// Units: frame positions are signed 64-bit frames counted in playback
// direction; positions with fractions, speeds, beat times and beats per frame
// are 32.32 fixed point (2^32 = 1.0); audio is float, two channels (mono
// sources read left = right).

#include <cstdint>
#include <limits>
#include <vector>

namespace tmo::core {

// A value that moves by `slopePerBeat` per beat of the timeline.
struct StretchRamp {
    float value = 0;
    float slopePerBeat = 0;
    bool operator==(const StretchRamp&) const = default;
};

// The engine's output ring as one process call may write it.
struct StretchOutput {
    int32_t ringSize = 0;   // floats in the ring, a power of two
    int32_t writeIndex = 0; // float index of the next frame's left sample (even)
    float* ring = nullptr;  // interleaved stereo frames
    StretchRamp volume;     // applied with a cubic law
    StretchRamp gain1;
    StretchRamp gain2;
    StretchRamp pan;        // -1 left .. +1 right
    int64_t beatsPerFrame = 0;

    // Appends `frames` frames. With every ramp neutral the samples are copied
    // bit for bit; otherwise each frame is scaled by the clamped gains, the
    // cubed volume and the pan law, and the ramps advance per frame.
    // Background task thread; allocates nothing.
    static void write(StretchOutput* out, int32_t frames, const float* left, const float* right) noexcept;
};

// Where a worker's source frames come from (the engine's reader).
class TimeStretchReader {
public:
    static constexpr int64_t NO_BOUNDARY = std::numeric_limits<int64_t>::max();

    virtual ~TimeStretchReader() = default;
    // The next `frames` (at most 32768) source frames, one pointer per
    // channel, valid until the next read; mono gives right = left. True and
    // the position advanced on success; on an underrun the missing frames are
    // silence, false, and the position stays (the worker skips if it used
    // them).
    virtual bool read(uint32_t frames, const float** left, const float** right) = 0;
    // The source position (32.32, whole frames) of the next slice boundary
    // strictly after `after`, or NO_BOUNDARY.
    virtual int64_t nextBoundary(int64_t sourcePosition, int64_t after, int32_t outputFrame) = 0;
    virtual void skip(int64_t frames) = 0;
};

class TimeStretchWorker {
public:
    // What the factory tells every worker: the sample's channels and rate and
    // the engine's rate (0 and 0 for a sample without data).
    TimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate) noexcept
        : channels(channels), sampleRate(sampleRate), engineRate(engineRate)
    {
    }
    // Background task thread, never the audio thread.
    virtual ~TimeStretchWorker() = default;
    // Resets all per-playback state; reads nothing (the engine positions its
    // reader afterwards).
    virtual void setup() = 0;
    // Writes exactly `frames` (at most 1024) output frames, silence when it
    // has no sound, so that the ring stays in step. `speed` is source frames
    // per output frame (0: the clip does not follow the tempo); `pitchRatio`
    // includes the rate conversion. Allocates nothing.
    virtual void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed,
                         float pitchRatio, float formantSemitones, int64_t beatsPerFrame) = 0;
    // A new end frame arrived during playback; only the raw workers use it.
    virtual void setEndPosition(int64_t /*endFrame*/) {}

    const int32_t channels;
    const int32_t sampleRate;
    const int32_t engineRate;
};

// The warp modes of "tamso_core.warp_mode" the factory tells apart.
enum class WarpMode : int32_t {
    raw = 0,
    stretch = 1,
    repitch = 2,
    stretchSubbands = 3,
    stretchSubbands24 = 4,
    slice = 5,
    cyclic = 6,
    stretchComplex = 7,
    stretchNext = 8,
    elastiquePro = 10,
    elastique = 11,
    elastiqueEco = 12,
    elastiqueSolo = 13,
};

// Writes silence: the worker of values that name no stretching mode (9 and
// above 13), so that the engine always has a worker and its ring stays in
// step.
class SilentTimeStretchWorker final : public TimeStretchWorker {
public:
    using TimeStretchWorker::TimeStretchWorker;
    void setup() override {}
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;
};

// The worker for `warpMode` (owned by the caller): the neutral raw worker for
// raw at equal rates, the interpolating raw worker at other rates, the
// interpolating worker for repitch, the worker of each stretching mode, the
// silent worker for values that name none. Background task thread; throws
// std::bad_alloc.
TimeStretchWorker* createTimeStretchWorker(int32_t warpMode, int32_t channels, int32_t sampleRate,
                                           int32_t engineRate, int64_t endFrame, int64_t readStart,
                                           int64_t fadeOutFrames, int32_t transientsMode, bool onsetSegmentsOnly,
                                           int32_t grainSize, int32_t elastiqueOption);

} // namespace tmo::core
