/*
 * Produces low-frequency modulation signals in three forms: a general LFO with retrigger and tempo
 * sync, a pair of outputs with a phase offset between them, and a plain triangle. The first two
 * turn a phase into a waveform and use LfoRandomRing for the random shapes, which they advance
 * when a cycle ends. The general one works out its phase per frame, while the pair computes
 * targets at intervals and ramps between them. Their phases and rings persist between process
 * calls, so a cycle can span many chunks. chooseProcessFunc offers process only when the needed
 * output buffers exist.
 */
#include "tmo/oscillator/LfoAtomProcessors.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/LfoAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

constexpr double TWO_PI = 6.283185307179586;

// One state per thread, so threads do not disturb each other's sequence; a seed affects only the
// thread that sets it.
thread_local std::uint32_t generatorState = 1;

// A remainder in 0 .. divisor - 1 also for a negative index (an offset below
// -1 makes one).
std::int32_t wrapIndex(std::int64_t index, std::int32_t divisor) noexcept
{
    const std::int64_t r = index % divisor;
    return std::int32_t(r < 0 ? r + divisor : r);
}

std::uint32_t firstOutportChannels(const engine::PortLayout* layout) noexcept
{
    const std::uint32_t channels = layout != nullptr && !layout->outportTypes.empty()
                                       ? engine::port_type::audioChannels(layout->outportTypes[0])
                                       : 0;
    // A layout without outports, or a first port that reports no audio channels, still gets one
    // channel.
    return channels != 0 ? channels : 1;
}

// The same value on every channel of frame i.
void put(float* samples, std::uint32_t channels, std::uint32_t i, float value) noexcept
{
    for (std::uint32_t c = 0; c < channels; ++c) {
        samples[std::size_t(i) * channels + c] = value;
    }
}

// The processing rate: the engine's rate (whole hertz) at the layout's oversampling.
std::uint32_t processingRate(const engine::PortLayout* layout)
{
    engine::Engine* engine = engine::Engine::instance;
    const double rate = engine != nullptr && engine->_context != nullptr ? engine->_context->sampleRate : 0.0;
    const auto whole = rate > 0.0 ? std::uint32_t(rate) : 48000u;
    return layout != nullptr && layout->oversampling != nullptr ? engine::getOversampledSampleRate(whole, layout->oversampling)
                                                                : whole;
}

// The transport's flag byte `back` frames before the chunk's last frame; 0 without a history.
std::uint8_t transportFlagsAt(const engine::Context* context, std::int32_t back) noexcept
{
    const auto& history = context->transportFlagHistory;
    if (history.count <= 0 || history.entries == nullptr) {
        return 0;
    }
    // Both terms lie within one history length, so one correction is enough: with 8 entries,
    // newest 2 and back 5, the index is -3 and becomes 5.
    std::int32_t index = (history.newest - back % history.count) % history.count;
    return history.entries[index < 0 ? index + history.count : index];
}

} // namespace

float nextLfoRandom() noexcept
{
    generatorState = generatorState * 214013u + 2531011u;
    // Uses the upper bits of the state, giving 0 to 1 with both ends included. From state 1 the
    // next state is 2745024, so r is 41 and the result about 0.00125.
    const std::uint32_t r = (generatorState >> 16) & 32767u;
    return float(r) / 32767.0f;
}

void seedLfoRandom(std::uint32_t state) noexcept
{
    generatorState = state;
}

// ---- LfoRandomRing ----

void LfoRandomRing::fitSegment(float* segment, float p0, float p1, float p2, float p3) noexcept
{
    const float a3 = p1 + p3 - (p2 + p0);
    const float a2 = p0 - (p1 + a3);
    const float a1 = p2 - p0;
    segment[0] = a3;
    segment[1] = a2;
    segment[2] = a1;
    segment[3] = p1;
}

void LfoRandomRing::initialise() noexcept
{
    *this = LfoRandomRing{};
    for (float& value : values) {
        value = nextLfoRandom();
    }
    writeIndex = 0;
    for (std::int32_t k = 0; k < 3; ++k) {
        // Segment k runs from the value at k + 1 to the one at k + 2, and advance keeps this
        // relation as both indices move.
        fitSegment(segments[(segmentIndex + k) % 3], values[k], values[k + 1], values[k + 2], values[k + 3]);
    }
}

