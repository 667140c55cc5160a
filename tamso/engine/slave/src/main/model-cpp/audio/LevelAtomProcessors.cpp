/*
 * Holds three audio effects: an envelope follower that smooths the signal's power and takes its
 * root, a limiter for the speed of change, and a frequency shifter that mixes down, filters and
 * mixes up again. Each picks a routine for its channel count once the output buffer has been found
 * to fit, and the routines rely on that check. Filter, oscillator and smoothing state carries over
 * from block to block. The follower and the shifter work in passes of PASS frames to bound their
 * stack use.
 */
#include "tmo/audio/LevelAtomProcessors.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;
using namespace audio_atoms;

namespace {

// Coefficients and per-pass scratch live on the stack in pieces of this many frames.
constexpr std::uint32_t PASS = 256;

std::uint32_t firstInportChannels(const engine::PortLayout* layout) noexcept
{
    return layout != nullptr && !layout->inportTypes.empty() && !engine::port_type::isAudio64(layout->inportTypes[0])
               ? engine::port_type::audioChannels(layout->inportTypes[0])
               : 0u;
}

// The output buffer when it has the routine's channel count, else null.
engine::AudioBuffer* outputOf(engine::DynamicPortsProcessor& p, std::uint32_t channels) noexcept
{
    auto* port = outportAt<engine::AudioOutport>(p, 0);
    engine::AudioBuffer* out = port != nullptr ? port->getBuffer() : nullptr;
    // The routines write floats, so samples must be 4 bytes wide. They use the result without a
    // null test, because chooseProcessFunc has made the same call.
    return out != nullptr && out->channels == channels && out->sampleSize == 4 ? out : nullptr;
}

// exp(1 / (T x -rate)) per frame of the time signal, for `frames` frames
// from `first`: a time of 0 gives 0, following at once.
void followerCoefficients(const Signal& time, float rate, std::uint32_t first, std::uint32_t frames, float* out) noexcept
{
    // One exponential serves a constant time; otherwise each frame needs its own. A time of 0.01 s
    // at 48000 Hz gives exp(-1/480), about 0.998. For a time of 0 the product is negative zero,
    // its inverse minus infinity and the exponential 0.
    if (time.isConstant()) {
        const float c = std::exp(1.0f / (time[0] * -rate));
        std::fill(out, out + frames, c);
        return;
    }
    for (std::uint32_t i = 0; i < frames; ++i) {
        out[i] = std::exp(1.0f / (time[first + i] * -rate));
    }
}

} // namespace

// ---- EnvelopeFollowerProcessor ----

EnvelopeFollowerProcessor::EnvelopeFollowerProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
    , channelCount(firstInportChannels(layout))
    , sampleRate(float(processingRate(layout)))
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc EnvelopeFollowerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (outputOf(*this, channelCount) == nullptr) {
        return {};
    }
    // Routines exist for 1, 2, 4 and 8 channels; the table picks the one for channelCount.
    static constexpr core::ChannelRoutines<EnvelopeFollowerProcessor> ROUTINES{
        &EnvelopeFollowerProcessor::process<1>, &EnvelopeFollowerProcessor::process<2>,
        &EnvelopeFollowerProcessor::process<4>, &EnvelopeFollowerProcessor::process<8>};
    return ROUTINES.choose(this, channelCount);
}

// Square root from the processor's rough inverse root, sharpened by one Newton step. For s = 4 and
// r = 0.5 the last line gives 4 x 0.5 x 0.5 x (3 - 1) = 2.
float EnvelopeFollowerProcessor::root(float s) noexcept
{
    // Below the smallest normal float the inverse root is infinite, and multiplying by it could
    // give NaN. The negated test sends NaN and negative input to 0 too.
    if (!(s >= 1.1754944e-38f)) {
        return 0.0f;
    }
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    return s * r * 0.5f * (3.0f - s * r * r);
}

template <std::uint32_t N>
void EnvelopeFollowerProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = outputOf(*this, N);
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);
    const Frames input(audioOf(inportAt<engine::AudioInport>(*this, 0)), N);
    const Signal attack(audioOf(inportAt<engine::AudioInport>(*this, 1)));
    const Signal release(audioOf(inportAt<engine::AudioInport>(*this, 2)));
    float s[N];
    // The loop works on a local copy of the state, which is written back once at the end.
    std::copy(state, state + N, s);
    float* y = out->samples();
    alignas(32) float a[PASS];
    alignas(32) float r[PASS];
    for (std::uint32_t first = 0; first < frames; first += PASS) {
        const std::uint32_t n = std::min(PASS, frames - first);
        followerCoefficients(attack, sampleRate, first, n, a);
        followerCoefficients(release, sampleRate, first, n, r);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float* x = input[first + i];
            float* frame = y + std::size_t(first + i) * N;
            for (std::uint32_t c = 0; c < N; ++c) {
                const float p = x[c] * x[c];
                // Each channel chooses for itself: attack while the power is above the smoothed
                // value, release otherwise.
                const float coefficient = p > s[c] ? a[i] : r[i];
                // Equals p + coefficient x (s - p). With s = 1, p = 0 and 0.99 the state falls to
                // 0.99; a coefficient of 0 lands on p at once.
                s[c] = std::fmaf(coefficient, s[c] - p, p);
                frame[c] = root(std::max(s[c], 0.0f));
            }
        }
    }
    std::copy(s, s + N, state);
    out->layout = N;
}

