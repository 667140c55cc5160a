#pragma once

// BufferingTimeStretchReader: the two-channel source ring the engine's own
// workers fill from the engine's reader in blocks of 2048 frames, so that a
// worker can look at any recent frame again; and the interpolating reads over
// it: one stereo value at a 32.32 position through the shared 16-tap
// polyphase table, and, for reads that advance by more than 1.2 frames per
// output frame, a 2:1 half-band decimator in front of it.
//
// Source frame n of channel c lives at ring index n mod N. A caller must not
// ask for a frame N or more frames behind the fill position. An underrun of
// the engine reader never stops a worker: the read that needed the missing
// frames yields zeros and later reads try the fill again.
//
// Background task thread (one worker's thread); nothing is allocated.

#include <cstdint>
#include <cstring>

#include "engine/dsp/QuadratureOscillator.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

template <uint32_t N>
class BufferingTimeStretchReader {
    static_assert((N & (N - 1)) == 0 && N >= 4096, "the ring length is a power of two");

public:
    static constexpr uint32_t FILL_FRAMES = 2048;

    virtual ~BufferingTimeStretchReader() = default;
    // Told of every stored block (its first frame and its length).
    virtual void onBlockRead(int64_t /*position*/, uint32_t /*frames*/) {}

    // A new playback: the next fill stores at ring index 0 again.
    void reset() noexcept { fillPosition = 0; }

    // Fills until the fill position reaches `target`; false on an underrun,
    // which leaves the fill position where it was.
    bool fill(TimeStretchReader* reader, int64_t target)
    {
        while (fillPosition < target) {
            const float* left = nullptr;
            const float* right = nullptr;
            if (!reader->read(FILL_FRAMES, &left, &right)) {
                return false;
            }
            const uint32_t at = uint32_t(fillPosition) & (N - 1);
            // N is a multiple of the block, so a block never wraps the ring.
            std::memcpy(ring[0] + at, left, FILL_FRAMES * sizeof(float));
            std::memcpy(ring[1] + at, right, FILL_FRAMES * sizeof(float));
            onBlockRead(fillPosition, FILL_FRAMES);
            fillPosition += FILL_FRAMES;
        }
        return true;
    }

    float sample(uint32_t channel, int64_t frame) const noexcept { return ring[channel][uint64_t(frame) & (N - 1)]; }
    int64_t getFillPosition() const noexcept { return fillPosition; }
    const float* channelRing(uint32_t channel) const noexcept { return ring[channel]; }

private:
    int64_t fillPosition = 0;
    float ring[2][N] = {};
};

// One stereo value.
struct StretchFrame {
    float left = 0;
    float right = 0;
};

// One frame through a two-path half-band allpass filter: lanes (left even,
// right even, left odd, right odd), the odd lanes fed with the previous
// frame's `odd` value; the sum of both paths per channel, not yet halved.
inline StretchFrame halfbandPaths(engine::AllpassPairFilter& filter, const StretchFrame& even,
                                  const StretchFrame& odd) noexcept
{
    float x[4] = {even.left, even.right, filter.delay[0], filter.delay[1]};
    filter.delay[0] = odd.left;
    filter.delay[1] = odd.right;
    for (uint32_t k = 0; k < filter.sections; ++k) {
        engine::AllpassPairFilter::Section& s = filter.section[k];
        for (int32_t lane = 0; lane < 4; ++lane) {
            const float y = s.coefficients[lane] * (x[lane] - s.state2[lane]) + s.state1[lane];
            s.state1[lane] = x[lane];
            s.state2[lane] = y;
            x[lane] = y;
        }
    }
    return {x[0] + x[2], x[1] + x[3]};
}

// The anti-aliasing half-band decimator of reads that advance by more than
// 1.2 frames: four allpass sections on the lanes (left even, right even, left
// odd, right odd), the odd lanes fed with the previous frame's half-step
// value.
class StretchDecimator {
public:
    StretchDecimator() noexcept { reset(); }
    // Zeroes every section's state and the stored odd pair.
    void reset() noexcept { filter.init(4, false); }
    // The decimated value of the frame whose values at the position and half
    // a step later are `even` and `odd`.
    StretchFrame process(const StretchFrame& even, const StretchFrame& odd) noexcept;

private:
    engine::AllpassPairFilter filter;
};

// The 16 coefficients at the fraction of `p`: row (bits 24-31 of the
// fraction) blended towards the next row by bits 8-23.
void stretchCoefficients(int64_t p, float* coefficients) noexcept;

// The 16-tap interpolated value of a ring of `mask` + 1 frames at 32.32
// position `p`: taps at frames h - 7 .. h + 8 (h = p >> 32), frames before 0
// count as 0.
inline float ringInterpolate(const float* ring, uint32_t mask, int64_t p) noexcept
{
    float c[16];
    stretchCoefficients(p, c);
    const int64_t h = p >> 32;
    float value = 0;
    for (int32_t j = 0; j < 16; ++j) {
        const int64_t frame = h - 7 + j;
        if (frame >= 0) {
            value += c[j] * ring[uint64_t(frame) & mask];
        }
    }
    return value;
}

// The interpolated stereo value at 32.32 position `p` (0 before frame 0).
template <uint32_t N>
StretchFrame interpolatedRead(BufferingTimeStretchReader<N>& buffer, TimeStretchReader* reader, int64_t p);

// The decimated value at `p` for a read advancing by `step` per frame.
template <uint32_t N>
StretchFrame decimatedRead(BufferingTimeStretchReader<N>& buffer, TimeStretchReader* reader, int64_t p, int64_t step,
                           StretchDecimator& decimator)
{
    const StretchFrame even = interpolatedRead(buffer, reader, p);
    const StretchFrame odd = interpolatedRead(buffer, reader, p + (step >> 1));
    return decimator.process(even, odd);
}

template <uint32_t N>
StretchFrame interpolatedRead(BufferingTimeStretchReader<N>& buffer, TimeStretchReader* reader, int64_t p)
{
    if (p < 0) {
        return {};
    }
    const int64_t h = p >> 32;
    if (!buffer.fill(reader, h + 9)) {
        return {};
    }
    float c[16];
    stretchCoefficients(p, c);
    StretchFrame value;
    for (int32_t j = 0; j < 16; ++j) {
        const int64_t frame = h - 7 + j;
        if (frame < 0) {
            continue;
        }
        value.left += c[j] * buffer.sample(0, frame);
        value.right += c[j] * buffer.sample(1, frame);
    }
    return value;
}

} // namespace tmo::core
