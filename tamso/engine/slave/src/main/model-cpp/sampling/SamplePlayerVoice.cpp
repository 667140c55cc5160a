/*
 * Plays one sampler voice by moving read heads through a sample in 32.32 fixed-point frames and
 * writing interleaved stereo. startZone takes hold of the sample data, derives region, loop, gain
 * and pitch and places the first position; refreshRegion rederives the region and pitch while the
 * voice plays. render asks for the coming blocks to be loaded, packs the voice's options into a
 * key and runs the kernel compiled for that mode and key. A kernel reads the heads, moves them,
 * handles loops or grain changes and then steps the envelope, frame by frame. Its state lives in
 * the voice, so a note carries on from one call to the next.
 */
#include "tmo/sampling/SamplePlayerVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/dsp/SharedConstants.h"
#include "engine/media/SampleBlocks.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace tmo::common_atoms {

namespace {

constexpr double kOne = 4294967296.0;       // 1.0 in 32.32
constexpr double kInverseOne = 1.0 / kOne;  // 2^-32
// In 32.32 this is 2^29 = 536870912 whole frames, about 3.1 hours at 48 kHz. Positions converted
// from beyond that stick here.
constexpr double kLimit = 2305843009213693952.0; // 2^61

// Truncation toward zero into 32.32, saturated at +-2^61 (NaN gives 0), so
// that no input, however wild, overflows a difference of two of them.
inline std::int64_t fixed(double x) noexcept
{
    // NaN fails both limit tests below and would reach the integer cast, which is undefined for
    // it.
    if (!(x == x)) {
        return 0;
    }
    if (x >= kLimit) {
        return std::int64_t(1) << 61;
    }
    if (x <= -kLimit) {
        return -(std::int64_t(1) << 61);
    }
    return std::int64_t(x);
}

// Positions move by wrapping adds: defined for every input, exact for sane ones.
inline std::int64_t advance(std::int64_t position, std::int64_t step) noexcept
{
    // The sum is made in unsigned arithmetic because signed overflow is undefined, while unsigned
    // addition wraps.
    return std::int64_t(std::uint64_t(position) + std::uint64_t(step));
}

inline std::int64_t difference(std::int64_t a, std::int64_t b) noexcept
{
    return std::int64_t(std::uint64_t(a) - std::uint64_t(b));
}

// Negating as unsigned also covers the most negative step, whose magnitude 2^63 has no signed
// 64-bit form.
inline std::uint64_t magnitude(std::int64_t step) noexcept
{
    return step < 0 ? 0 - std::uint64_t(step) : std::uint64_t(step);
}

// Blend weight with zero slope at both ends: 0 gives 0, 0.25 gives 0.15625, 1 gives 1. It does not
// clamp, so callers must keep x within 0..1.
inline float smoothstep(float x) noexcept { return x * x * (3.0f - 2.0f * x); }

// n taps (a multiple of 8), eight partial sums.
inline float dot(const float* coefficients, const float* frames, std::uint32_t taps) noexcept
{
    float sums[8] = {};
    // Whole groups of eight are read, so a count such as 12 would run on to element 15. The sums
    // are independent of each other, which lets the inner loop be vectorised.
    for (std::uint32_t k = 0; k < taps; k += 8) {
        for (std::uint32_t l = 0; l < 8; ++l) {
            sums[l] += coefficients[k + l] * frames[k + l];
        }
    }
    return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
}

// Gives the raw interpolated pair. The head's gain and the voice's amplitude are left to the
// caller, and m is the size of the step per output frame.
inline void stereoValue(const SamplePlayHead& head, const engine::SampleBlocks* blocks, std::uint64_t m,
                        SampleFetchCache& cache, float* lr) noexcept
{
    engine::SampleInterpolator::interpolateStereo(engine::SharedConstants::sincTable(), lr, blocks, head.position, m,
                                                  cache);
}

// Chosen at compile time, so the frame loop carries no test for overwriting versus mixing.
template <bool kAdd>
inline void put(float* frame, float left, float right) noexcept
{
    if constexpr (kAdd) {
        frame[0] += left;
        frame[1] += right;
    } else {
        frame[0] = left;
        frame[1] = right;
    }
}

// Turns the bits of a kernel's key into constants, so that if constexpr drops the branches a given
// kernel does not use.
template <std::uint32_t kKey>
struct Flags {
    static constexpr bool oversampled = (kKey & kOversampled4x) != 0;
    static constexpr bool positionDriven = (kKey & kPositionDriven) != 0;
    static constexpr bool accumulate = (kKey & kAccumulate) != 0;
    static constexpr bool stereo = (kKey & kStereo) != 0;
};

// Output frames of a run: four a control frame when oversampled, each reading
// its control frame's inputs and its own sub-frame of the pitch offset.
template <bool kOversampled>
struct Run {
    static std::uint32_t first(std::uint32_t controlFrame) noexcept
    {
        // Oversampled, control frame 3 begins at output frame 12; frames 12 to 15 map back to it
        // through control.
        return kOversampled ? 4 * controlFrame : controlFrame;
    }
    static std::uint32_t control(std::uint32_t frame) noexcept { return kOversampled ? frame >> 2 : frame; }
    // The frame's pitch in semitones: offset plus key pitch times keytrack.
    static float pitch(const SampleKernelInputs& in, float keytrack, std::uint32_t frame) noexcept
    {
        const std::uint32_t j = control(frame);
        const std::uint32_t sub = kOversampled ? (frame & 3) : 0;
        // Oversampled, the four sub-frame offsets lie side by side from the control frame's slot:
        // output frame 14 reads slot 3 * stride + 2. A key pitch of 2 with keytrack 0.5 and offset
        // 0.25 gives 1.25 semitones.
        return std::fma(in.keyPitch.at(j * in.keyPitch.stride), keytrack,
                        in.pitchOffset.at(j * in.pitchOffset.stride + sub));
    }
};

// Every kernel's entry: the note's base step, with the sample's pitch.
inline void enter(SamplePlayerVoice& voice) noexcept
{
    // File frames per output frame, negative when the sample plays in reverse. A ratio of 0.25
    // raised by 12 semitones gives 0.5, stored as 2147483648. Recomputing it on entry is what
    // makes a pitch changed by refreshRegion heard.
    voice.baseIncrement = fixed(voice.rateRatio64 * kOne * (voice.reverse ? -1.0 : 1.0) *
                                std::exp2(double(voice.pitchSemitones) / 12.0));
}

inline void leave(const SamplePlayerVoice& voice, float* positionOut) noexcept
{
    // The position is reported once per call, in seconds from the start of the file: frame 96000
    // at 48 kHz gives 2.0.
    if (positionOut != nullptr) {
        *positionOut = float(double(voice.reportedPosition) * kInverseOne) / voice.sampleRate;
    }
}

inline const engine::SampleBlocks* blocksOf(engine::MedaItem* const* sample) noexcept
{
    // Both levels may be null: the pointer to the handle and the handle itself. The kernels pass a
    // null result on to the fetch.
    return sample != nullptr && *sample != nullptr ? (*sample)->blocks() : nullptr;
}

} // namespace

