/*
 * Converts values between scales such as decibels, pitch and logarithms by way of the linear
 * value: one step maps the source domain to linear, the next maps linear to the destination
 * domain. A domain without a case counts as linear already, and its step does nothing. Float
 * buffers go through whole-buffer operations that keep the intermediate result in the destination;
 * double buffers apply the same formulas sample by sample.
 */
#include "tmo/core/ValueDomain.h"

#include <algorithm>
#include <cmath>

#include "engine/vector/AudioBuffer.h"

namespace tmo::core {

using engine::AudioBuffer;

namespace {

// Single-precision constants of the conversions: ln 10 / 20, ln 2 / 12,
// ln 8.1757989 (the frequency of pitch 0), ln 10, 12 / ln 2,
// -12 log2 8.1757989 and ln 0.001 (a fall of 60 dB).
constexpr float DECIBEL_TO_EXPONENT = 0.115129255f;
constexpr float SEMITONE_TO_EXPONENT = 0.057762265f;
constexpr float PITCH_ZERO_EXPONENT = 2.1011784f;
constexpr float LN_10 = 2.3025851f;
constexpr float EXPONENT_TO_SEMITONES = 17.31234f;
constexpr float PITCH_ZERO_SEMITONES = -36.37632f;
constexpr float LN_MINUS_60_DB = -6.9077554f;

// powerOfTo takes the channel count as a template argument, so the run-time count has to select an
// instantiation here.
void cube(AudioBuffer& destination, const AudioBuffer& source, uint32_t frames) noexcept
{
    switch (source.channelCount()) {
    case 1: destination.powerOfTo<1>(source, 3, frames); break;
    case 2: destination.powerOfTo<2>(source, 3, frames); break;
    case 4: destination.powerOfTo<4>(source, 3, frames); break;
    case 8: destination.powerOfTo<8>(source, 3, frames); break;
    default: break;
    }
}

// Whether the source step ran (the destination then holds the linear value).
bool toLinear(uint32_t domain, AudioBuffer& destination, const AudioBuffer& source, uint32_t frames,
              float rate) noexcept
{
    switch (domain) {
    case decibelDomain:
        destination.multiplyTo(source, DECIBEL_TO_EXPONENT, frames);
        destination.exp(0, frames);
        return true;
    case pitchDomain:
        // Pitch 69 becomes exp(69 * 0.057762265 + 2.1011784), about 440 Hz.
        destination.multiplyAddTo(source, SEMITONE_TO_EXPONENT, PITCH_ZERO_EXPONENT, frames);
        destination.exp(0, frames);
        return true;
    case log10Domain:
        destination.multiplyTo(source, LN_10, frames);
        destination.exp(0, frames);
        return true;
    case reciprocalDomain:
        destination.reciprocalTo(source, frames);
        return true;
    case cubeRootDomain:
        cube(destination, source, frames);
        return true;
    case pitchRelativeDomain:
        destination.multiplyTo(source, SEMITONE_TO_EXPONENT, frames);
        destination.exp(0, frames);
        return true;
    case logDomain:
        destination.expTo(source, 0, frames);
        return true;
    case dampCoefficient60Domain:
        // For a coefficient c applied once per frame, this gives the seconds until the level has
        // fallen by 60 dB: ln 0.001 / (ln c * rate). At 48000, c = 0.999856 gives about 1 second.
        destination.logTo(source, 0, frames);
        destination.multiply(rate, frames);
        destination.reciprocal(frames);
        destination.multiply(LN_MINUS_60_DB, frames);
        return true;
    default:
        return false;
    }
}

// linear may be the destination itself. Only the first operation of a case reads linear, and the
// later ones work in place on the destination, so no case needs the linear value once it has been
// overwritten.
void fromLinear(uint32_t domain, AudioBuffer& destination, const AudioBuffer& linear, uint32_t frames,
                float rate) noexcept
{
    switch (domain) {
    case decibelDomain:
        // The floor keeps zero and negative values out of the logarithm; silence comes out as 20 *
        // -15 = -300 dB.
        destination.maxTo(linear, 1e-15f, frames);
        destination.log10(0, frames);
        destination.multiply(20.0f, frames);
        break;
    case pitchDomain:
        destination.logTo(linear, 0, frames);
        // The inverse of the pitch case above: ln 440 * 17.31234 - 36.37632 is about 69.
        destination.multiplyAdd(EXPONENT_TO_SEMITONES, PITCH_ZERO_SEMITONES, frames);
        break;
    case log10Domain:
        destination.log10To(linear, 0, frames);
        break;
    case reciprocalDomain:
        destination.reciprocalTo(linear, frames);
        break;
    case cubeRootDomain:
        destination.cbrtTo(linear, frames);
        break;
    case pitchRelativeDomain:
        destination.logTo(linear, 0, frames);
        destination.multiply(EXPONENT_TO_SEMITONES, frames);
        break;
    case logDomain:
        destination.logTo(linear, 0, frames);
        break;
    case dampCoefficient60Domain:
        // Seconds back to a per-frame coefficient: 1 second at 48000 gives exp(-6.9077554 /
        // 48000), about 0.999856.
        destination.multiplyTo(linear, rate, frames);
        destination.reciprocal(frames);
        destination.multiply(LN_MINUS_60_DB, frames);
        destination.exp(0, frames);
        break;
    default:
        break;
    }
}

// The vector kernels work on float samples; double buffers (rare: value
// buffers of double parameters) convert sample by sample with the same steps.
double toLinearScalar(uint32_t domain, double x, double rate, bool& converted)
{
    converted = true;
    switch (domain) {
    case decibelDomain: return std::exp(x * DECIBEL_TO_EXPONENT);
    case pitchDomain: return std::exp(x * SEMITONE_TO_EXPONENT + PITCH_ZERO_EXPONENT);
    case log10Domain: return std::exp(x * LN_10);
    case reciprocalDomain: return 1.0 / x;
    case cubeRootDomain: return x * x * x;
    case pitchRelativeDomain: return std::exp(x * SEMITONE_TO_EXPONENT);
    case logDomain: return std::exp(x);
    case dampCoefficient60Domain: return LN_MINUS_60_DB / (std::log(x) * rate);
    default: converted = false; return x;
    }
}

double fromLinearScalar(uint32_t domain, double x, double rate, double previous)
{
    switch (domain) {
    case decibelDomain: return 20.0 * std::log10(std::max(x, 1e-15));
    case pitchDomain: return std::log(x) * EXPONENT_TO_SEMITONES + PITCH_ZERO_SEMITONES;
    case log10Domain: return std::log10(x);
    case reciprocalDomain: return 1.0 / x;
    case cubeRootDomain: return std::cbrt(x);
    case pitchRelativeDomain: return std::log(x) * EXPONENT_TO_SEMITONES;
    case logDomain: return std::log(x);
    case dampCoefficient60Domain: return std::exp(LN_MINUS_60_DB / (x * rate));
    // With no case for the destination domain, the caller's fallback value passes through
    // unchanged.
    default: return previous;
    }
}

void convertDoubles(uint32_t sourceDomain, uint32_t destinationDomain, AudioBuffer& destination,
                    const AudioBuffer& source, uint32_t frames, float rate) noexcept
{
    const bool compressed = source.isCompressed();
    // The sample count below follows from this: a compressed mono buffer has 4 doubles to convert
    // and a compressed one with 8 channels has 8, while 64 uncompressed stereo frames have 128.
    const uint32_t channels = source.channelCount();
    // A compressed buffer repeats its frame through the first 32 bytes.
    const uint32_t count = compressed ? std::max(channels, 4u) : frames * channels;
    const double* in = source.samples64();
    double* out = destination.samples64();
    for (uint32_t i = 0; i < count; ++i) {
        bool converted = false;
        const double linear = toLinearScalar(sourceDomain, in[i], rate, converted);
        // Matches the float path when the destination domain has no case: the linear value stays
        // if the source step converted, otherwise the destination keeps its old sample.
        const double previous = converted ? linear : out[i];
        out[i] = fromLinearScalar(destinationDomain, linear, rate, previous);
    }
    // For a compressed source only the repeated frame was written, so the destination has to take
    // over the layout, or it could be read as if all its frames were filled.
    destination.layout = source.layout;
}

} // namespace

void convertValueDomain(uint32_t sourceDomain, uint32_t destinationDomain, AudioBuffer& destination,
                        const AudioBuffer& source, uint32_t frames, float rate) noexcept
{
    if (sourceDomain == destinationDomain) {
        if (&destination != &source) {
            destination.copyFrom(source, frames);
        }
        return;
    }
    // The destination must hold doubles too, since it is written through samples64().
    if (source.sampleSize == 8) {
        convertDoubles(sourceDomain, destinationDomain, destination, source, frames, rate);
        return;
    }
    // 20 dB to log10Domain: the first step leaves exp(20 * 0.115129255) = 10 in the destination,
    // the second turns that into 1. When the first step does nothing, the destination holds no
    // input yet, so the second has to read the source.
    const bool converted = toLinear(sourceDomain, destination, source, frames, rate);
    fromLinear(destinationDomain, destination, converted ? destination : source, frames, rate);
}

} // namespace tmo::core
