/*
 * Renders a stack of detuned voices in stereo, with band-limited saw, pulse and sub waveforms and
 * hard sync. A voice is a chain of corners: renderChunk adds a windowed-sinc impulse for a jump
 * and a slope change for a ramp to ring buffers, and a leaky integrator turns these into the
 * output. Corner times count in cycles of the current pitch from the start of the chunk and carry
 * over between calls. start or hardRestart prepares this state, and render splits a request where
 * the ring ends. The pitch and sinc tables are built once and shared.
 */
#include "tmo/oscillator/ClassicOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/vector/AudioBuffer.h"

namespace tmo::common_atoms {

namespace {

// Reference frequency of pitch 0 and its single-precision reciprocal.
constexpr double kPitchZeroHz = 8.175798915;
constexpr float kPitchZeroPeriod = 0.122312196f;
// Pitch 148 is about 42.2 kHz. The synced pitch has the lower limit of 135, about 19.9 kHz.
constexpr float kMaxPitch = 148.0f;
constexpr float kMaxSlavePitch = 135.0f;
// Corners one voice places per render call at most. A voice places two per
// cycle of its synced clock, so this is reached only far above the sample
// rate (a detune or sync of thousands of semitones); it keeps such input from
// stalling the audio thread.
constexpr int kMaxCornersPerCall = 4 * kClassicRingFrames;

ClassicOscillatorTables buildClassicOscillatorTables() noexcept
{
    ClassicOscillatorTables t{};
    const double cutoff = double(0.91f);
    const double pi = 3.14159265358979323846;
    // One row more than the 256 that renderChunk can pick, so that row 255 has a neighbour to
    // interpolate towards. At a = 0 the peak of 0.91 falls on tap 5, at a = 1 on tap 6, so the
    // kernel delays a corner by five samples plus its fraction.
    for (int i = 0; i <= 256; ++i) {
        const double a = double(i) / 256.0;
        for (int k = 0; k < 12; ++k) {
            const double b = a + 6.0 - double(k);
            // A Blackman window 12 samples wide around b = 1: it is 0.42 + 0.5 + 0.08 = 1 there
            // and falls to 0 at b = -5 and b = 7.
            const double window =
                0.42 - 0.5 * std::cos((b - 7.0) * 0.5235987755982988) + 0.08 * std::cos((b - 7.0) * 1.0471975511965976);
            const double x = cutoff * (b - 1.0);
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            t.blitSinc[i][k] = float(cutoff * window * sinc);
        }
    }
    // Entries 12 to 23 hold the difference to the next row per 1/65536 of a row, the unit that
    // `fine` has in renderChunk.
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 12; ++k) {
            t.blitSinc[i][12 + k] = (t.blitSinc[i + 1][k] - t.blitSinc[i][k]) * (1.0f / 65536.0f);
        }
    }
    for (int i = 0; i < 512; ++i) {
        // Entry 256 is ratio 1, and entry 268 is an octave up: 268 / 12 - 21.33 = 1, so 2.
        t.pitchRatio[i] = std::exp2(std::fma(float(i), 0.083333336f, -21.333334f));
        // A reciprocal estimate refined by one Newton step, as the vector units compute it.
        const float x = t.pitchRatio[i];
        const float estimate = 1.0f / x;
        t.pitchRatioInverse[i] = estimate * (2.0f - x * estimate);
    }
    return t;
}

const ClassicOscillatorTables tables = buildClassicOscillatorTables();

// `value` within [lo, hi]; NaN gives lo, so no time or table index derived
// from an input is ever NaN.
float clampOrLow(float value, float lo, float hi) noexcept
{
    return value > lo ? (value < hi ? value : hi) : lo;
}