// The generator feeds the grain jitter. Its seed comes from the process-wide std::rand sequence,
// so std::srand decides which jitter a voice gets.
SamplePlayerVoice::SamplePlayerVoice() : generator(std::uint32_t(std::rand())) {}

SamplePlayerVoice::~SamplePlayerVoice() { release(); }

void SamplePlayerVoice::dropResource() noexcept
{
    // The voice count is given back while this voice still holds its reference; after the
    // decrement the object may no longer be touched. Clearing the pointer makes a second call do
    // nothing.
    if (resource != nullptr) {
        resource->countVoice(-1);
        resource->decrementRefCount();
        resource = nullptr;
    }
}

// Lets go of the audio but keeps the resource and its reference. startZone relies on this when the
// data has no playable blocks: render then finds no sample and returns false.
void SamplePlayerVoice::detachSample()
{
    setSample(nullptr);
    clearRanges();
}

void SamplePlayerVoice::release()
{
    detachSample();
    dropResource();
}

// The power is computed only when the pitch differs from the last one, since it often holds for
// many frames. 12 semitones give 2.0 and -12 give 0.5. A NaN pitch never equals the stored one and
// so is recomputed each time.
void SamplePlayerVoice::refreshPitch(float e, bool doublePrecision) noexcept
{
    if (e != lastPitch) {
        cachedPitchRatio = doublePrecision ? std::exp2(double(e) / 12.0) : double(std::exp2f(e / 12.0f));
        lastPitch = e;
    }
}

// Fades advance by distance travelled in file frames, not by output frames, so a voice that reads
// twice as fast fades out in half the time and one that stands still holds its level. Release
// comes first: it ramps down from wherever a fade-in had got to.
void SamplePlayerVoice::envelope(double travelled) noexcept
{
    const float t = float(travelled);
    if (releasing) {
        amplitude = std::max(0.0f, amplitude + fadeOutRate * t);
    } else if (fadingIn) {
        amplitude += fadeInRate * t;
        // The last step may overshoot, so the level is pinned to the target before the fade-in
        // ends.
        if (amplitude >= fadeInTarget) {
            amplitude = fadeInTarget;
            fadingIn = 0;
        }
    }
}

// Turns the region, given in seconds, into 32.32 file frames. start is the lower end and
// reverseStart the upper end, whichever way the voice plays; stopPoint is where the fade-out has
// to begin. It uses sampleRate, sampleRate64, reverse and fadeOutTime, so these must be set first.
void SamplePlayerVoice::computeRegion(bool positionDriven, double startOffset, double loopStartOffset,
                                      double loopLengthScale, bool withLoop)
{
    const tmo::core::SingleSampleResourceData& data = *resource;
    const double f = sampleRate64 * kOne;
    const double length = data.sampleEnd - data.sampleStart;
    const double fade = double(fadeOutTime) * double(sampleRate) * kOne;
    // The start offset moves the end that playback begins from. For a region of 1 s to 3 s at 48
    // kHz and an offset of 0.25, forward play starts at 1.5 s, frame 72000, and reverse play at
    // 2.5 s, frame 120000. A driven position spans the whole region, so the offset is ignored
    // there.
    start = positionDriven || reverse ? fixed(f * data.sampleStart)
                                      : fixed(f * (data.sampleStart + startOffset * length));
    if (reverse) {
        stopPoint = std::max<std::int64_t>(0, fixed(double(start) + fade));
        reverseStart = positionDriven ? fixed(f * data.sampleEnd)
                                      : fixed(f * (data.sampleEnd + startOffset * (data.sampleStart - data.sampleEnd)));
    } else {
        reverseStart = fixed(f * data.sampleEnd);
        // The fade-out has to finish at the region's end, so it starts that much earlier: 0.1 s at
        // 48 kHz puts the stop point 4800 frames before it.
        stopPoint = std::max<std::int64_t>(0, fixed(double(reverseStart) - fade));
    }
    if (withLoop) {
        const double shifted = data.loopStart + loopStartOffset * length;
        loopStart = fixed(f * shifted);
        loopEnd = fixed(f * (shifted + loopLengthScale * (data.loopEnd - data.loopStart)));
        // The crossfade is a fraction of the loop's length, capped at loopStart because wrapHead
        // places the new head that far before the loop. A loop from 1 s to 2 s with a fraction of
        // 0.25 fades over 0.25 s; a loop that starts at frame 0 gets no crossfade.
        crossfadeLength = std::min(loopStart, fixed(double(loopEnd - loopStart) * data.loopCrossfadeLength));
    }
}