// ---- SlewRateProcessor ----

SlewRateProcessor::SlewRateProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
    , channelCount(firstInportChannels(layout))
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc SlewRateProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (outputOf(*this, channelCount) == nullptr) {
        return {};
    }
    static constexpr core::ChannelRoutines<SlewRateProcessor> ROUTINES{
        &SlewRateProcessor::process<1>, &SlewRateProcessor::process<2>, &SlewRateProcessor::process<4>,
        &SlewRateProcessor::process<8>};
    return ROUTINES.choose(this, channelCount);
}

void SlewRateProcessor::deactivate()
{
    DynamicPortsAtomProcessor::deactivate();
    // After a pause the next block starts from its own first frame instead of gliding there from a
    // stale value.
    reseed = true;
}

template <std::uint32_t N>
void SlewRateProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = outputOf(*this, N);
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);
    const Frames input(audioOf(inportAt<engine::AudioInport>(*this, 0)), N);
    const Signal rate(audioOf(inportAt<engine::AudioInport>(*this, 1)));
    // Has to come before the state is copied to s, or the first block would still run from the old
    // value.
    if (reseed) {
        std::copy(input[0], input[0] + N, state);
        reseed = false;
    }
    const float period = float(context->inverseSampleRate);
    float s[N];
    std::copy(state, state + N, s);
    float* y = out->samples();
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The rate is a change per second, so this is the largest step per frame: 480 at 48000 Hz
        // allows 0.01.
        const float d = period * rate[i];
        const float* x = input[i];
        for (std::uint32_t c = 0; c < N; ++c) {
            // Keeps the input within d of the previous output. From 0 with d = 0.01, an input of 1
            // gives 0.01, then 0.02, while an input of 0.005 is reached directly.
            s[c] = std::max(std::min(x[c], s[c] + d), s[c] - d);
            y[std::size_t(i) * N + c] = s[c];
        }
    }
    std::copy(s, s + N, state);
    out->layout = N;
}

// ---- FrequencyShifterAtomProcessor ----

namespace {

std::uint32_t blockCapacity(const engine::PortLayout* layout) noexcept
{
    return engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr);
}

// The phasor at the angle -π/2 on both channels; the steps come per chunk.
void startAtMinusQuarter(engine::QuadratureOscillator& o) noexcept
{
    // The step of cosine 1 and sine 0 is a rotation by nothing, in place until setSteps supplies
    // the real one.
    for (int c = 0; c < 2; ++c) {
        o.cosine[c] = 0.0;
        o.sine[c] = -1.0;
        o.cosineStep[c] = 1.0;
        o.sineStep[c] = 0.0;
    }
}

void renormalise(engine::QuadratureOscillator& o) noexcept
{
    for (int c = 0; c < 2; ++c) {
        // Repeated rotation in floating point lets the phasor's length drift, which would change
        // the gain. Dividing by it restores length 1 and leaves the angle alone; a zero length is
        // skipped to avoid a division by zero.
        const double length = std::sqrt(o.cosine[c] * o.cosine[c] + o.sine[c] * o.sine[c]);
        if (length > 0.0) {
            o.cosine[c] /= length;
            o.sine[c] /= length;
        }
    }
}

} // namespace

FrequencyShifterAtomProcessor::FrequencyShifterAtomProcessor(const engine::PortLayout* layout,
                                                             const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
    , inPhaseFilter(SECTIONS, true, blockCapacity(layout))
    , quadratureFilter(SECTIONS, true, blockCapacity(layout))
    , inputChannels(firstInportChannels(layout))
{
    configurePorts(layout, argument);
    startAtMinusQuarter(downOscillator);
    startAtMinusQuarter(upOscillator);
}

engine::ProcessableAndProcessFunc FrequencyShifterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Both filters need their work memory, also for mono, although that routine runs only the
    // first one.
    if (!inPhaseFilter.work || !quadratureFilter.work) {
        return {};
    }
    if (inputChannels == 2 && outputOf(*this, 2) != nullptr) {
        return engine::ProcessableAndProcessFunc::of(this, &FrequencyShifterAtomProcessor::processStereo);
    }
    if (inputChannels == 1 && outputOf(*this, 1) != nullptr) {
        return engine::ProcessableAndProcessFunc::of(this, &FrequencyShifterAtomProcessor::processMono);
    }
    return {};
}