float lookUp(const float* table, float semitones) noexcept
{
    // Outside the table the index would wrap or overflow: its ends hold.
    const float y = clampOrLow(semitones + 256.0f, 0.0f, 511.0f);
    const float whole = std::trunc(y);
    const std::int32_t e = std::min(std::int32_t(whole), 510);
    // Linear between whole semitones: 0.5 gives y = 256.5 and the mean of 1 and 1.05946, which is
    // 1.02973 against an exact 1.02930.
    const float f = y - whole;
    const float low = table[e & 511];
    return low + f * (table[(e + 1) & 511] - low);
}

} // namespace

// A missing buffer, or one without 4-byte samples, reads as 0. A compressed buffer holds one frame
// that stands for the whole chunk, so `frame` is ignored; otherwise a frame past the end repeats
// the last one.
float firstChannelAt(const engine::AudioBuffer* buffer, std::uint32_t frame) noexcept
{
    if (buffer == nullptr || buffer->sampleSize != 4) {
        return 0.0f;
    }
    if (buffer->isCompressed()) {
        return buffer->samples()[0];
    }
    const std::uint32_t f = std::min(frame, buffer->capacity != 0 ? buffer->capacity - 1 : 0u);
    return buffer->samples()[std::size_t(f) * buffer->channels];
}

namespace {

// An uncompressed buffer counts as not silent even if it holds nothing but zeros, which spares a
// scan of its frames.
bool isSilentConstant(const engine::AudioBuffer* buffer) noexcept
{
    if (buffer == nullptr || buffer->sampleSize != 4) {
        return true;
    }
    if (!buffer->isCompressed()) {
        return false;
    }
    for (std::uint32_t c = 0; c < buffer->channels; ++c) {
        if (buffer->samples()[c] != 0.0f) {
            return false;
        }
    }
    return true;
}

} // namespace

const ClassicOscillatorTables& classicOscillatorTables() noexcept
{
    return tables;
}

float pitchRatio(float semitones) noexcept
{
    return lookUp(tables.pitchRatio, semitones);
}

float pitchRatioInverse(float semitones) noexcept
{
    return lookUp(tables.pitchRatioInverse, semitones);
}

osc_super::osc_super(float rate, std::uint32_t seed) noexcept : random(seed)
{
    sampleRate = rate;
    sampleRateInverse = 1.0f / rate;
    voiceCount = 1;
    const float floorRoot = 1.0f - 40.0f / rate;
    // computeLeak uses this as an upper limit on leak: at 48000 Hz it is (1 - 40 / 48000) squared,
    // about 0.99833.
    leakFloor = floorRoot * floorRoot;
    // start reads voiceCount, sampleRateInverse and leakFloor, so they have to be set before this
    // call.
    start(50.0f);
}

// Spreads the voices evenly from -detune to +detune: three voices have step 1 and offset -1, so
// they get -detune, 0 and +detune.
float osc_super::detuneOf(int voice) const noexcept
{
    return voiceCount < 2 ? 0.0f : detune * (float(voice) * detuneStep + detuneOffset);
}

float osc_super::randomStartPhase(float detuneOfVoice) noexcept
{
    // The 12 semitones double the reciprocal: a draw of 32767 without detune gives 0.25 * 2 = 0.5
    // cycles, a quarter of the two-cycle pattern a voice repeats.
    return (0.25f * float(random.next()) / 32767.0f) * pitchRatioInverse(detuneOfVoice - 12.0f);
}