void SamplePlayerVoice::startZone(tmo::core::SingleSampleResourceData* sample, const SampleZoneStart& trigger,
                                  double engineRate)
{
    for (SamplePlayHead& head : heads) {
        head = SamplePlayHead{};
    }
    noteKey = trigger.key;
    // The old data is released before the new is taken. Each resource held here carries one
    // reference and one voice count, which dropResource gives back together.
    if (resource != sample) {
        dropResource();
        if (sample != nullptr) {
            sample->incrementRefCount();
            sample->countVoice(+1);
        }
        resource = sample;
    } else if (resource != nullptr) {
        // The same data again: its count stays as it was.
        resource->countVoice(-1);
        resource->countVoice(+1);
    }
    // Frames per second as the kernel loop runs, which is four times the engine's rate when
    // oversampled. Grain lengths are counted in these frames.
    processingRate = float(engineRate * (oversampled ? 4.0 : 1.0));

    engine::MedaItem* handle = resource != nullptr ? resource->sample : nullptr;
    engine::SampleBlocks* blocks = handle != nullptr ? handle->blocks() : nullptr;
    // The negated test also turns away a NaN rate, and it guards the division by engineRate below.
    if (blocks == nullptr || !(engineRate > 0.0)) {
        detachSample();
    } else {
        const tmo::core::SingleSampleResourceData& data = *resource;
        const double fileRate = double(blocks->sampleRate);
        // File frames per output frame: a 44100 Hz file in a 48000 Hz engine gives 0.91875, or
        // 0.2296875 when oversampled.
        rateRatio64 = fileRate * (1.0 / engineRate) * (oversampled ? 0.25 : 1.0);
        rateRatio = float(rateRatio64);
        // Key 67 on a root of 60 without fine tuning gives 7 semitones at a keytrack of 1 and 3.5
        // at 0.5. At 0 the sample sounds the same on each key.
        pitchSemitones = float(((trigger.key - data.rootKey) + double(data.fineTune)) * data.keytrack);
        channels = blocks->channelCount;
        // Acquire order makes what another thread wrote before a release store of this count
        // visible here once the count is read.
        frameCount = std::int64_t(blocks->frameCount.load(std::memory_order_acquire));
        sampleRate = blocks->sampleRate;
        sampleRate64 = fileRate;
        // One second in whole frames, used by render as its look-ahead. The clamp keeps the cast
        // to 32 bits defined.
        sampleRateFrames = std::int32_t(std::clamp(fileRate, 0.0, 2147483647.0));
        setSample(handle);

        mode = trigger.mode;
        oneShot = trigger.oneShot;
        speed = trigger.speed;
        // The factor is log2(10) / 20, so this equals 10^(dB / 20): 0 dB leaves the gain as it is
        // and -20 dB gives a tenth.
        amplitude = trigger.gain * std::exp2(data.gainDb * 0.16609640474436813f);
        reverse = data.reverse != 0;

        // A one-shot's fade-out may only use what its fade-in leaves: in a 1 s region with a 0.3 s
        // fade-in, 0.9 s is cut to 0.7 s. Other voices get a 1 ms ramp instead of a hard stop.
        fadeOutTime = oneShot == 1
                          ? float(std::max(0.0, std::min(trigger.fadeOutTime,
                                                         (data.sampleEnd - data.sampleStart) - trigger.fadeInTime)))
                          : 0.001f;
        if (!(fadeOutTime >= 0.0f)) {
            fadeOutTime = 0.0f;
        }
        computeRegion(trigger.positionDriven, trigger.startOffset, trigger.loopStartOffset, trigger.loopLengthScale,
                      true);

        // A fade shorter than a frame ends within the frame that starts it.
        const double fadeFrames = std::floor(double(fadeOutTime) * fileRate);
        // A negative slope per file frame, taken from the full amplitude before the fade-in below
        // sets that to zero. 1 ms at 48 kHz is 48 frames, so an amplitude of 0.5 falls by about
        // 0.0104 a frame.
        fadeOutRate = -amplitude / float(std::max(1.0, fadeFrames));
        releasing = 0;
        loopEntered = 0;
        passDirection = 0;
        currentHead = 0;
        crossfadeRemaining = 0.0f;
        fadingIn = 0;
        loopMode = oneShot == 1 ? 0 : data.loopMode;
        // The unpitched step; enter replaces it with the pitched one when a kernel starts.
        // refreshRegion also takes a non-zero value as the sign that the voice has been started.
        baseIncrement = fixed((reverse ? -rateRatio64 : rateRatio64) * kOne);
        keytrack = float(data.keytrack);

        const std::int64_t p0 = reverse ? reverseStart : start;
        if (mode == Repitch) {
            // Equal current and previous positions mean that the first step has no earlier
            // movement to look back on. With no crossfade pending, this head is heard alone.
            heads[0].position = heads[0].previousPosition = p0;
            heads[0].gain = 1.0f;
        } else if (mode == Granular || mode == PitchSynchronous) {
            reportedPosition = p0;
            readIncrement = fixed(speed * kOne * rateRatio64);
            // In the grain modes this field is a phase that counts up from 0 to 1, while in
            // Repitch it counts down. Starting it at 1 with no increment makes the first frame
            // rendered launch the first grain.
            crossfadeRemaining = 1.0f;
            grainPhaseIncrement = 0.0f;
        }
    }
    // Comes after the block above because it needs the final amplitude as its target. Testing for
    // a positive time avoids dividing by zero.
    if (trigger.oneShot == 1 && trigger.fadeInTime > 0.0) {
        fadingIn = 1;
        fadeInTarget = amplitude;
        fadeInRate = float(amplitude / (trigger.fadeInTime * engineRate));
        amplitude = 0.0f;
    }
}

void SamplePlayerVoice::refreshRegion(bool positionDriven, double startOffset, double loopStartOffset,
                                      double loopLengthScale)
{
    // A voice that was never started has no rates to convert with, so there is nothing to refresh.
    if (resource == nullptr || baseIncrement == 0) {
        return;
    }
    // With a driven position the loop points keep their earlier values. Amplitude, fade slopes and
    // direction are not refreshed either, so changes to those in the data wait for the next
    // startZone.
    computeRegion(positionDriven, startOffset, loopStartOffset, loopLengthScale, !positionDriven);
    const tmo::core::SingleSampleResourceData& data = *resource;
    loopMode = oneShot == 1 ? 0 : data.loopMode;
    pitchSemitones = float(((noteKey - data.rootKey) + double(data.fineTune)) * data.keytrack);
    keytrack = float(data.keytrack);
}