void FrequencyShifterAtomProcessor::processStereo(const engine::Context* context)
{
    run<2>(context);
}

void FrequencyShifterAtomProcessor::processMono(const engine::Context* context)
{
    run<1>(context);
}

// Sets the rotation per frame of both oscillators for one block. The shift is read from the first
// frame only, so changes within a block take effect with the next one.
void FrequencyShifterAtomProcessor::setSteps(const engine::Context* context, std::uint32_t channels) noexcept
{
    constexpr double TWO_PI = 6.283185307179586;
    constexpr double QUARTER = 1.5707963267948966;
    const engine::AudioBuffer* shift = audioOf(inportAt<engine::AudioInport>(*this, 1));
    for (std::uint32_t c = 0; c < channels; ++c) {
        // A one-channel shift input gives both channels its value.
        const float s = shift == nullptr ? 0.0f : shift->samples()[shift->channels >= 2 ? c : 0];
        const double w = TWO_PI * context->inverseSampleRate * double(s);
        // The shift is the difference up - down, and whichever oscillator must turn faster takes
        // all of it, so neither goes below a quarter turn per frame. At 48000 Hz a shift of 1200
        // Hz is w = 0.157: down stays at 1.571 and up becomes 1.728. For -1200 Hz the two swap.
        const double down = QUARTER - std::min(w, 0.0);
        const double up = QUARTER + std::max(w, 0.0);
        downOscillator.cosineStep[c] = std::cos(down);
        downOscillator.sineStep[c] = std::sin(down);
        upOscillator.cosineStep[c] = std::cos(up);
        upOscillator.sineStep[c] = std::sin(up);
    }
    // Done once per block, which is enough to hold the slow drift in check.
    renormalise(downOscillator);
    renormalise(upOscillator);
}

template <std::uint32_t N>
void FrequencyShifterAtomProcessor::run(const engine::Context* context)
{
    engine::AudioBuffer* out = outputOf(*this, N);
    // The filters were sized for a block of their own, so their capacity limits the frames as
    // well.
    const std::uint32_t frames = std::min({context->chunkLength, out->capacity, inPhaseFilter.capacity});
    setSteps(context, N);
    const Frames input(audioOf(inportAt<engine::AudioInport>(*this, 0)), N);
    float* y = out->samples();
    for (std::uint32_t first = 0; first < frames; first += PASS) {
        const std::uint32_t n = std::min(PASS, frames - first);
        ScratchBuffer<N, PASS> x, inPhase, quadrature;
        // A constant input has just one frame to read, so only that is copied and then spread over
        // the scratch buffer.
        std::memcpy(x.get()->samples(), input[first], (input.isConstant() ? 1 : n) * N * sizeof(float));
        if (input.isConstant()) {
            spreadConstantFrame(x.get(), N * sizeof(float));
        } else {
            x.get()->layout = N;
        }
        // Splits the input into two products a quarter turn apart. The later sum needs both, as it
        // is their phase relation that lets one sideband cancel.
        downOscillator.process(*x.get(), *inPhase.get(), *quadrature.get(), n);
        if constexpr (N == 2) {
            inPhaseFilter.process(*inPhase.get(), n);
            quadratureFilter.process(*quadrature.get(), n);
        } else {
            // Both paths through one filter's two lanes: the two filters are
            // the same, and so is the result.
            ScratchBuffer<2, PASS> pair;
            float* p = pair.get()->samples();
            for (std::uint32_t i = 0; i < n; ++i) {
                p[2 * i] = inPhase.get()->samples()[i];
                p[2 * i + 1] = quadrature.get()->samples()[i];
            }
            pair.get()->layout = 2;
            // The first lane carries the in-phase path and the second the quadrature path in every
            // pass, so the filter's memory stays with the right signal. quadratureFilter is not
            // used for mono.
            inPhaseFilter.process(*pair.get(), n);
            for (std::uint32_t i = 0; i < n; ++i) {
                inPhase.get()->samples()[i] = p[2 * i];
                quadrature.get()->samples()[i] = p[2 * i + 1];
            }
        }
        // Works in place on the filtered pair, so the sum below reads the results from the same
        // buffers.
        upOscillator.modulate(*inPhase.get(), *quadrature.get(), n);
        const float* i0 = inPhase.get()->samples();
        const float* q0 = quadrature.get()->samples();
        for (std::uint32_t k = 0; k < n * N; ++k) {
            // A product of two sines has half the amplitude at the difference frequency. Adding
            // the two paths joins their halves of the wanted sideband, and the factor 2 makes up
            // for the loss.
            y[std::size_t(first) * N + k] = (i0[k] + q0[k]) * 2.0f;
        }
    }
    out->layout = N;
}

} // namespace tmo::common_atoms
