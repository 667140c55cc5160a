/*
 * Changes pitch by resampling the input into a second ring, then sets the duration by
 * overlap-adding windowed grains taken from that ring. The caller first asks inputNeeded how much
 * input a given output needs, then passes exactly that amount to process. Each grain starts near
 * the place the stretch calls for, shifted to the spot that best continues the previous grain.
 * Positions into the resampled audio are frame counts, while readPosition and stretchedFrom are
 * 32.32 input frames.
 */
#include "tmo/timestretch/stretchkit/StretchKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "tmo/timestretch/BufferingTimeStretchReader.h"

namespace tmo::stretchkit {

namespace {

// Ring lengths must be powers of two, since positions are wrapped with a mask. They count frames
// per channel.
constexpr int64_t INPUT_RING = int64_t(1) << 18;
constexpr int64_t STRETCHED_RING = int64_t(1) << 16;
constexpr int64_t SUM_RING = int64_t(1) << 14;
constexpr int32_t LONGEST_WINDOW = 4096;
// Windows at 48 kHz by quality type: 0 the longest.
constexpr int32_t WINDOWS[4] = {2048, 1536, 1024, 512};

std::atomic<int64_t> live{0};

} // namespace

Instance::~Instance()
{
    live.fetch_sub(1, std::memory_order_relaxed);
}

int64_t Instance::liveInstances() noexcept
{
    return live.load(std::memory_order_relaxed);
}

int32_t Instance::create(Instance*& out, int32_t maxFramesPerCall, int32_t channels, float sampleRate,
                         int32_t qualityType, float creationFactor)
{
    out = nullptr;
    // Writing the rate test as a negation also rejects NaN.
    if (channels < 1 || channels > 2 || qualityType < 0 || qualityType > 3 || !(sampleRate > 0) ||
        maxFramesPerCall < 1) {
        return -1;
    }
    std::unique_ptr<Instance> instance(new Instance());
    // Counting directly after construction keeps the total balanced: if a later allocation throws,
    // the destructor takes this one off again.
    live.fetch_add(1, std::memory_order_relaxed);
    instance->channels = channels;
    instance->maxFrames = maxFramesPerCall;
    instance->sampleRate = sampleRate;
    instance->qualityType = qualityType;
    instance->creationFactor = creationFactor;
    const double scaled = double(WINDOWS[qualityType]) * double(sampleRate) / 48000.0;
    // Rounding to a multiple of 8 makes the half and the quarter exact. Quality 0 at 44100 gives
    // 1881.6, hence a window of 1880, a hop of 940 and a search range of 470.
    instance->window = std::clamp(int32_t(scaled / 8) * 8, 64, LONGEST_WINDOW);
    instance->hop = instance->window / 2;
    instance->search = instance->window / 4;
    instance->hann.reset(new float[std::size_t(instance->window)]);
    for (int32_t i = 0; i < instance->window; ++i) {
        // Dividing by the window and not by window - 1 makes the weights at i and i + hop sum to
        // 1, so overlapping grains keep a constant level.
        instance->hann[std::size_t(i)] =
            float(0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / double(instance->window)));
    }
    instance->input.reset(new float[std::size_t(channels * INPUT_RING)]());
    instance->stretched.reset(new float[std::size_t(channels * STRETCHED_RING)]());
    instance->sum.reset(new float[std::size_t(channels * SUM_RING)]());
    instance->stretchedFrom.reset(new int64_t[std::size_t(STRETCHED_RING)]());
    instance->reset();
    out = instance.release();
    return 0;
}

void Instance::destroy(Instance* instance) noexcept
{
    delete instance;
}

// Stretch and pitch keep their values, while extreme mode is switched off. The sum ring has to be
// cleared because grains are added into it.
void Instance::reset() noexcept
{
    received = 0;
    readPosition = 0;
    stretchedCount = 0;
    idealInput = 0;
    previousStart = 0;
    grains = 0;
    delivered = 0;
    pendingOutput = -1;
    pendingInput = 0;
    extreme = false;
    std::memset(sum.get(), 0, std::size_t(channels * SUM_RING) * sizeof(float));
}

int32_t Instance::setStretchAndPitch(float newStretch, float* newPitch, int32_t) noexcept
{
    // A missing or NaN pitch counts as 1, and the clamped value is written back to the caller.
    float p = newPitch != nullptr && *newPitch == *newPitch ? *newPitch : 1.0f;
    p = std::clamp(p, MIN_PITCH, MAX_PITCH);
    if (newPitch != nullptr) {
        *newPitch = p;
    }
    float s = newStretch == newStretch ? newStretch : 1.0f;
    // Pitch is clamped first because the lower limit of the stretch depends on it: stretch times
    // pitch must not fall below MIN_PRODUCT, which bounds the input needed per call.
    s = std::clamp(s, MIN_PRODUCT / p, 1.0e6f);
    stretch = s;
    pitch = p;
    return 0;
}