bool SamplePlayerVoice::render(bool positionDriven, std::uint32_t from, std::uint32_t to, float* out,
                               float* positionOut, const SampleKernelInputs& in, bool accumulate)
{
    // A zero amplitude ends the voice unless a fade-in is still raising it from zero. On false
    // nothing has been written to out, so the caller must not expect silence there.
    if (sample == nullptr || sample->blocks() == nullptr || (!fadingIn && !(amplitude > 0.0f))) {
        return false;
    }
    // Keep the next second of the sample, in the play direction, in memory.
    const std::int64_t p = std::max<std::int64_t>(0, heads[currentHead & 3].position >> 32);
    const std::int64_t q = reverse ? p - sampleRateFrames : std::max<std::int64_t>(0, p + sampleRateFrames);
    const std::int64_t lo = std::max<std::int64_t>(0, std::min(p, q));
    const std::int64_t hi = std::max(p, q);
    const std::int64_t blockLimit = std::numeric_limits<std::int32_t>::max();
    const std::int32_t first = hi == lo ? -1 : std::int32_t(std::min(lo / 65536, blockLimit));
    // Blocks hold 65536 frames, and the end is rounded up. Forward from frame 100000 at 48 kHz the
    // range ends at 148000, giving a first of 1 and a last of 3. An empty range becomes -1 for
    // both.
    const std::int32_t last = hi == lo ? -1 : std::int32_t(std::min((hi + 65535) / 65536, blockLimit));
    firstFrame = std::uint64_t(lo);
    endFrame = std::uint64_t(hi);
    // The frame range changes with nearly each call, the block range only when a block boundary is
    // crossed, so the media manager is asked only then.
    if (first != firstBlock || last != lastBlock) {
        firstBlock = first;
        lastBlock = last;
        engine::MediaManager::requestUpdateSampleBlockRangesToLoad(sample, *this);
    }

    // One bit per option; the result picks the column in the kernel table. Files with more than
    // two channels take the stereo path too.
    const std::uint32_t key = (oversampled ? kOversampled4x : 0u) | (positionDriven ? kPositionDriven : 0u) |
                              (accumulate ? kAccumulate : 0u) | (channels >= 2 ? kStereo : 0u);
    const Kernel kernel = kernelFor(mode, key);
    if (kernel == nullptr) {
        return false;
    }
    kernel(*this, &sample, from, to, out, positionOut, in);
    return true;
}

// ---- fetch ----

float SamplePlayerVoice::headValue(const SamplePlayHead& head, const engine::SampleBlocks* blocks, std::uint64_t m,
                                   SampleFetchCache& cache) noexcept
{
    const std::uint32_t row = engine::SampleInterpolator::tableForRate(m);
    const std::uint32_t taps = engine::SharedConstants::tapCount(row);
    // Centres the taps on the position: with 16 taps at frame 100.5 they cover frames 93 to 108,
    // eight on each side of the point.
    const std::int64_t first = (head.position >> 32) - std::int64_t(taps / 2) + 1;
    // The window is refilled only when the taps leave it. It is read from the first tap onwards,
    // so forward steps are served from it for a while.
    if (first < cache.startFrame || first + taps > cache.startFrame + SampleFetchCache::kFrames) {
        cache.startFrame = first;
        if (blocks != nullptr) {
            blocks->readChannel(cache.left, 0, first, SampleFetchCache::kFrames);
        } else {
            std::memset(cache.left, 0, sizeof cache.left);
        }
    }
    // The top ten bits of the fraction choose the phase, 0 to 1023; a fraction of 0.5 gives 512.
    // There is no blending between neighbouring phases.
    const std::uint32_t phase = std::uint32_t(head.position) >> 22;
    const float* coefficients =
        engine::SharedConstants::sincTable() +
        (std::size_t(row) * engine::SharedConstants::kSincPhases + phase) * engine::SharedConstants::kSincStride;
    return dot(coefficients, cache.left + (first - cache.startFrame), taps);
}

float SamplePlayerVoice::monoFrame(const engine::SampleBlocks* blocks, std::uint64_t m,
                                   SampleFetchCache* caches) const noexcept
{
    const std::uint32_t c = currentHead & 1;
    const std::uint32_t o = c ^ 1;
    const float x = crossfadeRemaining;
    float v;
    // Comparing with exact zero works because the code that ends a blend stores a literal 0. It
    // spares the second fetch for most of a note.
    if (x == 0.0f) {
        v = headValue(heads[c], blocks, m, caches[c]) * heads[c].gain;
    } else {
        const float s = smoothstep(x);
        const float a = headValue(heads[c], blocks, m, caches[c]) * heads[c].gain;
        const float b = headValue(heads[o], blocks, m, caches[o]) * heads[o].gain;
        // Equals (1 - s) * a + s * b. At x = 1 only the outgoing head b is heard, and as x falls
        // to 0 the current head a takes over; at 0.25 b still has a weight of 0.15625.
        v = a - s * (a - b);
    }
    return v * amplitude;
}

void SamplePlayerVoice::writeMonoFrame(float* frame, const engine::SampleBlocks* blocks, std::uint64_t m,
                                       SampleFetchCache* caches) const noexcept
{
    const float v = monoFrame(blocks, m, caches);
    frame[0] = v;
    frame[1] = v;
}

void SamplePlayerVoice::addMonoFrame(float* frame, const engine::SampleBlocks* blocks, std::uint64_t m,
                                     SampleFetchCache* caches) const noexcept
{
    const float v = monoFrame(blocks, m, caches);
    frame[0] += v;
    frame[1] += v;
}

// ---- loops ----

bool SamplePlayerVoice::shouldWrapHead(std::uint32_t index, bool negative) noexcept
{
    if (loopMode == 0) {
        return false;
    }
    const SamplePlayHead& head = heads[index];
    // Remembered before the update below, so that the previous position only counts if the loop
    // had already been entered by an earlier step.
    const bool wasEntered = loopEntered != 0;
    if (loopStart <= head.position && head.position < loopEnd) {
        loopEntered = 1;
    }
    // True when the head moves towards higher frames: a forward head with a positive step, or a
    // backwards head with a negative one.
    const bool up = (head.backwards != 0) == negative;
    // The wrap comes one crossfade early, so that the old head still has material to play while it
    // fades. For a loop of 48000 to 96000 with 4800 frames of crossfade, the limit is 91200 going
    // up and 52800 going down.
    const std::int64_t threshold = up ? loopEnd - std::min(loopStart, crossfadeLength) : loopStart + crossfadeLength;
    const auto reached = [&](std::int64_t position) { return up ? position >= threshold : position < threshold; };
    // No wrap may start during a blend, because both heads are then in use and wrapHead would
    // overwrite one that is still heard.
    if (wasEntered && crossfadeRemaining == 0.0f && reached(head.previousPosition)) {
        return true;
    }
    return loopEntered && crossfadeRemaining == 0.0f && reached(head.position);
}

