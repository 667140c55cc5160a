/*
 * Changes speed and pitch independently in two ways. Both move a 32.32 source time by the speed
 * and read the source at the pitch step, so the read drifts away from that time and has to be
 * brought back without a click. The overlap-add worker uses two voices that take turns restarting
 * under a crossfade. The complex worker reads one mono stream until the drift reaches a limit,
 * then jumps, crossfades and can turn the phase of the new read to match the old one. Its reader
 * computes the 90-degree shifted signal for this as blocks enter the ring.
 */
#include "tmo/timestretch/OverlapAddTimeStretchWorkers.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/StretchMath.h"

namespace tmo::core {

namespace {

constexpr uint32_t MASK = 65535;
constexpr int32_t LONGEST_GRAIN = 8000;
constexpr int32_t SHORTEST_GRAIN = 8;

// 2T - P saturated to int64.
int64_t mirrored(int64_t time, int64_t position) noexcept
{
    // Twice the time can exceed int64, so the sum is formed in 128 bits before it is clamped.
    const __int128 v = __int128(time) * 2 - position;
    return int64_t(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

} // namespace

// Periods are seconds in 32.32: 16416188 / 2^32 is about 0.003822 s, one cycle of 261.63 Hz.
// Options outside 0 to 2 get the 220 Hz period.
int64_t OLATimeStretchWorker::cyclePeriod(int32_t option) noexcept
{
    switch (option) {
    case 0:
        return 16416188; // 1 / 261.63 s (C4)
    case 1:
        return 65662242; // 1 / 65.41 s (C2)
    case 2:
        return 262689131; // 1 / 16.35 s (C0)
    default:
        return 19522578; // 1 / 220 s (A3)
    }
}

OLATimeStretchWorker::OLATimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate,
                                           int32_t option) noexcept
    : TimeStretchWorker(channels, sampleRate, engineRate), option(option)
{
}

void OLATimeStretchWorker::setup()
{
    source.reset();
    time = 0;
    voices[0].position = 0;
    voices[1].position = 0;
}

void OLATimeStretchWorker::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed,
                                   float pitchRatio, float formantSemitones, int64_t)
{
    speed = clampStep(speed);
    const double pitch = clampRatio(pitchRatio);
    const bool decimate = pitch >= 1.2;
    // At the start both voices take the current choice. Later a voice changes its kind of read
    // only when it restarts, at a weight of zero, so the switch is not heard.
    if (time == 0) {
        voices[0].decimating = decimate;
        voices[1].decimating = decimate;
    }
    // Twelve semitones up give 0.5 and so half the grain length. A NaN shift gives a period of 0
    // and ends in the shortest grain.
    const float g = std::exp2(float(double(formantSemitones) * (-1.0 / 12.0)));
    const int64_t gs = g == g ? int64_t(std::clamp(std::trunc(double(g) * ONE_32), 0.0, double(MOST_STEP))) : 0;
    const int64_t pitchStep = stepOf(pitch);
    const int64_t drift = speed - pitchStep;
    const double inverseDrift = 1.0 / std::fabs(double(pitchStep - speed));
    const int64_t scaled = int64_t((__int128(cyclePeriod(option)) * gs) >> 32);

    float left[1024];
    float right[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    for (uint32_t i = 0; i < n; ++i) {
        if (intoGrain >= grainLength) {
            // The grain lasts as long as a voice needs to slip one period against the source time.
            // At 48000 Hz with the 220 Hz period, speed 1 and pitch 1.5 this is 48000 / 220 / 0.5,
            // or 436 frames; the two voices then lie about 218 source frames, one cycle, apart and
            // their waves line up.
            const double length = std::trunc(inverseDrift * (double(sampleRate) * double(scaled)));
            // Equal speed and pitch make the length infinite or NaN, and casting that to an
            // integer is undefined. Such a length becomes INT32_MIN and falls to the shortest
            // grain.
            int32_t len = length >= double(INT32_MIN) && length <= double(INT32_MAX) ? int32_t(length) : INT32_MIN;
            len = std::min(len, LONGEST_GRAIN);
            if (len <= SHORTEST_GRAIN) {
                len = SHORTEST_GRAIN;
            }
            grainLength = len;
            intoGrain = 0;
            // Dividing by len - 1 brings the weight to its end value on the last frame of the
            // grain.
            inverseLength = 1.0f / float(len - 1);
            Voice& restarted = voices[fading];
            // Starts the voice where it will meet time at the end of the grain. With speed 1,
            // pitch 2 and len 100 it starts 100 frames behind; 100 output frames later it has
            // moved 200 and time 100, so they agree.
            restarted.position = time + int64_t(len) * drift;
            restarted.decimating = decimate;
            if (decimate) {
                restarted.decimator.reset();
            }
            // After the flip, fading names the voice that is going silent, which is the one to
            // restart next.
            fading ^= 1;
        }
        float w = float(intoGrain) * inverseLength;
        // w is the weight of voice 1, so it has to fall while voice 1 is the one fading out.
        if (fading == 1) {
            w = 1.0f - w;
        }
        StretchFrame a[2];
        for (uint32_t v = 0; v < 2; ++v) {
            Voice& voice = voices[v];
            a[v] = voice.decimating ? decimatedRead(source, reader, voice.position, pitchStep, voice.decimator)
                                    : interpolatedRead(source, reader, voice.position);
        }
        left[i] = (1.0f - w) * a[0].left + w * a[1].left;
        right[i] = (1.0f - w) * a[0].right + w * a[1].right;
        time += speed;
        voices[0].position += pitchStep;
        voices[1].position += pitchStep;
        ++intoGrain;
    }
    StretchOutput::write(out, int32_t(n), left, right);
}

// Even offsets from the centre are zero, which also keeps n = 0 out of the division. Offsets 1 and
// -1 give about 0.637 and -0.637; this odd symmetry is what turns the phase by 90 degrees.
float ComplexTimeStretchReader::coefficient(int32_t k) noexcept
{
    const int32_t n = k - DELAY;
    if (n % 2 == 0) {
        return 0.0f;
    }
    // An ideal transformer's odd taps 2 / (pi n), under a smooth symmetric
    // taper that falls from 1 at the centre to about 0.78 at the ends.
    const double nn = double(n) * double(n);
    const double taper = 1.0 - 3.1343695311902408e-06 * nn - 2.137376270645464e-12 * nn * nn;
    return float(2.0 / (3.14159265358979323846 * double(n)) * taper);
}

ComplexTimeStretchReader::ComplexTimeStretchReader() noexcept
{
    for (int32_t k = 0; k < TAPS; ++k) {
        coefficients[k] = coefficient(k);
    }
}

// Filters new samples as they enter the ring and stores each sum at the same ring index. The
// filter looks only backwards, so index i holds the shifted value of sample i - DELAY, and
// analyticAt() makes up for that. The history carries over between calls, so blocks must follow
// one another without gaps for the sums to be right.
void ComplexTimeStretchReader::onBlockRead(int64_t position, uint32_t frames)
{
    const uint32_t base = uint32_t(uint64_t(position) & MASK);
    for (uint32_t c = 0; c < 2; ++c) {
        const float* ring = channelRing(c);
        float* h = history[c];
        int32_t at = writeIndex[c];
        for (uint32_t i = 0; i < frames; ++i) {
            h[at] = ring[(base + i) & MASK];
            // Newest sample first: tap k meets the sample k frames back.
            float sum = 0;
            int32_t j = at;
            for (int32_t k = 0; k < TAPS; ++k) {
                sum += coefficients[k] * h[j];
                j = j == 0 ? TAPS - 1 : j - 1;
            }
            quadrature[c][(base + i) & MASK] = sum;
            at = at == TAPS - 1 ? 0 : at + 1;
        }
        writeIndex[c] = at;
    }
}

// driftLimit is the allowed gap between position and time in 32.32 source frames: at 48000 Hz
// options 0, 1 and 2 give 480, 640 and 960 frames. Any other option gives 0, so a new jump starts
// whenever no fade is running.
ComplexTimeStretchWorker::ComplexTimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate,
                                                   int32_t option) noexcept
    : TimeStretchWorker(channels, sampleRate, engineRate),
      option(option),
      driftLimit(option >= 0 && option <= 2 ? int64_t(sampleRate / (100 - 25 * option)) << 32 : 0)
{
}

void ComplexTimeStretchWorker::setup()
{
    position = 0;
    time = 0;
    source.reset();
}

ComplexTimeStretchWorker::Analytic ComplexTimeStretchWorker::analyticAt(TimeStretchReader* reader, int64_t p)
{
    Analytic a;
    a.re = interpolatedRead(source, reader, p).left;
    // The shifted signal lags by DELAY frames, so it is read that much further on. If q is
    // negative or the frames cannot be filled, im keeps its initial value.
    const int64_t q = p + (int64_t(ComplexTimeStretchReader::DELAY) << 32);
    if (q >= 0 && source.fill(reader, (q >> 32) + 9)) {
        a.im = ringInterpolate(source.quadratureRing(0), MASK, q);
    }
    return a;
}

void ComplexTimeStretchWorker::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed,
                                       float pitchRatio, float, int64_t)
{
    speed = clampStep(speed);
    const int64_t pitchStep = stepOf(clampRatio(pitchRatio));
    const int32_t fade = std::clamp(engine::molvana::subbandFadeTime.load(std::memory_order_relaxed), 0, 1 << 16);
    const int32_t half = fade / 2;
    constexpr float PI = 3.14159265358979323846f;
    float mono[1024];
    const uint32_t n = std::min<uint32_t>(frames, 1024);
    for (uint32_t i = 0; i < n; ++i) {
        const Analytic a = analyticAt(reader, position);
        float y = a.re * rotation[0] - a.im * rotation[1];
        if (fadeRemaining >= 1) {
            // When fadeRemaining equals fade the cosine is -1 and only the old read is heard;
            // towards 0 it nears 1 and the new read takes over. The two gains add up to 1.
            const float w = std::cos(PI * float(fadeRemaining) / float(fade));
            const Analytic b = analyticAt(reader, fadePosition);
            const float old = b.re * fadeRotation[0] - b.im * fadeRotation[1];
            y = (0.5f + 0.5f * w) * y + (0.5f - 0.5f * w) * old;
            fadePosition += pitchStep;
            --fadeRemaining;
        }
        mono[i] = y;
        position += pitchStep;
        time += speed;
        const __int128 distance = __int128(position) - time;
        if (fadeRemaining == 0 && (distance < 0 ? -distance : distance) >= driftLimit) {
            fadeRemaining = fade;
            // The old read keeps its own position and rotation, so it sounds on unchanged while it
            // fades out.
            fadePosition = position;
            fadeRotation[0] = rotation[0];
            fadeRotation[1] = rotation[1];
            // Mirrors the read to the other side of time, which allows a longer run than landing
            // on time itself. Time 960 and position 1440 give 480; at speed 1 and pitch 1.5 the
            // gap then takes 1920 frames to go from -480 to 480. The fraction is dropped, and the
            // start of the source is the lower limit.
            position = std::max<int64_t>(mirrored(time, position), 0) & ~int64_t(0xFFFFFFFF);
            if (engine::molvana::subbandAmplifierEnabled.load(std::memory_order_relaxed)) {
                // Phases are compared half a fade length into both reads, summed over 101 frames.
                const int64_t oldMiddle = (fadePosition >> 32) + half;
                const int64_t newMiddle = (position >> 32) + half;
                float zr = 0;
                float zi = 0;
                for (int64_t k = 0; k <= 100; ++k) {
                    const Analytic o = analyticAt(reader, std::max<int64_t>(oldMiddle + k, 0) << 32);
                    const Analytic m = analyticAt(reader, std::max<int64_t>(newMiddle + k, 0) << 32);
                    // o times the conjugate of m
                    zr += o.re * m.re + o.im * m.im;
                    zi += o.im * m.re - o.re * m.im;
                }
                const float magnitude = std::hypot(zr, zi);
                // Near silence the sum has no usable direction, so the rotation stays as it was.
                if (magnitude > 0.001f) {
                    const float ur = zr / magnitude;
                    const float ui = zi / magnitude;
                    // Adds the phase lead of the old read to the rotation. If o leads m by 90
                    // degrees, (ur, ui) is (0, 1) and a rotation of (1, 0) becomes (0, 1).
                    const float c = rotation[0] * ur - rotation[1] * ui;
                    const float s = rotation[0] * ui + rotation[1] * ur;
                    rotation[0] = c;
                    rotation[1] = s;
                }
            }
        }
    }
    StretchOutput::write(out, int32_t(n), mono, mono);
}

} // namespace tmo::core
