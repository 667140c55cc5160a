/*
 * Splits audio into frequency bands, separates each band into a slow envelope and a flattened
 * carrier, and recombines the two at different rates to change speed and pitch independently. The
 * analysis side fills rings of envelopes and carriers one hop at a time, and the worker requests
 * analysis just ahead of each frame it reads. Envelopes follow the stretched time while carriers
 * advance by the pitch step, so a carrier drifts away from time. A crossfade moves the band back
 * when the drift passes its limit or an onset comes near. Positions are 32.32 fixed-point frames,
 * and setup returns them to zero.
 */
#include "tmo/timestretch/SubbandEnvelopeTimeStretchWorker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/StretchMath.h"

namespace tmo::core {

namespace {

constexpr int32_t FFT_SIZE = 8192;
constexpr int32_t KERNEL = 4097;
constexpr int32_t BLOCK_OFFSET = 2048;

// sqrt(w) from the reciprocal square-root estimate and one Newton step.
float magnitude(float w) noexcept
{
    // The estimate for zero is infinite, and zero times infinity is NaN, which would stay in the
    // running sums of analyzeHop from then on. Tiny denormal inputs are therefore treated as zero
    // too.
    if (std::fabs(w) < FLT_MIN) {
        return 0.0f;
    }
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(w)));
    const float wr = w * r;
    // The Newton step is already multiplied by w, so it yields the root and not its reciprocal.
    // For w = 4, r is about 0.5 and wr about 2, giving -0.5 * 2 * (1 - 3) = 2.
    return -0.5f * wr * (wr * r - 3.0f);
}

} // namespace

template <int BANDS, int C>
const float MK2TimeStretchWorker<BANDS, C>::BAND_HZ[24] = {
    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270, 1480, 1720,
    2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 20000,
};

// bandRings keeps each band of each channel contiguous for the filter bank, while envelopes and
// carriers are interleaved by frame, then band, then channel, so that one output frame reads
// neighbouring values. The crossing ring is allocated for stereo only.
template <int BANDS, int C>
SubbandEnvelopeFollowingTimeStretchReader<BANDS, C>::SubbandEnvelopeFollowingTimeStretchReader(
    float sampleRate, const int32_t* windows, const float* slopeScales)
    : bandRings(std::size_t(C) * BANDS * RING, 0.0f),
      envelopes(std::size_t(RING) * BANDS * C, 0.0f),
      carriers(std::size_t(RING) * BANDS * C, 0.0f),
      crossings(C == 2 ? std::size_t(RING) * BANDS : 0, 0.0f)
{
    bank.transform = dsp::RealFftPtr(new dsp::RealFft(FFT_SIZE));
    bank.init(BANDS, C, KERNEL, BLOCK_OFFSET, MK2TimeStretchWorker<BANDS, C>::BAND_HZ, sampleRate);
    for (int32_t k = 0; k < BANDS; ++k) {
        window[k] = windows[k];
        inverseWindow[k] = 1.0f / float(windows[k]);
        slopeScale[k] = slopeScales[k];
        for (int32_t c = 0; c < C; ++c) {
            average1[c][k] = std::make_unique<engine::SampleDelay>(1, LONGEST_WINDOW);
            average2[c][k] = std::make_unique<engine::SampleDelay>(1, LONGEST_WINDOW);
            // The delay length must equal the divisor behind inverseWindow; otherwise the running
            // sums would not be true averages over windows[k] frames.
            average1[c][k]->setDelayTime(uint32_t(windows[k]));
            average2[c][k]->setDelayTime(uint32_t(windows[k]));
        }
    }
}