void SamplePlayerVoice::wrapHead(std::int64_t step) noexcept
{
    const std::uint32_t c = currentHead & 1;
    const std::uint32_t n = c ^ 1;
    const bool negative = step < 0;
    const std::int64_t x = crossfadeLength;
    const std::int64_t length = loopEnd - loopStart;
    // d becomes the distance the head has gone past the wrap threshold. Going up with the loop
    // 48000 to 96000 and a crossfade of 4800, position 91210 gives -4790 + 4800 = 10.
    std::int64_t d = (passDirection != 0) == negative ? difference(heads[c].position, loopEnd)
                                                      : difference(loopStart, heads[c].position);
    d = advance(d, x);
    // The remainder of a negative number is negative in C++, so the length is added and the
    // remainder taken again: -10 in 48000 becomes 47990. An empty or inverted loop gives 0 instead
    // of a division by zero.
    const std::int64_t offset = length > 0 ? ((d % length) + length) % length : 0;
    // In loop mode 2 a first pass ends by turning round; a pass that is already turned goes back
    // to the voice's own direction.
    const bool turn = loopMode == 2 && passDirection == 0;
    SamplePlayHead& head = heads[n];
    if (negative != turn) {
        // Enters from above, moving down. Continuing the example, a turn starts at 96000 - 10 +
        // 4800 = 100790 and is at 95990 when the fade ends, as the old head reaches 96010.
        head.position = loopEnd - offset + x;
        head.backwards = negative ? 0 : 1;
    } else {
        // Enters from below, moving up. In the example a plain loop starts at 48000 - 4800 + 10 =
        // 43210 and reaches 48010 as the old head reaches 96010, one loop length apart.
        head.position = std::max<std::int64_t>(0, loopStart - x + offset);
        head.backwards = negative ? 1 : 0;
    }
    head.previousPosition = head.position;
    // A wrapped head plays with its own sign whichever way it runs: an
    // inverted backward pass would cancel the turn's blend.
    head.gain = 1.0f;
    passDirection = head.backwards;
    currentHead = n;
    crossfadeRate = x > 0 ? float(kOne / double(x)) : 1.0f;
    // The blend begins one step in, since this runs after the heads have moved: 4800 frames at a
    // step of 1 leave about 0.9998. Without a crossfade length the blend spans one file frame.
    crossfadeRemaining = 1.0f - float(double(magnitude(step)) * kInverseOne) * crossfadeRate;
    if (!(crossfadeRemaining > 0.0f)) {
        crossfadeRemaining = 0.0f;
    }
}

// Applies loop and region limits to the position that the grain kernels follow; u is the step just
// taken, and its sign tells which limit can have been crossed.
void SamplePlayerVoice::constrainReportedPosition(std::int64_t u) noexcept
{
    if (loopMode != 0) {
        if (loopStart <= reportedPosition && reportedPosition < loopEnd) {
            loopEntered = 1;
        }
        if (loopEntered) {
            if (u >= 0 && reportedPosition >= loopEnd) {
                if (loopMode == 2) {
                    // The position keeps its overshoot; the flipped flag makes stepVirtualPosition
                    // send the next step the other way.
                    passDirection ^= 1;
                } else if (loopMode == 1) {
                    // Moves back by one loop length, keeping the overshoot: 96010 in a loop of
                    // 48000 to 96000 becomes 48010.
                    reportedPosition = advance(reportedPosition, loopStart - loopEnd);
                }
            } else if (u < 0 && reportedPosition < loopStart) {
                if (loopMode == 2) {
                    passDirection ^= 1;
                } else if (loopMode == 1) {
                    reportedPosition = advance(reportedPosition, loopEnd - loopStart);
                }
            }
            // Once inside the loop, the loop's own limits rule and the start of the region no
            // longer holds the position.
            return;
        }
    } else {
        if (reverse ? reportedPosition < stopPoint : reportedPosition >= stopPoint) {
            releasing = 1;
        }
        if (loopEntered) {
            return;
        }
    }
    // Only movement against the play direction can cross the point where playback began, so a step
    // with it needs no clamp.
    const bool withPlay = reverse ? u < 0 : u >= 0;
    if (withPlay) {
        return;
    }
    // Played backwards past its beginning, a one-shot starts to fade out, while other voices just
    // wait at the limit.
    if (reverse) {
        if (oneShot == 1 && reportedPosition > reverseStart) {
            releasing = 1;
        }
        reportedPosition = std::min(reportedPosition, reverseStart);
    } else {
        if (oneShot == 1 && reportedPosition < start) {
            releasing = 1;
        }
        reportedPosition = std::max(reportedPosition, start);
    }
}

// ---- kernels ----