void osc_super::layOutUnison() noexcept
{
    const int n = std::clamp(voiceCount, 1, kClassicMaxVoices);
    voiceGain = 1.0f / std::sqrt(float(n));
    // A lone voice needs its own case because n - 1 and middle, both divisors below, would be
    // zero.
    if (n == 1) {
        detuneStep = 1.0f;
        detuneOffset = 0.0f;
        panLeft[0] = panRight[0] = 1.0f;
    } else {
        detuneStep = 2.0f / float(n - 1);
        detuneOffset = -1.0f;
        const float middle = float(n - 1) * 0.5f;
        // Signs alternate from voice to voice and flip in the upper half of an odd stack, so the p
        // values sum to zero and the gains of each side sum to n. Three voices get 1, 0, -1 and
        // four get 1, -1/3, 1/3, -1. renderChunk counts on this balance, since its one slopeSum
        // serves both sides without pan.
        for (int i = 0; i < n; ++i) {
            float p = std::fabs(float(i) - middle) / middle;
            if (i % 2 != 0) {
                p = -p;
            }
            if (n % 2 != 0 && i >= n / 2) {
                p = -p;
            }
            panLeft[i] = 1.0f - p;
            panRight[i] = 1.0f + p;
        }
    }
    for (int i = 0; i < n; ++i) {
        nextImpulse[i] = nextSync[i] = randomStartPhase(detuneOf(i));
        level[i] = slope[i] = 0.0f;
        segment[i] = 0;
    }
    slopeSum = 0.0f;
}

void osc_super::computeLeak() noexcept
{
    // q is the pitch in cycles per sample. At 48000 Hz and pitch 69 it is about 0.0092 and the
    // exponential gives 0.99926, so leakFloor wins; above roughly 990 Hz the exponential is the
    // smaller one.
    const double q = double(sampleRateInverse) * kPitchZeroHz * double(pitchRatio(pitch));
    const float exponent = -0.029146317f * 4.0f * float(std::min(1.0, q));
    leak = float(std::min(double(std::exp2(exponent)), double(leakFloor)));
}

void osc_super::start(float startPitch)
{
    ringPosition = 0;
    slopeSum = 0.0f;
    leftState = rightState = 0.0f;
    layOutUnison();
    std::fill(std::begin(ringLeft), std::end(ringLeft), 0.0f);
    std::fill(std::begin(ringRight), std::end(ringRight), 0.0f);
    std::fill(std::begin(ringSlope), std::end(ringSlope), 0.0f);
    std::fill(std::begin(slope), std::end(slope), 0.0f);
    std::fill(std::begin(level), std::end(level), 0.0f);
    pitch = startPitch;
    computeLeak();
    // Covers voices beyond voiceCount too, and replaces the phases layOutUnison drew. Both passes
    // consume random numbers, so dropping one would change the phases that follow from a given
    // seed.
    for (int i = 0; i < kClassicMaxVoices; ++i) {
        nextImpulse[i] = nextSync[i] = randomStartPhase(detuneOf(i));
        level[i] = slope[i] = 0.0f;
        segment[i] = 0;
        width1[i] = width2[i] = 0.5f;
    }
}

// Starts the active voices together at time 0, where start scatters them. ringPosition can stay as
// it is because the whole ring is cleared, and the zero widths are replaced at the first corner,
// which falls in segment 0.
void osc_super::hardRestart() noexcept
{
    computeLeak();
    for (int i = 0; i < voiceCount && i < kClassicMaxVoices; ++i) {
        nextImpulse[i] = nextSync[i] = 0.0f;
        segment[i] = 0;
    }
    std::fill(std::begin(ringLeft), std::end(ringLeft), 0.0f);
    std::fill(std::begin(ringRight), std::end(ringRight), 0.0f);
    std::fill(std::begin(ringSlope), std::end(ringSlope), 0.0f);
    leftState = rightState = slopeSum = 0.0f;
    std::fill(std::begin(slope), std::end(slope), 0.0f);
    std::fill(std::begin(level), std::end(level), 0.0f);
    std::fill(std::begin(width1), std::end(width1), 0.0f);
    std::fill(std::begin(width2), std::end(width2), 0.0f);
}

void osc_super::render(float renderPitch, int frames, float* out, std::uint32_t inputFrame) noexcept
{
    frames = std::clamp(frames, 0, kClassicRingFrames);
    // With 10 slots left in the ring, a request for 32 frames becomes chunks of 10 and 22. The
    // first chunk wraps ringPosition to 0, and `out` moves by two floats per frame because it is
    // interleaved stereo.
    if (ringPosition + frames > kClassicRingFrames) {
        const int first = kClassicRingFrames - ringPosition;
        renderChunk(renderPitch, first, out, inputFrame);
        out += 2 * first;
        inputFrame += std::uint32_t(first);
        frames -= first;
    }
    renderChunk(renderPitch, frames, out, inputFrame);
}