// Analyses HOP frames starting at analysed. The input block begins BLOCK_OFFSET frames earlier, so
// with A = 0 it starts at frame -2048 and its first 2048 entries are zero. Filter output goes to
// the band rings, then each band is followed by two cascaded moving averages whose state carries
// over to the next hop.
template <int BANDS, int C>
void SubbandEnvelopeFollowingTimeStretchReader<BANDS, C>::analyzeHop(TimeStretchReader* reader)
{
    const int64_t A = analysed;
    const int64_t first = A - BLOCK_OFFSET;
    float block[FFT_SIZE];
    for (int32_t c = 0; c < C; ++c) {
        if (fill(reader, first + FFT_SIZE)) {
            for (int32_t k = 0; k < FFT_SIZE; ++k) {
                const int64_t frame = first + k;
                block[k] = frame < 0 ? 0.0f : sample(uint32_t(c), frame);
            }
        } else {
            // When the input cannot be filled the hop is analysed as silence, so analysed still
            // moves on and the averages decay normally.
            std::memset(block, 0, sizeof block);
        }
        float* rings[BANDS];
        for (int32_t k = 0; k < BANDS; ++k) {
            rings[k] = bandRings.data() + (std::size_t(c) * BANDS + std::size_t(k)) * RING;
        }
        bank.process(block, rings, uint32_t(uint64_t(A) & MASK), RING);
        for (int32_t k = 0; k < BANDS; ++k) {
            const float* x = rings[k];
            const int32_t N = window[k];
            const float s = slopeScale[k];
            const float inverse = inverseWindow[k];
            engine::SampleDelay& d1 = *average1[c][k];
            engine::SampleDelay& d2 = *average2[c][k];
            float prev = previous[c][k];
            float s1 = sum1[c][k];
            float s2 = sum2[c][k];
            for (int64_t n = A; n < A + HOP; ++n) {
                const float value = x[uint64_t(n) & MASK];
                // The scaled difference acts as a quadrature partner of the value. For a
                // low-frequency sine at half of BAND_HZ the difference has amplitude of about pi *
                // BAND_HZ / fs, and the scale fs / (3.1415 * BAND_HZ) brings it back to about 1,
                // so the magnitude stays nearly steady over the cycle.
                const float slope = (value - prev) * s;
                prev = value;
                const float v = magnitude(std::fma(value, value, slope * slope));
                // Each running sum adds the new value and drops the one leaving the delay, so the
                // cost does not depend on the window length. The second average smooths the first,
                // and together they lag by about N frames.
                s1 += v - d1.push(v);
                const float a1 = s1 * inverse;
                s2 += a1 - d2.push(a1);
                const float a2 = s2 * inverse;
                const std::size_t at = (std::size_t(uint64_t(n) & MASK) * BANDS + std::size_t(k)) * C + std::size_t(c);
                // The envelope is stored at n without compensating the lag, so a reader wanting
                // the envelope for frame t has to look at t + N.
                envelopes[at] = a2;
                // The carrier N frames back, flattened by the envelope that is
                // centred near it.
                const int64_t back = n - N;
                const std::size_t carrierAt =
                    (std::size_t(uint64_t(back) & MASK) * BANDS + std::size_t(k)) * C + std::size_t(c);
                carriers[carrierAt] = x[uint64_t(back) & MASK] / (a2 + 0.01f);
            }
            previous[c][k] = prev;
            sum1[c][k] = s1;
            sum2[c][k] = s2;
        }
    }
    // The stereo sum is formed after both channels are done because it needs both carriers. It
    // lets the two channels share one zero-crossing test and so jump together.
    if constexpr (C == 2) {
        for (int32_t k = 0; k < BANDS; ++k) {
            const int32_t N = window[k];
            for (int64_t n = A; n < A + HOP; ++n) {
                const std::size_t frame = std::size_t(uint64_t(n - N) & MASK);
                const std::size_t at = (frame * BANDS + std::size_t(k)) * 2;
                crossings[frame * BANDS + std::size_t(k)] = carriers[at] + carriers[at + 1];
            }
        }
    }
    analysed = A + HOP;
}