template <std::uint32_t kKey>
void SamplePlayerVoice::renderRepitch(SamplePlayerVoice& v, engine::MedaItem* const* sample, std::uint32_t firstFrame,
                                      std::uint32_t endFrame, float* out, float* positionOut,
                                      const SampleKernelInputs& in)
{
    using F = Flags<kKey>;
    enter(v);
    SampleFetchCache caches[4];
    const engine::SampleBlocks* blocks = blocksOf(sample);
    const std::uint32_t begin = Run<F::oversampled>::first(firstFrame);
    const std::uint32_t end = Run<F::oversampled>::first(endFrame);
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t j = Run<F::oversampled>::control(i);
        const float e = Run<F::oversampled>::pitch(in, v.keytrack, i);
        v.refreshPitch(e, false);
        float* frame = out + 2 * std::size_t(i);
        if constexpr (F::positionDriven) {
            // An input of 0 is the region's start and 1 its end, so 0.5 on frames 48000 to 144000
            // reads frame 96000.
            const std::int64_t p =
                advance(v.start, fixed(double(in.speedOrPosition.at(j * in.speedOrPosition.stride)) *
                                       double(v.reverseStart - v.start)));
            // The input's own movement serves as the step: it picks the interpolation table and
            // drives the envelope. While the input stands still, m is 0 and fades pause.
            const std::int64_t delta = difference(p, v.reportedPosition);
            v.reportedPosition = p;
            v.heads[0].position = v.heads[0].previousPosition = p;
            const std::uint64_t m = magnitude(delta);
            if constexpr (F::stereo) {
                float lr[2];
                stereoValue(v.heads[0], blocks, m, caches[0], lr);
                const float g = v.heads[0].gain * v.amplitude;
                put<F::accumulate>(frame, lr[0] * g, lr[1] * g);
            } else {
                const float value = headValue(v.heads[0], blocks, m, caches[0]) * v.heads[0].gain * v.amplitude;
                put<F::accumulate>(frame, value, value);
            }
            v.envelope(double(m) * kInverseOne);
            continue;
        }
        v.speed = double(in.speedOrPosition.at(j * in.speedOrPosition.stride));
        // Speed and pitch multiply into one step, so in this mode they change together: half speed
        // with a pitch ratio of 2 reads at the base rate.
        const std::int64_t h = fixed(v.speed * (v.cachedPitchRatio * double(v.baseIncrement)));
        const std::uint64_t m = magnitude(h);
        if constexpr (F::stereo) {
            const std::uint32_t c = v.currentHead & 1;
            const std::uint32_t o = c ^ 1;
            float now[2];
            stereoValue(v.heads[c], blocks, m, caches[c], now);
            const float gc = v.heads[c].gain;
            float left = now[0] * gc;
            float right = now[1] * gc;
            // The same blend as in monoFrame, written out for two channels.
            if (v.crossfadeRemaining != 0.0f) {
                float old[2];
                stereoValue(v.heads[o], blocks, m, caches[o], old);
                const float s = smoothstep(v.crossfadeRemaining);
                const float go = v.heads[o].gain;
                left = old[0] * s * go + now[0] * (1.0f - s) * gc;
                right = old[1] * s * go + now[1] * (1.0f - s) * gc;
            }
            put<F::accumulate>(frame, left * v.amplitude, right * v.amplitude);
        } else if constexpr (F::accumulate) {
            v.addMonoFrame(frame, blocks, m, caches);
        } else {
            v.writeMonoFrame(frame, blocks, m, caches);
        }
        // Both heads move, so the outgoing one plays on beneath the crossfade.
        for (std::uint32_t k = 0; k < 2; ++k) {
            SamplePlayHead& head = v.heads[k];
            head.previousPosition = head.position;
            head.position = advance(head.position, head.backwards ? std::int64_t(0 - std::uint64_t(h)) : h);
            // Before the loop is entered, negative speed may not take a head back past the point
            // where playback began.
            if (v.speed < 0.0 && !v.loopEntered) {
                head.position = v.reverse ? std::min(head.position, v.reverseStart) : std::max(head.position, v.start);
            }
        }
        const std::uint32_t c = v.currentHead & 1;
        // During a crossfade the outgoing head is reported, so the position runs on to the loop's
        // edge and jumps only when the blend is over.
        v.reportedPosition = v.crossfadeRemaining != 0.0f ? v.heads[c ^ 1].position : v.heads[c].position;
        if (v.oneShot == 1 && v.speed < 0.0 && !v.loopEntered &&
            (v.reverse ? v.reportedPosition >= v.reverseStart : v.reportedPosition <= v.start)) {
            v.releasing = 1;
        }
        // A looping voice passes the stop point without releasing; only one without a loop begins
        // its fade-out there.
        if (v.loopMode == 0 &&
            (v.reverse ? v.heads[c].position < v.stopPoint : v.heads[c].position >= v.stopPoint)) {
            v.releasing = 1;
        }
        if (v.shouldWrapHead(c, h < 0)) {
            v.wrapHead(h);
        } else if (v.crossfadeRemaining > 0.0f) {
            // Skipped on the frame that wraps, because wrapHead has already taken that step off.
            // The blend runs by file frames, so it ends when the heads have covered the crossfade
            // length.
            v.crossfadeRemaining -= float(double(m) * kInverseOne) * v.crossfadeRate;
            if (!(v.crossfadeRemaining > 0.0f)) {
                v.crossfadeRemaining = 0.0f;
            }
        }
        v.envelope(double(m) * kInverseOne);
    }
    leave(v, positionOut);
}

namespace {

// The virtual play position's step of the grain families; returns the step.
template <bool kPositionDriven>
inline std::int64_t stepVirtualPosition(SamplePlayerVoice& v, float input, bool granular) noexcept
{
    if constexpr (kPositionDriven) {
        const std::int64_t p = advance(v.start, fixed(double(input) * double(v.reverseStart - v.start)));
        const std::int64_t change = difference(p, v.reportedPosition);
        v.reportedPosition = p;
        // A granular voice treats a driven position as standing still, so its grains are centred
        // in time without regard to the input's drift.
        v.readIncrement = granular ? 0 : change;
        return v.readIncrement;
    } else {
        v.speed = double(input);
        // Pitch is left out, so the play position keeps its tempo whatever the key. At a ratio of
        // 1, speed 0.5 and 12 semitones up, it moves half a frame while grains read two. The sign
        // flips for a reversed voice and again on a turned pass.
        v.readIncrement = fixed(kOne * v.rateRatio64 * ((v.passDirection != 0) == (v.reverse != 0) ? v.speed : -v.speed));
        v.reportedPosition = advance(v.reportedPosition, v.readIncrement);
        v.constrainReportedPosition(v.readIncrement);
        return v.readIncrement;
    }
}

} // namespace