void osc_super::renderChunk(float renderPitch, int n, float* out, std::uint32_t inputFrame) noexcept
{
    if (n <= 0) {
        return;
    }
    // A NaN pitch plays the lowest one rather than poisoning every time.
    pitch = clampOrLow(renderPitch, -256.0f, kMaxPitch);
    samplesPerCycle = std::max(1.0f, sampleRate * kPitchZeroPeriod * pitchRatioInverse(pitch));
    cyclesPerSample = 1.0f / samplesPerCycle;
    const float sync = firstChannelAt(inputs.sync, inputFrame);
    const bool masterRuns = sync > 0.0f;
    const bool syncSilent = isSilentConstant(inputs.sync);
    const float length = float(n) * cyclesPerSample;
    const int voices = std::clamp(voiceCount, 1, kClassicMaxVoices);

    for (int i = 0; i < voices; ++i) {
        int budget = kMaxCornersPerCall;
        // Places the corners that fall inside this chunk. If the budget runs out, the remaining
        // time goes negative below and the clamp of t puts the late corner on the first frame of
        // the next chunk.
        while (budget-- > 0 && ((masterRuns && nextSync[i] < length) || nextImpulse[i] < length)) {
            const float d = detuneOf(i);
            if (!syncSilent && nextSync[i] < nextImpulse[i]) {
                // level is the value the ramp would reach at nextImpulse. Sync cuts the ramp
                // short, so the part not yet fallen is added back before the pattern restarts at
                // segment 0.
                level[i] += slope[i] * (nextImpulse[i] - nextSync[i]);
                nextImpulse[i] = nextSync[i];
                nextSync[i] = std::max(0.0f, nextSync[i] + 2.0f * pitchRatioInverse(d));
                segment[i] = 0;
            }
            const float position = nextImpulse[i] * samplesPerCycle;
            // Splits the position into whole sample, table row and remainder. For 3.3, q is
            // 3460300: t = 3, row = 76 and a remainder of 3276, which times 16 is 0.8 of a row.
            const std::int64_t q = std::int64_t(double(position) * 1048576.0);
            const int t = std::clamp(int(q >> 20), 0, n - 1);
            const int row = int((q >> 12) & 255);
            const float fine = float(q & 4095) * 16.0f;
            // The sync amount shortens the cycle, but pitch plus sync stops at kMaxSlavePitch:
            // pitch 130 with sync 12 uses only 5 semitones.
            const float cycle = pitchRatioInverse(std::min(kMaxSlavePitch - pitch, sync) + d);
            const std::uint32_t frame = inputFrame + std::uint32_t(t);
            const float s = clampOrLow(firstChannelAt(inputs.shape, frame), -1.0f, 1.0f);
            const float u = clampOrLow(firstChannelAt(inputs.subMix, frame), -1.0f, 1.0f);
            const float main = 1.0f - u;
            const float ramp = main * (s + 1.0f);

            float w1 = width1[i];
            float w2 = width2[i];
            float amplitude = 0.0f;
            float duration = 0.0f;
            // Four segments make one pattern, and their durations add up to two cycles for any
            // widths. With u = 0 and both widths at 0.5, s = -1 gives a pulse, s = 0 a saw and s =
            // 1 a saw at twice the rate; u = 1 leaves a square one octave down.
            switch (segment[i]) {
            case 0: {
                // The widths are read only at the start of a pattern and held for its other
                // segments; a change midway would break the two-cycle total.
                w1 = width1[i] = clampOrLow(firstChannelAt(inputs.width1, frame), 0.001f, 0.999f);
                w2 = width2[i] = 2.0f * clampOrLow(firstChannelAt(inputs.width2, frame), 0.001f, 0.999f);
                const float target = main * ((s + 1.0f) * 0.5f - s * (1.0f - w1)) + u * (2.0f - w2) * 0.5f;
                // The jump goes to an absolute target instead of adding a fixed step, so rounding
                // errors in level cannot build up from pattern to pattern.
                amplitude = target - level[i];
                level[i] = target - w2 * w1 * ramp;
                duration = cycle * w1 * w2;
                break;
            }
            case 1:
                amplitude = main * s - u;
                level[i] = level[i] + amplitude + ramp * (1.0f - w1) * (w2 - 2.0f);
                duration = float(double(cycle) * double(1.0f - w1)) * (2.0f - w2);
                break;
            case 2:
                amplitude = main;
                level[i] = level[i] + amplitude + ramp * w1 * (w2 - 2.0f);
                duration = cycle * w1 * (2.0f - w2);
                break;
            default:
                amplitude = main * s + u;
                level[i] = level[i] + amplitude + ramp * w2 * (w1 - 1.0f);
                duration = float(double(cycle) * double(1.0f - w1)) * w2;
                break;
            }

            const float* kernel = tables.blitSinc[row];
            const float gainLeft = amplitude * voiceGain * panLeft[i];
            const float gainRight = amplitude * voiceGain * panRight[i];
            float* left = ringLeft + ringPosition + t;
            float* right = ringRight + ringPosition + t;
            for (int k = 0; k < 12; ++k) {
                const float c = std::fma(fine, kernel[12 + k], kernel[k]);
                left[k] = std::fma(c, gainLeft, left[k]);
                right[k] = std::fma(c, gainRight, right[k]);
            }
            const float newSlope = ramp / cycle;
            // Offset 6 is the first whole sample after the kernel's peak, which keeps the ramp
            // change in line with the delayed jump. Only the difference is stored, as slopeSum
            // accumulates it.
            ringSlope[ringPosition + t + 6] += newSlope - slope[i];
            slope[i] = newSlope;
            // With 0 as the first argument, std::max also returns 0 when the sum is NaN, so a bad
            // duration does not stick.
            nextImpulse[i] = std::max(0.0f, nextImpulse[i] + duration);
            segment[i] = (segment[i] + 1) & 3;
        }
    }
    for (int i = 0; i < voices; ++i) {
        // Makes the times relative to the start of the next chunk.
        nextImpulse[i] -= length;
        if (masterRuns) {
            nextSync[i] -= length;
        }
    }

    // Slopes are per cycle, and this factor turns them into a fall per sample.
    const float g = cyclesPerSample * voiceGain;
    for (int j = 0; j < n; ++j) {
        const int r = ringPosition + j;
        slopeSum += ringSlope[r];
        leftState = leak * leftState + ringLeft[r] - slopeSum * g;
        rightState = leak * rightState + ringRight[r] - slopeSum * g;
        out[2 * j] = leftState;
        out[2 * j + 1] = rightState;
    }
    // Clears just the slots that were played; kernel tails beyond them still belong to the next
    // chunk.
    std::fill(ringLeft + ringPosition, ringLeft + ringPosition + n, 0.0f);
    std::fill(ringRight + ringPosition, ringRight + ringPosition + n, 0.0f);
    std::fill(ringSlope + ringPosition, ringSlope + ringPosition + n, 0.0f);
    ringPosition += n;
    if (ringPosition >= kClassicRingFrames) {
        ringPosition = 0;
        for (float* ring : {ringLeft, ringRight, ringSlope}) {
            // A kernel that starts on the last slot runs past the ring's end. That overhang moves
            // to the front, where playback continues, and is then cleared so it is not added
            // twice.
            std::memcpy(ring, ring + kClassicRingFrames, 12 * sizeof(float));
            std::fill(ring + kClassicRingFrames, ring + kClassicRingLength, 0.0f);
        }
    }
}

} // namespace tmo::common_atoms