void LfoRandomRing::advance() noexcept
{
    // Overwrites the oldest value. Once writeIndex has moved on, the new value sits at w + 5, the
    // last point of the segment fitted below, so the two segments that remain are unaffected.
    values[writeIndex] = nextLfoRandom();
    writeIndex = (writeIndex + 1) % 6;
    segmentIndex = (segmentIndex + 1) % 3;
    const std::int32_t w = writeIndex;
    fitSegment(segments[(segmentIndex + 2) % 3], values[(w + 2) % 6], values[(w + 3) % 6], values[(w + 4) % 6],
               values[(w + 5) % 6]);
}

float LfoRandomRing::segmentAt(std::int32_t index, float x) const noexcept
{
    const float* s = segments[wrapIndex(index, 3)];
    return ((s[0] * x + s[1]) * x + s[2]) * x + s[3];
}

// ---- LfoAtomProcessor ----

LfoAtomProcessor::LfoAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             firstOutportChannels(layout))
{
    setPorts({&rate, &shape, &retrigger, &synchronised, &offset, &freeRunning}, {&output});
    ring.initialise();
    if (auto* atom = dynamic_cast<const LfoAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        bipolar = atom->getBipolar();
        alignmentDelay = atom->getTransportTimeAlignmentDelay();
    }
}

engine::ProcessableAndProcessFunc LfoAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output.getBuffer() != nullptr ? engine::ProcessableAndProcessFunc::of(this, &LfoAtomProcessor::process)
                                         : engine::ProcessableAndProcessFunc{};
}

// Message 0 sets bipolar and message 1 the alignment delay. Other ids and empty arguments change
// nothing.
void LfoAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    if (id == 0) {
        bipolar = arguments->getBool(0);
    } else if (id == 1) {
        alignmentDelay = arguments->getInt(0);
    }
}

double LfoAtomProcessor::shapeValue(std::int32_t form, double position) noexcept
{
    const double c = std::floor(position);
    // Clamped first, because converting a double outside the int32 range is undefined. The result
    // tells the random shapes how many cycles the offset moved away from the current one.
    ring.cycleOffset = std::int32_t(std::clamp(c, -2147483648.0, 2147483647.0));
    // floor keeps x at 0 or above for negative positions as well: -0.25 gives cycle -1 and x =
    // 0.75.
    const double x = position - c;
    switch (form) {
    case sine:
        return 0.5 * std::sin(TWO_PI * x) + 0.5;
    case triangle:
        return x <= 0.5 ? 2.0 * x : 2.0 * (1.0 - x);
    case square:
        return x >= 0.5 ? 1.0 : 0.0;
    case rampUp:
        return x;
    case rampDown:
        return 1.0 - x;
    case sampleAndHold:
        // The current cycle's value sits two places after writeIndex, which is also where the
        // current cubic segment starts. Offsets of -1 and +1 therefore reach the previous and the
        // next random value.
        return ring.values[wrapIndex(std::int64_t(ring.cycleOffset) + ring.writeIndex + 2, 6)];
    case sampleAndSlideCubic:
        return ring.segmentAt(wrapIndex(std::int64_t(ring.cycleOffset) + ring.segmentIndex + 1, 3), float(x));
    default:
        return 0.0;
    }
}