template <std::uint32_t kKey>
void SamplePlayerVoice::renderGranular(SamplePlayerVoice& v, engine::MedaItem* const* sample, std::uint32_t firstFrame,
                                       std::uint32_t endFrame, float* out, float* positionOut,
                                       const SampleKernelInputs& in)
{
    using F = Flags<kKey>;
    enter(v);
    SampleFetchCache caches[4];
    const engine::SampleBlocks* blocks = blocksOf(sample);
    std::uniform_real_distribution<float> jitterDraw(-0.5f, 0.5f);
    const std::uint32_t begin = Run<F::oversampled>::first(firstFrame);
    const std::uint32_t end = Run<F::oversampled>::first(endFrame);
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t j = Run<F::oversampled>::control(i);
        const float e = Run<F::oversampled>::pitch(in, v.keytrack, i);
        v.refreshPitch(e, true);
        // Speed is absent here: it moves the virtual position, while the grains read at the
        // pitched rate alone.
        const std::int64_t h = fixed(v.cachedPitchRatio * double(v.baseIncrement));
        const std::uint64_t m = magnitude(h);

        const float d = v.crossfadeRemaining;
        // Close to an equal-power curve without a square root: 0 gives 0, 0.5 gives 0.7071 and 1
        // gives 1. fall is its mirror image, so both grains are about 3 dB down at the middle.
        const float rise = 1.8284f * d - 0.8284f * d * d;
        const float fall = 1.8284f * (1.0f - d) - 0.8284f * (1.0f - d) * (1.0f - d);
        const std::uint32_t c = v.currentHead & 1;
        const std::uint32_t o = c ^ 1;
        float* frame = out + 2 * std::size_t(i);
        if constexpr (F::stereo) {
            float now[2];
            float old[2];
            stereoValue(v.heads[o], blocks, m, caches[o], old);
            stereoValue(v.heads[c], blocks, m, caches[c], now);
            const float wo = fall * v.heads[o].gain;
            const float wc = rise * v.heads[c].gain;
            put<F::accumulate>(frame, (old[0] * wo + now[0] * wc) * v.amplitude,
                               (old[1] * wo + now[1] * wc) * v.amplitude);
        } else {
            const float value = (headValue(v.heads[o], blocks, m, caches[o]) * fall * v.heads[o].gain +
                                 headValue(v.heads[c], blocks, m, caches[c]) * rise * v.heads[c].gain) *
                                v.amplitude;
            put<F::accumulate>(frame, value, value);
        }
        for (std::uint32_t k = 0; k < 2; ++k) {
            SamplePlayHead& head = v.heads[k];
            head.previousPosition = head.position;
            head.position = advance(head.position, head.backwards ? std::int64_t(0 - std::uint64_t(h)) : h);
        }
        stepVirtualPosition<F::positionDriven>(v, in.speedOrPosition.at(j * in.speedOrPosition.stride), true);

        v.crossfadeRemaining += v.grainPhaseIncrement;
        if (v.crossfadeRemaining >= 1.0f) {
            const double grainSize = double(in.grainSize.at(j * in.grainSize.stride));
            // Grain length in output frames, at least one so that the divisions by n hold: 0.05 s
            // at 48000 is 2400.
            const double n = std::max(1.0, grainSize * double(v.processingRate));
            const std::uint32_t next = c ^ 1;
            const double r = double(jitterDraw(v.generator));
            // How far a grain outruns the play position during its n frames. Starting that much
            // earlier brings the two level at the end: reading 2 frames against a play step of 1
            // over 2400 frames gives a lead of 2400.
            const std::int64_t lead = fixed(n * (double(h) - double(v.readIncrement)));
            const std::int64_t position =
                advance(std::max<std::int64_t>(0, difference(v.reportedPosition, lead)),
                        fixed(grainSize * kOne * v.sampleRate64 *
                              (double(in.grainJitter.at(j * in.grainJitter.stride)) * r)));
            SamplePlayHead& head = v.heads[next];
            head.position = head.previousPosition = position;
            head.gain = 1.0f;
            // The head reused here had faded to silence as the phase reached 1, and the one that
            // was rising now becomes the fading one.
            v.currentHead = next;
            v.grainPhaseIncrement = float(1.0 / n);
            // Subtracting instead of clearing keeps the overshoot, so grain spacing does not drift
            // when n is not whole.
            v.crossfadeRemaining -= 1.0f;
        }
        v.envelope(double(m) * kInverseOne);
    }
    leave(v, positionOut);
}