int32_t Instance::setExtremeStretch(bool on, int32_t) noexcept
{
    extreme = on;
    return 0;
}

// Maps an output frame to its ideal input frame, counted from the last delivered one. With stretch
// 2, a frame 200 past delivered lies 100 input frames past idealInput. Extreme mode freezes the
// position.
double Instance::inputAt(int64_t frame) const noexcept
{
    return extreme ? idealInput : idealInput + double(frame - delivered) / double(stretch);
}

// Finds the first resampled frame whose source position is at or after x. Past readPosition it
// extrapolates: at pitch 2, with readPosition at 10 and x at 15, the coming frames read 10, 12, 14
// and 16, so the answer is stretchedCount + 3. Earlier positions come from the recorded ones,
// which stay right after pitch changes.
int64_t Instance::stretchedFrameAt(int64_t x) const noexcept
{
    const int64_t step = std::max<int64_t>(1, int64_t(std::trunc(double(pitch) * 4294967296.0)));
    if (x >= readPosition) {
        return stretchedCount + int64_t((__int128(x - readPosition) + step - 1) / step);
    }
    // Made frames read at rising positions: search the ring's last lap.
    int64_t low = std::max<int64_t>(0, stretchedCount - STRETCHED_RING + 1);
    int64_t high = stretchedCount;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (stretchedFrom[std::size_t(middle & (STRETCHED_RING - 1))] >= x) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

int64_t Instance::maxInputPerCall() noexcept
{
    // MAX_OUTPUT frames at the smallest stretch, plus the look-ahead of the
    // longest window at the highest pitch.
    const double least = double(MIN_PRODUCT) / double(MAX_PITCH);
    const int32_t w = LONGEST_WINDOW;
    return int64_t(std::ceil(MAX_OUTPUT / least)) +
           int64_t(std::ceil(double(MAX_PITCH) * double(w / 4 + w + w / 2 + 2))) + 9 + 1;
}

int64_t Instance::lookAhead() const noexcept
{
    return int64_t(std::ceil(double(pitch) * double(search + window + hop + 2))) + 9;
}

float Instance::stretchedAt(int32_t channel, int64_t frame) const noexcept
{
    return frame < 0 ? 0.0f : stretched[std::size_t(channel * STRETCHED_RING + (frame & (STRETCHED_RING - 1)))];
}

// The input for these frames must already have been received; inputNeeded works that out with the
// same truncated step. Does nothing if count has been reached.
void Instance::produceStretched(int64_t count) noexcept
{
    const int64_t step = int64_t(std::trunc(double(pitch) * 4294967296.0));
    for (; stretchedCount < count; ++stretchedCount) {
        for (int32_t c = 0; c < channels; ++c) {
            const float v = core::ringInterpolate(input.get() + std::size_t(c) * INPUT_RING,
                                                  uint32_t(INPUT_RING - 1), readPosition);
            stretched[std::size_t(c * STRETCHED_RING + (stretchedCount & (STRETCHED_RING - 1)))] = v;
        }
        stretchedFrom[std::size_t(stretchedCount & (STRETCHED_RING - 1))] = readPosition;
        readPosition += step;
    }
}

void Instance::synthesizeGrain() noexcept
{
    const int64_t centre = stretchedFrameAt(int64_t(inputAt(grains * hop) * 4294967296.0));
    // Resamples far enough for the last candidate, at centre + search, to have a whole window.
    produceStretched(centre + search + window + 2);
    int64_t start = centre;
    // The previous grain's resampled audio must still be in its ring, because the search compares
    // candidates with it.
    if (grains > 0) {
        // The candidate whose start best continues the previous grain over
        // the overlap: coarse steps first, then the frames around the best.
        const int64_t natural = previousStart + hop;
        const auto score = [&](int64_t candidate, int32_t stride) {
            double dot = 0;
            // The small starting energy avoids a division by zero in silence. Only the candidate's
            // energy is needed, since the reference is the same for every candidate.
            double energy = 1e-9;
            for (int32_t i = 0; i < hop; i += stride) {
                for (int32_t c = 0; c < channels; ++c) {
                    const double a = stretchedAt(c, candidate + i);
                    dot += a * stretchedAt(c, natural + i);
                    energy += a * a;
                }
            }
            return dot / std::sqrt(energy);
        };
        double best = -1e300;
        // With a window of 2048 this tries 257 starts from -512 to 512, each on every fourth
        // frame; the second pass then scores at most 7 on all frames. On a tie the earlier
        // candidate wins.
        for (int64_t candidate = centre - search; candidate <= centre + search; candidate += 4) {
            const double s = score(candidate, 4);
            if (s > best) {
                best = s;
                start = candidate;
            }
        }
        const int64_t coarse = start;
        best = -1e300;
        for (int64_t candidate = std::max(coarse - 3, centre - search);
             candidate <= std::min(coarse + 3, centre + search); ++candidate) {
            const double s = score(candidate, 1);
            if (s > best) {
                best = s;
                start = candidate;
            }
        }
    }
    const int64_t at = grains * hop;
    for (int32_t c = 0; c < channels; ++c) {
        float* out = sum.get() + std::size_t(c) * SUM_RING;
        for (int32_t i = 0; i < window; ++i) {
            // The first grain plays its first half whole: nothing fades out.
            const float w = grains == 0 && i < hop ? 1.0f : hann[std::size_t(i)];
            out[(at + i) & (SUM_RING - 1)] += w * stretchedAt(c, start + i);
        }
    }
    previousStart = start;
    ++grains;
}

// Computes the input the next process call will consume. Stretch, pitch and extreme mode must not
// change in between, or the grains may need a different amount. Frames above MAX_OUTPUT are cut,
// and asking again replaces the earlier request.
int32_t Instance::inputNeeded(int32_t frames) noexcept
{
    frames = std::clamp(frames, 0, MAX_OUTPUT);
    const int64_t target = delivered + frames;
    const int64_t grainsNeeded = std::max<int64_t>(0, (target + hop - 1) / hop - grains);
    int64_t end = 0;
    if (grainsNeeded > 0) {
        const double last = inputAt((grains + grainsNeeded - 1) * hop);
        const int64_t stretchedNeeded = stretchedFrameAt(int64_t(last * 4294967296.0)) + search + window + 2;
        if (stretchedNeeded > stretchedCount) {
            const int64_t step = int64_t(std::trunc(double(pitch) * 4294967296.0));
            const int64_t lastPosition = readPosition + (stretchedNeeded - 1 - stretchedCount) * step;
            // Input is requested through 8 frames past the last read position, as the interpolator
            // looks ahead.
            end = (lastPosition >> 32) + 9;
        }
    }
    pendingOutput = frames;
    pendingInput = int32_t(std::max<int64_t>(0, end - received));
    return pendingInput;
}

// Needs a fresh inputNeeded call each time. A mismatched count or missing buffer returns -1 before
// anything is changed, so the request stays pending.
int32_t Instance::process(const float* const* in, int32_t inputFrames, float* const* out) noexcept
{
    if (pendingOutput < 0 || inputFrames != pendingInput || out == nullptr || out[0] == nullptr ||
        (channels == 2 && out[1] == nullptr) || (inputFrames > 0 && (in == nullptr || in[0] == nullptr ||
                                                                     (channels == 2 && in[1] == nullptr)))) {
        return -1;
    }
    const int32_t frames = pendingOutput;
    pendingOutput = -1;
    for (int32_t c = 0; c < channels; ++c) {
        float* ring = input.get() + std::size_t(c) * INPUT_RING;
        for (int32_t i = 0; i < inputFrames; ++i) {
            ring[(received + i) & (INPUT_RING - 1)] = in[c][i];
        }
    }
    received += inputFrames;
    // Output before grains * hop is complete because the next grain starts there. With a hop of
    // 1024, 1500 frames from the start take two grains.
    while (grains * hop < delivered + frames) {
        synthesizeGrain();
    }
    for (int32_t c = 0; c < channels; ++c) {
        float* ring = sum.get() + std::size_t(c) * SUM_RING;
        for (int32_t i = 0; i < frames; ++i) {
            float& slot = ring[(delivered + i) & (SUM_RING - 1)];
            out[c][i] = slot;
            // Each slot is zeroed once read, since a later grain adds to it on the ring's next
            // lap.
            slot = 0.0f;
        }
    }
    // idealInput is updated before delivered, because inputAt measures from the old value.
    idealInput = inputAt(delivered + frames);
    delivered += frames;
    // An injected failure is reported after the output is written and all positions have moved on.
    if (injectedFailures > 0) {
        --injectedFailures;
        return -1;
    }
    return 0;
}

} // namespace tmo::stretchkit