// Gives the allowed drift in 32.32 frames; 4294967.296 is 2^32 / 1000, so the product with the
// rate takes milliseconds. Option 1 in band 5 allows 2 * 10 = 20 ms, or 960 frames at 48000.
// Option 0 in band 0 would give 75 ms and is capped at 70.
template <int BANDS, int C>
int64_t MK2TimeStretchWorker<BANDS, C>::driftLimit(int32_t sampleRate, int32_t option, int32_t band) noexcept
{
    const double scale = option == 0 ? 1.5 : option == 1 ? 2.0 : option == 2 ? 3.0 : 1.0;
    const double base = band < 4 ? 50.0 - 10.0 * band : band == 4 ? 15.0 : band < 12 ? 10.0 : 5.0;
    return int64_t(std::trunc(double(sampleRate) * 4294967.296 * std::min(scale * base, 70.0)));
}

// The initialiser of analysis also fills window, slopeScale, fadeLength and windowMax, and assigns
// analysisOwner. All of these must be declared before analysis, or their own initialisation would
// come after the values written here.
template <int BANDS, int C>
MK2TimeStretchWorker<BANDS, C>::MK2TimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate,
                                                     int32_t onsetMode, int32_t option)
    : TimeStretchWorker(channels, sampleRate, engineRate),
      onsetMode(onsetMode),
      option(option),
      analysisOwner(),
      analysis(*[&] {
          // A sample without data yet still gets an analysis; it never plays.
          const int32_t rate = sampleRate > 0 ? sampleRate : 48000;
          const float fs = float(rate);
          const float factor = float(engine::molvana::subbandFilterLengthFactor.load(std::memory_order_relaxed));
          const int32_t fadeMinimum = engine::molvana::subbandFadeTime.load(std::memory_order_relaxed);
          const int32_t floor = onsetMode == 2 ? rate / 200 : rate / 100;
          for (int32_t k = 0; k < BANDS; ++k) {
              const float c = std::fma(0.5f, BAND_HZ[k], 10.0f);
              // At 48000 with a factor of 1, the first band has c = 60 and a window of 800 frames,
              // while the last has c = 10010 and only 5, which the floor raises to 480, or to 240
              // when onsetMode is 2.
              const float n = std::trunc(std::ceil(fs / std::max(50.0f, c)) * factor);
              // The moving averages hold at most 16384 frames: a longer
              // window (a large factor at a high rate) would wrap them.
              const int32_t w = n >= 1 && n <= 16384.0f ? int32_t(n) : n > 16384.0f ? 16384 : 1;
              window[k] = std::clamp(std::max(w, floor), 1, 16384);
              windowMax = std::max(windowMax, window[k]);
              slopeScale[k] = float(double(fs) / (3.1415 * double(BAND_HZ[k])));
              fadeLength[k] = std::max(fadeMinimum, int32_t(std::trunc(std::ceil(fs / c))));
          }
          analysisOwner = std::make_unique<SubbandEnvelopeFollowingTimeStretchReader<BANDS, C>>(fs, window,
                                                                                               slopeScale);
          return analysisOwner.get();
      }())
{
}

// nextOnset is not touched here: process looks it up again when it sees time at zero.
template <int BANDS, int C>
void MK2TimeStretchWorker<BANDS, C>::setup()
{
    time = 0;
    for (int32_t k = 0; k < BANDS; ++k) {
        carrierPosition[k] = 0;
        fadePosition[k] = 0;
        fadeRemaining[k] = 0;
        fadeTotal[k] = 0;
    }
    analysis.reset();
}

template <int BANDS, int C>
typename MK2TimeStretchWorker<BANDS, C>::Channels
MK2TimeStretchWorker<BANDS, C>::readCarrier(TimeStretchReader* reader, int32_t band, int64_t position)
{
    const int64_t p = position >> 32;
    // Interpolation reads carriers p and p + 1, and a carrier frame is written only when analysis
    // reaches window[band] frames beyond it, hence the extra distance.
    analyseUntil(reader, p + 2 + window[band]);
    const float fraction = float(double(uint64_t(position) & 0xFFFFFFFFu) * FRACTION_32);
    Channels value;
    for (int32_t c = 0; c < C; ++c) {
        const float a = analysis.carrier(p, band, c);
        const float b = analysis.carrier(p + 1, band, c);
        value.v[c] = a + fraction * (b - a);
    }
    return value;
}