template <std::uint32_t kKey>
void SamplePlayerVoice::renderPitchSynchronous(SamplePlayerVoice& v, engine::MedaItem* const* sample,
                                               std::uint32_t firstFrame, std::uint32_t endFrame, float* out,
                                               float* positionOut, const SampleKernelInputs& in)
{
    using F = Flags<kKey>;
    enter(v);
    SampleFetchCache caches[4];
    const engine::SampleBlocks* blocks = blocksOf(sample);
    const std::uint32_t begin = Run<F::oversampled>::first(firstFrame);
    const std::uint32_t end = Run<F::oversampled>::first(endFrame);
    const double base = double(v.baseIncrement);
    for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t j = Run<F::oversampled>::control(i);
        const float e = Run<F::oversampled>::pitch(in, v.keytrack, i);
        v.refreshPitch(e, false);
        // The heads work in two pairs: 0 and 2 form the grain fading out, 1 and 3 the one fading
        // in. A pair shares one rate, stored in its first head, and differs in position and gain.
        const std::int64_t i0 = fixed(v.cachedPitchRatio * base * double(v.heads[0].rate));
        const std::int64_t i1 = fixed(v.cachedPitchRatio * base * double(v.heads[1].rate));
        const std::uint64_t m0 = magnitude(i0);
        const std::uint64_t m1 = magnitude(i1);

        const float s = smoothstep(v.crossfadeRemaining);
        float* frame = out + 2 * std::size_t(i);
        if constexpr (F::stereo) {
            float a[2], b[2], c[2], d[2];
            stereoValue(v.heads[0], blocks, m0, caches[0], a);
            stereoValue(v.heads[2], blocks, m0, caches[2], b);
            stereoValue(v.heads[1], blocks, m1, caches[1], c);
            stereoValue(v.heads[3], blocks, m1, caches[3], d);
            float lr[2];
            for (int k = 0; k < 2; ++k) {
                const float fading = a[k] * v.heads[0].gain + b[k] * v.heads[2].gain;
                const float rising = c[k] * v.heads[1].gain + d[k] * v.heads[3].gain;
                lr[k] = (fading + s * (rising - fading)) * v.amplitude;
            }
            put<F::accumulate>(frame, lr[0], lr[1]);
        } else {
            const float fading = headValue(v.heads[0], blocks, m0, caches[0]) * v.heads[0].gain +
                                 headValue(v.heads[2], blocks, m0, caches[2]) * v.heads[2].gain;
            const float rising = headValue(v.heads[1], blocks, m1, caches[1]) * v.heads[1].gain +
                                 headValue(v.heads[3], blocks, m1, caches[3]) * v.heads[3].gain;
            const float value = (fading + s * (rising - fading)) * v.amplitude;
            put<F::accumulate>(frame, value, value);
        }
        for (std::uint32_t k = 0; k < 4; ++k) {
            SamplePlayHead& head = v.heads[k];
            const std::int64_t step = (k & 1) ? i1 : i0;
            head.previousPosition = head.position;
            head.position = advance(head.position, head.backwards ? std::int64_t(0 - std::uint64_t(step)) : step);
        }
        stepVirtualPosition<F::positionDriven>(v, in.speedOrPosition.at(j * in.speedOrPosition.stride), false);

        v.crossfadeRemaining += v.grainPhaseIncrement;
        if (v.crossfadeRemaining >= 1.0f) {
            // Length of one cycle of the note in file frames. 5.75 is 69 / 12, so key 69 gives 440
            // Hz, which is about 109.1 frames at 48 kHz.
            float period = v.sampleRate / (440.0f * std::exp2f((float(v.noteKey) + e) / 12.0f - 5.75f));
            period = std::max(std::min(period, 8000.0f), 2.0f);
            // min and max in this argument order let a NaN period through, so it is caught
            // separately.
            if (!(period == period)) {
                period = 2.0f;
            }
            // The phase rises by one over one cycle of the note, so a new grain pair starts in
            // step with the pitch.
            v.grainPhaseIncrement = v.rateRatio / period;
            const float phi = v.crossfadeRemaining - 1.0f;
            v.crossfadeRemaining = phi;

            // The rising pair becomes the fading pair and plays on from where it is. This must
            // come before heads 1 and 3 are given their new positions below. Head 2 needs no rate,
            // as it steps with head 0's.
            v.heads[0].position = v.heads[0].previousPosition = v.heads[1].position;
            v.heads[0].rate = v.heads[1].rate;
            v.heads[0].gain = v.heads[1].gain;
            v.heads[2].position = v.heads[2].previousPosition = v.heads[3].position;
            v.heads[2].gain = v.heads[3].gain;

            const float g = in.grainFactor.at(j * in.grainFactor.stride);
            // The new pair's step; it matches what i1 will be in later frames at the same pitch,
            // because g is stored as head 1's rate.
            const std::int64_t k = fixed(double(g) * v.cachedPitchRatio * base);
            float spacing = v.gridSpacing;
            if (g != 0.0f) {
                // The constant is 2^-31, twice the 32.32 unit, so the spacing covers two cycles: a
                // period of 100 with all ratios at 1 gives 200 frames. A zero factor or a result
                // that is not finite keeps the previous spacing.
                const float candidate = period * 4.656612873077393e-10f * float(k) / (g * v.rateRatio);
                if (std::isfinite(candidate)) {
                    spacing = candidate;
                }
            }
            v.gridSpacing = spacing;
            float frac = 0.0f;
            std::int64_t gridPoint = v.reportedPosition;
            if (spacing != 0.0f) {
                // Finds the position's place between two grid points. Position 250 with a spacing
                // of 200 gives 1.25, so frac is 0.25 and the grid point is 200.
                const double a = double(v.reportedPosition) * kInverseOne / double(spacing);
                frac = float(a - std::floor(a));
                gridPoint = difference(v.reportedPosition, fixed(kOne * double(frac * spacing)));
            }
            // Output frames since the phase passed 1. The pair is moved on by what it would have
            // read in that time: a phi of 0.004 at 0.01 a frame is 0.4 of a step.
            const double lag = double(phi) / double(v.grainPhaseIncrement);
            const std::int64_t shift = fixed(double(k) * lag);
            const std::int64_t first = advance(gridPoint, shift);
            v.heads[1].position = v.heads[1].previousPosition = std::max<std::int64_t>(0, first);
            v.heads[1].rate = g;
            // The two heads sit on neighbouring grid points, weighted by nearness: in the example
            // 200 gets 0.75 and 400 gets 0.25. The gains add up to 1, so the level holds as the
            // position moves.
            v.heads[1].gain = 1.0f - frac;
            v.heads[3].position = v.heads[3].previousPosition =
                std::max<std::int64_t>(0, advance(first, fixed(kOne * double(spacing))));
            v.heads[3].gain = frac;
        }
        // The note's base step drives the fades here, so pitch modulation and the grain factor do
        // not change how long they last.
        v.envelope(double(magnitude(v.baseIncrement)) * kInverseOne);
    }
    leave(v, positionOut);
}

namespace {

// The rows are indexed by mode and the columns by key, so the rows must follow the modes' numeric
// order and the key list must run from 0 to 15 without gaps. Another option bit would need a
// longer list, a wider table and a wider mask in kernelFor.
template <std::uint32_t... kKeys>
struct KernelTable {
    static constexpr SamplePlayerVoice::Kernel table[3][16] = {
        {&SamplePlayerVoice::renderRepitch<kKeys>...},
        {&SamplePlayerVoice::renderGranular<kKeys>...},
        {&SamplePlayerVoice::renderPitchSynchronous<kKeys>...},
    };
};

using Kernels = KernelTable<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

} // namespace

SamplePlayerVoice::Kernel SamplePlayerVoice::kernelFor(std::uint32_t mode, std::uint32_t key) noexcept
{
    // An unknown mode yields null, which render turns into false. The mask keeps the key within
    // the sixteen columns.
    return mode < 3 ? Kernels::table[mode][key & 15] : nullptr;
}

} // namespace tmo::common_atoms