void LfoAtomProcessor::process(const engine::Context* context)
{
    // Shape, sync and free-running are read once, so they hold for the whole chunk.
    const std::int32_t form = lastInt(eventsOf(&shape), 0);
    const bool sync = synchronised.isConnected() && lastBool(eventsOf(&synchronised), false);
    const bool free = lastBool(eventsOf(&freeRunning), false);
    engine::AudioBuffer* out = output.getBuffer();
    const std::uint32_t frames = expand(out, context->chunkLength);
    if (frames == 0) {
        return;
    }
    const Signal rates(audioOf(&rate)), offsets(audioOf(&offset));
    const engine::EventBufferBase* restarts = eventsOf(&retrigger);
    const std::uint32_t restartCount = restarts != nullptr ? restarts->count : 0;
    std::uint32_t nextRestart = 0;
    const double step = context->inverseSampleRate;
    const double tempo = tempoOf(context);
    const std::uint32_t channels = out->channels;
    float* samples = out->samples();
    const std::int32_t chunk = std::int32_t(context->chunkLength);

    for (std::uint32_t i = 0; i < frames; ++i) {
        bool restarted = false;
        // Event times carry 8 fraction bits, so a time of 2600 is frame 10. Comparing with <= also
        // catches an event from an earlier frame.
        if (nextRestart < restartCount && (restarts->timeAt(nextRestart) >> 8) <= std::int32_t(i)) {
            phase = 0.0;
            ring.advance();
            // Several restarts due by the same frame count as one, so the ring advances once.
            while (nextRestart < restartCount && (restarts->timeAt(nextRestart) >> 8) <= std::int32_t(i)) {
                ++nextRestart;
            }
            restarted = true;
        }
        const double r = rates[i];
        if (!sync) {
            phase += r * step;
        } else {
            // The histories are indexed backwards from the chunk's last frame. For a chunk of 128
            // frames and no delay, frame 0 looks back 127 and frame 127 looks back 0; a positive
            // delay looks further back.
            const std::int64_t back = std::max<std::int64_t>(0, std::int64_t(alignmentDelay) + chunk - 1 - std::int64_t(i));
            const auto backFrames = std::int32_t(std::min<std::int64_t>(back, 2147483647));
            if ((transportFlagsAt(context, backFrames) & 1u) == 0 || free) {
                // In sync mode the rate counts cycles per beat. With the flag clear, or in
                // free-running mode, the phase advances by tempo alone: 120 beats per minute at
                // rate 1 gives two cycles per second.
                phase += tempo * step * r * (1.0 / 60.0);
            } else if (r > 0.0) {
                // Positions have 32 fraction bits, and the scaling yields beats. The phase is
                // derived from the position itself, so it does not drift from the song.
                const double beats = double(context->positionHistory.at(backFrames)) * 0x1p-32;
                const double cyclesSoFar = r * beats;
                double p = cyclesSoFar - std::floor(cyclesSoFar);
                if (p < phase) {
                    // A smaller fraction means a new cycle began. Adding 1 sends it through the
                    // wrap below: from 0.98 to 0.01 becomes 1.01, which returns to 0.01 and
                    // advances the ring.
                    p += 1.0;
                }
                phase = p;
            }
        }
        if (phase >= 1.0) {
            phase -= 1.0;
            ring.advance();
        }
        const double u = shapeValue(form, phase + double(offsets[i]));
        const double value = bipolar ? 2.0 * u - 1.0 : u;
        // Output normally lags the computed value by one frame, but a restart is written at once.
        // For values a, b, c with a restart at b, the last two frames both give b, and c follows
        // one frame later.
        if (restarted) {
            held = value;
            put(samples, channels, i, float(held));
        } else {
            put(samples, channels, i, float(held));
            held = value;
        }
    }
}

// ---- MultiphaseLfoAtomProcessor ----

MultiphaseLfoAtomProcessor::MultiphaseLfoAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    ringA.initialise();
    ringB.initialise();
    configurePorts(layout, argument);
    rate = inportAt<engine::AudioInport>(*this, 0);
    shape = inportAt<engine::DiscreteParameterInport>(*this, 1);
    offset = inportAt<engine::AudioInport>(*this, 2);
    outputs[0] = outportAt<engine::AudioOutport>(*this, 0);
    outputs[1] = outportAt<engine::AudioOutport>(*this, 1);
}

engine::ProcessableAndProcessFunc MultiphaseLfoAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Both outputs are required, as process writes the two buffers in one loop.
    const bool hasOutputs = outputs[0] != nullptr && outputs[0]->getBuffer() != nullptr && outputs[1] != nullptr &&
                            outputs[1]->getBuffer() != nullptr;
    return hasOutputs ? engine::ProcessableAndProcessFunc::of(this, &MultiphaseLfoAtomProcessor::process)
                      : engine::ProcessableAndProcessFunc{};
}