// Tries to bring a drifted band closer to time. It acts only if the carrier has a rising zero
// crossing half a fade ahead; otherwise it returns unchanged and process tries again on the next
// frame while the drift stays too large. The new position is chosen so that both carriers match
// best in the middle of the crossfade.
template <int BANDS, int C>
void MK2TimeStretchWorker<BANDS, C>::tryJump(TimeStretchReader* reader, int32_t k)
{
    const int32_t F = fadeLength[k];
    const int32_t half = F / 2;
    const int64_t P = carrierPosition[k];
    const int64_t mid = (P >> 32) + half;
    analyseUntil(reader, mid + window[k] + 1);
    if (mid <= 0) {
        return;
    }
    if (!(analysis.crossing(mid - 1, k) < 0 && analysis.crossing(mid, k) > 0)) {
        return;
    }
    fadePosition[k] = P;
    fadeTotal[k] = F;
    fadeRemaining[k] = F;
    const int64_t Y = int64_t(half) << 32;
    const int64_t target = time + Y;
    const __int128 distance = __int128(P) - time;
    // Half the distance in whole frames; a band that drifted very far (a
    // long silence has no zero crossings to jump at) searches within a ring.
    const int64_t d2 = int64_t(std::min<__int128>((distance < 0 ? -distance : distance) >> 33, 16384));
    const int64_t reference = P + Y;
    const int64_t h = reference >> 32;
    const int64_t first = (target >> 32) - d2;
    const int64_t count = 2 * d2 + 2;
    analyseUntil(reader, std::max(h, first + count) + window[k] + 2);
    float prev[C];
    float cur[C];
    const auto at = [&](int64_t frame, int32_t c) { return frame < 0 ? 0.0f : analysis.carrier(frame, k, c); };
    for (int32_t c = 0; c < C; ++c) {
        prev[c] = reference < (int64_t(1) << 32) ? 0.0f : analysis.carrier(h - 1, k, c);
        cur[c] = reference < 0 ? 0.0f : analysis.carrier(h, k, c);
    }
    const float scale = slopeScale[k];
    float bestCost = 10000.0f;
    int64_t best = 0;
    bool found = false;
    for (int64_t j = first; j < first + count; ++j) {
        float level = 0;
        float slope = 0;
        for (int32_t c = 0; c < C; ++c) {
            const float before = at(j - 1, c);
            level += std::fabs(before - prev[c]);
            slope += std::fabs((at(j, c) - before) - (cur[c] - prev[c]));
        }
        // Distance from the target adds 0.0001 per frame, so 100 frames cost 0.01. This decides
        // between candidates that match almost equally well, as the cycles of a periodic carrier
        // do.
        const double offset = std::fabs(double(j) * ONE_32 - double(target)) * FRACTION_32;
        const float cost = level + scale * slope + float(0.0001 * offset);
        if (cost < bestCost) {
            bestCost = cost;
            best = j;
            found = true;
        }
    }
    // The best frame belongs to the middle of the fade, so half a fade is subtracted to get its
    // start. With no candidate below the initial cost the band goes straight to time, still under
    // the fade set up above.
    carrierPosition[k] = found ? (best << 32) - Y : time;
}

