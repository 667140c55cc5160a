/*
 * Applies gain, pan and an optional crossfader to a mono or stereo signal and writes interleaved
 * stereo. chooseProcessFunc picks the block routine from the crossfade connection and the input
 * type. The routines first pass silence on without computing. The stereo ones then try cheaper
 * paths for constant controls before the general frame loop. A buffer's layout serves as the step
 * in floats between frames, so one loop reads both constant and per-frame signals.
 */
#include "engine/processor/MixerModuleProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include "vector/kernel/Simd.h"

#include <algorithm>

namespace engine {

namespace {

constexpr float kLinear = 1.1805121f;
constexpr float kSquare = -0.180356f;

// Gives -1 for a missing entry, so a short type list is not read past its end.
PortType typeAt(const PortTypeList& types, std::size_t i) { return types.size() > i ? types[i] : -1; }

// Checks one value per channel of a compressed buffer. An expanded buffer counts as not silent
// even if it holds zeros, which spares a scan of its samples.
bool isSilent(const AudioBuffer& buffer) noexcept {
    if (!buffer.isCompressed())
        return false;
    for (uint c = 0; c < buffer.channels; ++c)
        if (buffer.samples()[c] != 0.0f)
            return false;
    return true;
}

// P(u) = u (1.1805121 + (-0.180356) u), the inner product fused where the build fuses.
inline float pan(float u) noexcept { return u * simd::fusedMulAdd(kSquare, u, kLinear); }

// Side of the crossfader: -1 for A and any unknown assignment, +1 for B.
inline float crossfadeGain(float side, float x) noexcept {
    // Side A (-1) has full gain up to the middle: x = 0 gives 1.5, capped to 1. Then x = 0.5 gives
    // 1.5 x 0.25 = 0.375 and x = 1 gives 0. Side B mirrors this.
    const float v = 1.0f + side * x;
    return std::min(1.5f * v * v, 1.0f);
}

} // namespace

MixerModuleProcessor::MixerModuleProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : output(defaultOutportCapacity(layout->oversampling), port_type::audioChannels(typeAt(layout->outportTypes, 0))),
      stereoInput(typeAt(layout->inportTypes, 0) == 1 || typeAt(layout->inportTypes, 0) == 5) {
    setPorts({&input, &gainInport, &panInport, &crossfadeInport}, {&output});
}

float MixerModuleProcessor::panLaw(float u) noexcept { return pan(u); }

ProcessableAndProcessFunc MixerModuleProcessor::chooseProcessFunc(ProcessableOptions*) {
    if (crossfadeInport.isConnected())
        return ProcessableAndProcessFunc::of(this, &MixerModuleProcessor::processCrossfading);
    if (stereoInput)
        return ProcessableAndProcessFunc::of(this, &MixerModuleProcessor::processStereo);
    return ProcessableAndProcessFunc::of(this, &MixerModuleProcessor::processMono);
}

void MixerModuleProcessor::processMono(const Context* context) {
    const uint n = context->chunkLength;
    const AudioBuffer& in = *input.getBuffer();
    AudioBuffer& out = *output.getBuffer();
    if (isSilent(in)) {
        out.setSilent();
        return;
    }
    const AudioBuffer& gain = *gainInport.getBuffer();
    const AudioBuffer& position = *panInport.getBuffer();
    const float *x = in.samples(), *g = gain.samples(), *p = position.samples();
    const uint xs = in.layout, gs = gain.layout, ps = position.layout;
    float* y = out.samples();
    // Set before writing, since the loop fills two floats per frame.
    out.layout = 2;
    for (uint f = 0; f < n; ++f) {
        const float s = g[f * gs] * x[f * xs];
        // A pan of 0.5 gives u = 0.5 on the left and 1.5 on the right, so gains of about 0.545 and
        // 1.365; a pan of -1 mutes the right side.
        const float pv = p[f * ps];
        y[2 * f] = pan(1.0f - pv) * s;
        y[2 * f + 1] = pan(1.0f + pv) * s;
    }
}

namespace {

// out = pan gain x (c x (gain x in)), c = 1 without a crossfade side.
template <bool Crossfade>
void stereoFrames(const AudioBuffer& in, const AudioBuffer& gain, const AudioBuffer& position,
                  const AudioBuffer* crossfader, float side, AudioBuffer& out, uint n) noexcept {
    const float *x = in.samples(), *g = gain.samples(), *p = position.samples();
    const uint xs = in.layout, gs = gain.layout, ps = position.layout;
    // The crossfader may be null when Crossfade is false, so it is touched just in the other case.
    const float* xf = Crossfade ? crossfader->samples() : nullptr;
    const uint xfs = Crossfade ? crossfader->layout : 0;
    float* y = out.samples();
    out.layout = 2;
    for (uint f = 0; f < n; ++f) {
        const float gv = g[f * gs], pv = p[f * ps];
        const float c = Crossfade ? crossfadeGain(side, xf[f * xfs]) : 1.0f;
        const float left = gv * x[f * xs], right = gv * x[f * xs + 1];
        // Keep the order of the products: another grouping rounds differently, and the result
        // would no longer match steadyStereoFrames.
        y[2 * f] = pan(1.0f - pv) * (Crossfade ? c * left : left);
        y[2 * f + 1] = pan(1.0f + pv) * (Crossfade ? c * right : right);
    }
}

// An expanded input under a gain and a pan that hold for the whole block: the per-frame products of
// stereoFrames, in the same order, a vector at a time.
void steadyStereoFrames(const AudioBuffer& in, float gainValue, float position, AudioBuffer& out, uint n) noexcept {
    // Even lanes hold the left gain and odd lanes the right, matching interleaved samples. This
    // needs an even lane count.
    alignas(32) float sides[simd::kLanes];
    for (unsigned i = 0; i < simd::kLanes; ++i)
        sides[i] = pan(i % 2 == 0 ? 1.0f - position : 1.0f + position);
    const simd::V side = simd::load(sides);
    const simd::V g = simd::set1(gainValue);
    const float* x = in.samples();
    float* y = out.samples();
    out.layout = 2;
    // Works in whole vectors, so both buffers need room up to the next multiple of kLanes. With 8
    // lanes and n = 6, the 12 floats take two vectors and the second one reaches float 15.
    for (uint i = 0; i < 2 * n; i += simd::kLanes)
        simd::store(y + i, simd::mul(side, simd::mul(g, simd::load(x + i))));
}

void plainStereo(const AudioBuffer& in, const AudioBuffer& gain, const AudioBuffer& position, AudioBuffer& out,
                 uint n) noexcept {
    // A constant centre pan leaves just the gain to apply; the pan law and its factor of about
    // 1.0002 are skipped.
    if (position.isCompressed() && position.samples()[0] == 0.0f) {
        out.multiplyStereoByMonoTo(in, gain, n);
        return;
    }
    // The vector path loads consecutive left and right pairs, so the input must be expanded
    // stereo; gain and pan must be constant, as one value of each is read.
    if (in.layout == 2 && gain.isCompressed() && position.isCompressed()) {
        steadyStereoFrames(in, gain.samples()[0], position.samples()[0], out, n);
        return;
    }
    stereoFrames<false>(in, gain, position, nullptr, 0.0f, out, n);
}

} // namespace

void MixerModuleProcessor::processStereo(const Context* context) {
    const AudioBuffer& in = *input.getBuffer();
    AudioBuffer& out = *output.getBuffer();
    if (isSilent(in)) {
        out.setSilent();
        return;
    }
    plainStereo(in, *gainInport.getBuffer(), *panInport.getBuffer(), out, context->chunkLength);
}

void MixerModuleProcessor::processCrossfading(const Context* context) {
    const AudioBuffer& in = *input.getBuffer();
    AudioBuffer& out = *output.getBuffer();
    if (isSilent(in)) {
        out.setSilent();
        return;
    }
    const EventBufferBase* events = crossfadeInport.getEvents();
    // The block's last assignment event applies to the whole block; without events the value is 0,
    // which lands on side A.
    const std::int32_t assignment = events && events->count > 0 ? events->event<IntEvent>(events->count - 1u).value : 0;
    const uint n = context->chunkLength;
    // Assignment 1 bypasses the crossfader, and so does a context without one.
    if (assignment == 1 || !context->crossfader) {
        plainStereo(in, *gainInport.getBuffer(), *panInport.getBuffer(), out, n);
        return;
    }
    // Assignment 2 follows side B; 0 and unknown values follow side A.
    stereoFrames<true>(in, *gainInport.getBuffer(), *panInport.getBuffer(), context->crossfader,
                       assignment == 2 ? 1.0f : -1.0f, out, n);
}

} // namespace engine