namespace {

// Rises to 0.5 and falls back to 0; the caller scales this to -1 to 1.
double triangleOf(double y) noexcept
{
    return y <= 0.5 ? y : 1.0 - y;
}

// Expects a position already reduced to 0 to 1. The random shapes read the ring's current entry
// and ignore cycleOffset, because each output has its own ring that is advanced when that output
// starts a cycle.
float multiphaseTarget(std::int32_t form, double at, const LfoRandomRing& ring) noexcept
{
    switch (form) {
    case LfoAtomProcessor::sine:
        return float(std::sin(TWO_PI * at));
    case LfoAtomProcessor::triangle:
        return float(4.0 * triangleOf(at) - 1.0);
    case LfoAtomProcessor::square:
        return at >= 0.5 ? 1.0f : -1.0f;
    case LfoAtomProcessor::rampUp:
        return float(2.0 * at - 1.0);
    case LfoAtomProcessor::rampDown:
        return float(1.0 - 2.0 * at);
    case LfoAtomProcessor::sampleAndHold:
        return 2.0f * ring.values[(ring.writeIndex + 2) % 6] - 1.0f;
    case LfoAtomProcessor::sampleAndSlideCubic:
        return 2.0f * ring.segmentAt((ring.segmentIndex + 1) % 3, float(at)) - 1.0f;
    default:
        return -1.0f;
    }
}

} // namespace

void MultiphaseLfoAtomProcessor::process(const engine::Context* context)
{
    const std::int32_t form = lastInt(eventsOf(shape), 0);
    engine::AudioBuffer* a = outputs[0]->getBuffer();
    engine::AudioBuffer* b = outputs[1]->getBuffer();
    const std::uint32_t frames = std::min(expand(a, context->chunkLength), expand(b, context->chunkLength));
    const Signal rates(audioOf(rate)), offsets(audioOf(offset));
    // The 128 here, the factor 0.0078125 (1 / 128) and UPDATE_FRAMES describe the same interval,
    // so they have to change together. Otherwise the ramps would miss their targets or the rate
    // would be off.
    const double updateStep = 128.0 * context->inverseSampleRate;
    for (std::uint32_t i = 0; i < frames; ++i) {
        if (countdown == 0) {
            phase += updateStep * double(rates[i]);
            if (phase >= 1.0) {
                phase -= 1.0;
                ++cycles;
                ringA.advance();
            }
            double t = phase + double(offsets[i]);
            // The shifted output changes cycle at its own moment. In cycle 3 at phase 0.9 with
            // offset 0.25, the sum is 4.15, so ringB advances now; when the phase wraps soon
            // after, the floor is still 4 and ringB stays put.
            const double whole = std::floor(double(cycles) + t);
            if (whole != offsetCycle) {
                offsetCycle = whole;
                ringB.advance();
            }
            // One subtraction is enough for offsets from 0 to 1, since phase is below 1 here.
            if (t >= 1.0) {
                t -= 1.0;
            }
            const float targets[2] = {multiphaseTarget(form, phase, ringA), multiphaseTarget(form, t, ringB)};
            for (int k = 0; k < 2; ++k) {
                // Starts from the value reached so far, so a jump in the target, as in a square
                // wave, becomes a ramp instead of a click.
                increment[k] = (targets[k] - current[k]) * 0.0078125f;
            }
            countdown = UPDATE_FRAMES;
        }
        put(a->samples(), a->channels, i, current[0]);
        put(b->samples(), b->channels, i, current[1]);
        current[0] += increment[0];
        current[1] += increment[1];
        --countdown;
    }
}

// ---- TriangleLfoProcessor ----

TriangleLfoProcessor::TriangleLfoProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout), step(2.0f / float(processingRate(layout)))
{
    configurePorts(layout, argument);
    rate = inportAt<engine::AudioInport>(*this, 0);
    output = outportAt<engine::AudioOutport>(*this, 0);
}

engine::ProcessableAndProcessFunc TriangleLfoProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output != nullptr && output->getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &TriangleLfoProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void TriangleLfoProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output->getBuffer();
    const std::uint32_t frames = expand(out, context->chunkLength);
    const Signal rates(audioOf(rate));
    for (std::uint32_t i = 0; i < frames; ++i) {
        value += step * rates[i];
        // The sign of step is the direction of travel and persists between chunks. Reaching either
        // end reverses it, and the value that got there is still written for this frame.
        if (value >= 1.0f || !(value > -1.0f)) {
            step = -step;
        }
        put(out->samples(), out->channels, i, value);
    }
}

} // namespace tmo::common_atoms
