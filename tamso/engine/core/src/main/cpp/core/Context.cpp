/*
 * Converts between frames, beats and seconds for one chunk, and derives contexts for oversampled
 * processing. Beat times are 64-bit fixed point with 2^32 units per beat. Per-frame tables take
 * precedence over computed positions where they are set, and a tempo map over the constant tempo.
 */
#include "engine/core/Context.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr double kTwoTo32Over60 = 71582788.26666667;
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

// Tempo segment fields, eight doubles each.
enum Segment { startBeat, startSeconds, startTempo, rampSlope, rampScale, rampOffset, unused, rampLogOffset };

// Takes the last segment starting at or before the beat, which relies on ascending start beats; an
// earlier beat falls to segment 0 and is extended at its start tempo. With rampScale 0 the tempo
// is constant: a segment from beat 4 at 2 s with tempo 120 puts beat 6 at 3 s. Otherwise the
// logarithm gives the time under a changing tempo.
double secondsAt(const double* map, std::int32_t segments, double beat) noexcept {
    std::int32_t chosen = 0;
    for (std::int32_t i = 0; i < segments; ++i)
        if (map[8 * i + startBeat] <= beat)
            chosen = i;
    const double* s = map + 8 * chosen;
    if (beat == s[startBeat])
        return s[startSeconds];
    if (s[rampScale] == 0 || beat < s[startBeat])
        return s[startSeconds] + (beat - s[startBeat]) * 60.0 / s[startTempo];
    return s[rampScale] * std::log(beat * s[rampSlope] + s[rampOffset]) + (s[startSeconds] - s[rampLogOffset]);
}

} // namespace

std::int64_t Context::beatOffsetAt(std::int32_t offset) const noexcept {
    if (!advancing)
        return 0;
    // The frame passes through a 24.8 fixed-point step into single precision.
    float frame = float(std::int32_t(std::uint32_t(offset) << 8)) * (1.0f / 256.0f);
    // At tempo 120 and 48000 Hz, frame 24000 lies exactly one beat, 2^32 units, after the block
    // start.
    return std::int64_t(std::trunc(double(frame) * kTwoTo32Over60 * *tempo / sampleRate));
}

std::int64_t Context::getBeatTimeAt(std::int32_t offset) const noexcept {
    // The table has one entry per frame before oversampling: at factor 4, offset 7 reads entry 1.
    if (beatTimeTable)
        return beatTimeTable[std::size_t(std::trunc(offset / oversamplingFactor))];
    return blockBeatTime + beatOffsetAt(offset);
}

std::int64_t Context::mapSequencerTimeToBlock(std::int64_t time, std::int64_t framePosition) const noexcept {
    // framePosition has 32 fraction bits and is rounded up to a whole frame, so 2.5 becomes 3. The
    // time is then shifted by the distance between timeline and beat time at that frame.
    std::int32_t frame = std::int32_t(framePosition >> 32) + ((framePosition & 0xFFFFFFFF) != 0 ? 1 : 0);
    std::size_t index = timelineTimeTable || beatTimeTable ? std::size_t(std::trunc(frame / oversamplingFactor)) : 0;
    std::int64_t timeline = timelineTimeTable ? timelineTimeTable[index] : blockTimelineTime + beatOffsetAt(frame);
    std::int64_t beats = beatTimeTable ? beatTimeTable[index] : blockBeatTime + beatOffsetAt(frame);
    return time + timeline - beats;
}

// Signed: negative when b lies before a.
double Context::getSecondsBetween(std::int64_t a, std::int64_t b) const noexcept {
    // A map shorter than one segment is no map: reading its segment 0 would read past the table.
    if (!tempoMapActive || !tempoMap || tempoMapSize < 8)
        return double(b - a) * kTwoToMinus32 * secondsPerBeat;
    std::int32_t segments = tempoMapSize / 8;
    return secondsAt(tempoMap, segments, double(b) * kTwoToMinus32) -
           secondsAt(tempoMap, segments, double(a) * kTwoToMinus32);
}

void Context::createOversampledContext(Context& target, const Oversampling* rate) {
    Context* derived[8];
    // Set aside first and put back at the end, so this context keeps its list even if target is
    // this same context. The copy starts with an empty list.
    std::memcpy(derived, oversampledContexts, sizeof derived);
    target = *this;
    std::memset(target.oversampledContexts, 0, sizeof target.oversampledContexts);
    std::uint32_t r = std::uint32_t(std::trunc(sampleRate));
    std::uint32_t newRate = getOversampledSampleRate(r, rate);
    std::uint32_t oldRate = getOversampledSampleRate(r, oversampling);
    // With equal rates the target stays a plain copy. Going from 48000 to 96000 the ratio is 2,
    // and a chunk of 64 frames becomes 128.
    if (newRate != oldRate) {
        double ratio = double(newRate) / double(oldRate);
        target.chunkLength = std::uint32_t(std::floor(double(newRate) * chunkLength / r));
        target.sampleRate = newRate;
        target.inverseSampleRate = 1.0 / newRate;
        target.sampleFrame = std::uint64_t(double(sampleFrame) * ratio);
        target.oversamplingFactor = oversamplingFactor * ratio;
        target.oversampling = rate;
        target.latencyFrames = std::int32_t(ratio * latencyFrames);
    }
    // The list is indexed by type - 1 and has 8 places; a context of another type is filled in but
    // not listed.
    if (rate->type >= 1 && rate->type <= 8)
        derived[rate->type - 1] = &target;
    std::memcpy(oversampledContexts, derived, sizeof derived);
}

} // namespace engine