// Makes at most 1024 frames per call, the size of the local buffers; a larger request is cut to
// that.
template <int BANDS, int C>
void MK2TimeStretchWorker<BANDS, C>::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames,
                                             int64_t speed, float pitchRatio, float, int64_t)
{
    speed = clampStep(speed);
    const int64_t H10 = engineRate / 100;
    const int64_t onsetLead = H10 * speed;
    const int64_t pitchStep = stepOf(clampRatio(pitchRatio));
    const int64_t onsetBack = H10 * pitchStep;
    if (time == 0) {
        nextOnset = reader->nextBoundary(time, 0, 0);
    }
    const bool onsets = onsetMode != 0 && nextOnset != TimeStretchReader::NO_BOUNDARY;
    int64_t limits[BANDS];
    for (int32_t k = 0; k < BANDS; ++k) {
        limits[k] = driftLimit(sampleRate, option, k);
    }
    constexpr float PI = 3.14159265358979323846f;
    float left[1024];
    float right[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    for (uint32_t i = 0; i < n; ++i) {
        // Onset handling starts 10 ms of output ahead, so that its crossfade ends as time reaches
        // the onset.
        const bool trigger = onsets && time + onsetLead >= nextOnset;
        analyseUntil(reader, (time >> 32) + windowMax + 2);
        const int64_t t = time >> 32;
        const float phi = float(double(uint64_t(time) & 0xFFFFFFFFu) * FRACTION_32);
        const bool amplify = engine::molvana::subbandAmplifierEnabled.load(std::memory_order_relaxed);
        const int32_t solo = engine::molvana::soloSubband.load(std::memory_order_relaxed);
        float sum[C] = {};
        for (int32_t k = 0; k < BANDS; ++k) {
            // Holds back drift jumps whose fade could still be running when the onset triggers.
            // The trigger lasts one frame and is skipped by a band that is fading, so that band
            // would miss the onset.
            const bool near = onsets && time + (H10 + fadeLength[k]) * speed > nextOnset;
            Channels y = readCarrier(reader, k, carrierPosition[k]);
            if (fadeRemaining[k] > 0) {
                // The weights are raised cosines that sum to 1. At the first fade frame w is -1
                // and only the old carrier sounds; as fadeRemaining falls, w rises towards 1 and
                // the new one takes over.
                const float w = std::cos(PI * float(fadeRemaining[k]) / float(fadeTotal[k]));
                const Channels old = readCarrier(reader, k, fadePosition[k]);
                for (int32_t c = 0; c < C; ++c) {
                    y.v[c] = (0.5f + 0.5f * w) * y.v[c] + (0.5f - 0.5f * w) * old.v[c];
                }
                fadePosition[k] += pitchStep;
                --fadeRemaining[k];
            }
            if (amplify) {
                // Carrier t was divided by the envelope at t + window[k] plus 0.01, so reading
                // that same place and adding 0.01 undoes the flattening when carrier and time
                // coincide.
                const int64_t e0 = t + window[k];
                for (int32_t c = 0; c < C; ++c) {
                    const float e =
                        (1.0f - phi) * analysis.envelope(e0, k, c) + phi * analysis.envelope(e0 + 1, k, c);
                    y.v[c] *= e + 0.01f;
                }
            }
            carrierPosition[k] += pitchStep;
            if (solo == -1 || solo == k) {
                for (int32_t c = 0; c < C; ++c) {
                    sum[c] += y.v[c];
                }
            }
            if (fadeRemaining[k] == 0) {
                if (trigger) {
                    fadePosition[k] = carrierPosition[k];
                    fadeTotal[k] = int32_t(H10);
                    fadeRemaining[k] = int32_t(H10);
                    // Starting 10 ms of carrier movement early lands on the onset when the fade
                    // ends. With H10 = 480 and a pitch ratio of 2, the carrier starts 960 frames
                    // before it.
                    carrierPosition[k] = nextOnset - onsetBack;
                } else if (!near) {
                    // The difference of two 64-bit positions may not fit in 64 bits, so it is
                    // taken in 128.
                    const __int128 drift = __int128(carrierPosition[k]) - time;
                    if ((drift < 0 ? -drift : drift) > limits[k]) {
                        tryJump(reader, k);
                    }
                }
            }
        }
        time += speed;
        if (trigger) {
            nextOnset = reader->nextBoundary(time, nextOnset, int32_t(i));
        }
        left[i] = sum[0];
        right[i] = sum[C - 1];
    }
    StretchOutput::write(out, int32_t(n), left, right);
}

template class MK2TimeStretchWorker<24, 2>;
template class MK2TimeStretchWorker<24, 1>;

} // namespace tmo::core
