/*
 * Holds what the stretch workers share: the output stage, interpolation coefficients, a two-to-one
 * decimator and the factory that picks a worker for a warp mode. Workers pass finished left and
 * right blocks to StretchOutput::write, which applies volume, gain and pan ramps and stores
 * interleaved samples in a ring. The ramps advance once per written frame, so a worker has to
 * write its silent frames as well to keep them in step.
 */
#include "tmo/timestretch/TimeStretchWorker.h"

#include <algorithm>
#include <array>

#include "dsp/FirInterpolator.h"
#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/ElastiqueTimeStretchEngine.h"
#include "tmo/timestretch/MolvanaTimeStretchWorker.h"
#include "tmo/timestretch/OverlapAddTimeStretchWorkers.h"
#include "tmo/timestretch/RawTimeStretchWorkers.h"
#include "tmo/timestretch/SliceTimeStretchWorker.h"
#include "tmo/timestretch/SubbandEnvelopeTimeStretchWorker.h"

namespace tmo::core {

namespace {

constexpr double FRACTION = 1.0 / 4294967296.0;

// A ramp sitting at the neutral value but with a slope is not neutral, because it would leave that
// value after one frame.
bool neutral(const StretchRamp& ramp, float value) noexcept
{
    return ramp.value == value && ramp.slopePerBeat == 0;
}

void advance(StretchRamp& ramp, int64_t beatsPerFrame) noexcept
{
    // beatsPerFrame is 32.32 beats. With a slope of 1 per beat and 24000 frames per beat, the
    // value rises by 1/24000 each frame.
    ramp.value = float(double(ramp.value) + double(ramp.slopePerBeat) * double(beatsPerFrame) * FRACTION);
}

// The pan law of one side: 1.0001561 in the centre, 0 far, 1.6396 near.
float panFactor(float side) noexcept
{
    return 1.1805121f * side - 0.180356f * side * side;
}

} // namespace

void StretchOutput::write(StretchOutput* out, int32_t frames, const float* left, const float* right) noexcept
{
    // The mask needs a ring size that is a power of two. The size counts floats and not frames,
    // and writeIndex moves by 2 and must stay even so that a stereo pair never straddles the end.
    const uint32_t mask = uint32_t(out->ringSize) - 1;
    float* ring = out->ring;
    const bool unityVolume = neutral(out->volume, 1.0f);
    // With every ramp neutral the slopes are all zero, so the samples can be copied and the ramps
    // left where they are.
    if (unityVolume && neutral(out->gain1, 1.0f) && neutral(out->gain2, 1.0f) && neutral(out->pan, 0.0f)) {
        for (int32_t k = 0; k < frames; ++k) {
            const uint32_t at = uint32_t(out->writeIndex) & mask;
            ring[at] = left[k];
            ring[at + 1] = right[k];
            out->writeIndex += 2;
        }
        return;
    }
    for (int32_t k = 0; k < frames; ++k) {
        float g = std::clamp(out->gain1.value * out->gain2.value, 0.0f, 1.0f);
        if (!unityVolume) {
            const float v = out->volume.value;
            // Volume is applied as a cube, so 0.5 gives a gain of 0.125. Only the product of the
            // two gains is clamped to 0..1; volume is multiplied in afterwards, outside the clamp.
            g = v * v * v * g;
        }
        float l = left[k] * g;
        float r = right[k] * g;
        // A centred pan at rest is skipped, giving exactly 1 and not the 1.0001561 of the pan law.
        // With p = 1 the left factor is 0 and the right about 1.6396.
        if (!neutral(out->pan, 0.0f)) {
            const float p = out->pan.value;
            l *= panFactor(1.0f - p);
            r *= panFactor(1.0f + p);
        }
        const uint32_t at = uint32_t(out->writeIndex) & mask;
        ring[at] = l;
        ring[at + 1] = r;
        out->writeIndex += 2;
        advance(out->volume, out->beatsPerFrame);
        advance(out->gain1, out->beatsPerFrame);
        advance(out->gain2, out->beatsPerFrame);
        advance(out->pan, out->beatsPerFrame);
    }
}

void SilentTimeStretchWorker::process(TimeStretchReader*, StretchOutput* out, uint32_t frames, int64_t, float, float,
                                      int64_t)
{
    static constexpr std::array<float, 1024> silence{};
    // Longer requests are split because the silence array holds 1024 samples.
    while (frames > 0) {
        const uint32_t n = std::min<uint32_t>(frames, uint32_t(silence.size()));
        StretchOutput::write(out, int32_t(n), silence.data(), silence.data());
        frames -= n;
    }
}

// The top 8 bits of the fraction select one of 256 rows and the next 16 interpolate within it. A
// fraction of 0x80400000 gives row 128 and beta 16384. Since beta is not normalised, the second 16
// values of a row must be differences per 1/65536 of a row step.
void stretchCoefficients(int64_t p, float* coefficients) noexcept
{
    const uint64_t fraction = uint64_t(p) & 0xFFFFFFFFu;
    const float* row = dsp::FirInterpolator::shared().row(int(fraction >> 24));
    const float beta = float((fraction >> 8) & 0xFFFF);
    for (int32_t j = 0; j < 16; ++j) {
        coefficients[j] = row[j] + beta * row[16 + j];
    }
}

// Turns two input frames into one output frame; the two half-band paths are added together, so
// halving restores unity gain.
StretchFrame StretchDecimator::process(const StretchFrame& even, const StretchFrame& odd) noexcept
{
    const StretchFrame paths = halfbandPaths(filter, even, odd);
    return {0.5f * paths.left, 0.5f * paths.right};
}

// Returns a newly allocated worker that the caller owns. For the 24-band mode, transientsMode
// becomes the onset mode and grainSize the drift option.
TimeStretchWorker* createTimeStretchWorker(int32_t warpMode, int32_t channels, int32_t sampleRate,
                                           int32_t engineRate, int64_t endFrame, int64_t readStart,
                                           int64_t fadeOutFrames, int32_t transientsMode, bool onsetSegmentsOnly,
                                           int32_t grainSize, int32_t elastiqueOption)
{
    switch (WarpMode(warpMode)) {
    case WarpMode::raw:
        // At equal rates raw playback needs no resampling and gets its own worker.
        if (sampleRate == engineRate) {
            return new NeutralRawTimeStrechWorker(channels, sampleRate, endFrame, readStart, fadeOutFrames);
        }
        return new RawTimeStrechWorker(channels, sampleRate, engineRate, endFrame, readStart, fadeOutFrames);
    case WarpMode::repitch:
        return new InterpolatingTimeStrechWorker(channels, sampleRate, engineRate, true);
    case WarpMode::stretch:
    case WarpMode::stretchSubbands:
        return new MOLVANA(channels, sampleRate, engineRate, WarpMode(warpMode) == WarpMode::stretchSubbands,
                           transientsMode, onsetSegmentsOnly, grainSize);
    case WarpMode::stretchSubbands24:
        // Only a two-channel sample is analysed in stereo.
        if (channels == 2) {
            return new MK2TimeStretchWorker<24, 2>(channels, sampleRate, engineRate, transientsMode, grainSize);
        }
        return new MK2TimeStretchWorker<24, 1>(channels, sampleRate, engineRate, transientsMode, grainSize);
    case WarpMode::slice:
        return new Slice2TimeStrechWorker(channels, sampleRate, engineRate, grainSize);
    case WarpMode::cyclic:
    case WarpMode::stretchNext:
        return new OLATimeStretchWorker(channels, sampleRate, engineRate, grainSize);
    case WarpMode::stretchComplex:
        return new ComplexTimeStretchWorker(channels, sampleRate, engineRate, grainSize);
    case WarpMode::elastiquePro:
    case WarpMode::elastique:
    case WarpMode::elastiqueEco:
    case WarpMode::elastiqueSolo:
        return new ElastiqueTimeStretchEngine(channels, sampleRate, engineRate,
                                              warpMode - int32_t(WarpMode::elastiquePro), elastiqueOption);
    default:
        // Values that name no stretching mode play silence in step.
        return new SilentTimeStretchWorker(channels, sampleRate, engineRate);
    }
}

} // namespace tmo::core
