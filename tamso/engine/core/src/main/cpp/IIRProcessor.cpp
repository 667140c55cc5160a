/*
 * Filters one or two audio channels with a biquad whose coefficients arrive as events.
 * chooseProcessFunc picks the processBlock instance for the channel count, or an empty result when
 * the count does not fit. Each block first takes over the newest enable and coefficient events,
 * then either copies the input through or runs the recurrence. Coefficients, the rest of the ramp
 * and the two state values per channel live in the object, so consecutive blocks continue one
 * another.
 */
#include "engine/IIRProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include <algorithm>

namespace engine {

namespace {

// An empty type list yields -1, which the constructor passes on like a real type.
PortType firstType(const PortTypeList& types) { return types.empty() ? -1 : types[0]; }

// News: more than one event, or one that was not carried over from before the block.
const EventBufferBase* news(const DiscreteParameterInport& port) noexcept {
    if (!port.isConnected())
        return nullptr;
    const EventBufferBase* events = port.getEvents();
    // A lone carried-over event was applied in an earlier block; taking it again would restart a
    // coefficient ramp on every block.
    if (!events || events->count == 0 || (events->count == 1 && events->timeAt(0) == kCarriedOver))
        return nullptr;
    return events;
}

} // namespace

IIRProcessor::IIRProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : output(defaultOutportCapacity(layout->oversampling), port_type::audioChannels(firstType(layout->outportTypes))),
      channels(port_type::audioChannels(firstType(layout->inportTypes))) {
    setPorts({&input, &coefficientInport, &enableInport}, {&output});
}

ProcessableAndProcessFunc IIRProcessor::chooseProcessFunc(ProcessableOptions*) {
    // The recurrence writes the input's channels: an output of another count would be overrun.
    if (output.getBuffer() == nullptr || output.getBuffer()->channels != channels)
        return {};
    switch (channels) {
    case 1: return ProcessableAndProcessFunc::of(this, &IIRProcessor::processBlock<1>);
    case 2: return ProcessableAndProcessFunc::of(this, &IIRProcessor::processBlock<2>);
    // Channel counts come from the project's ports (a port may have none): any other count leaves the
    // output silent instead of stopping the engine.
    default: return {};
    }
}

template <uint C>
void IIRProcessor::processBlock(const Context* context) {
    const uint n = context->chunkLength;
    // The last event of the block wins and holds from frame 0, whatever its time within the block.
    if (const EventBufferBase* events = news(enableInport))
        enabled = events->event<BoolEvent>(events->count - 1u).value;
    if (const EventBufferBase* events = news(coefficientInport)) {
        const BiquadEvent& e = events->event<BiquadEvent>(events->count - 1u);
        const double target[5] = {e.a1, e.a2, e.b0, e.b1, e.b2};
        // A negative length jumps like 0.
        rampRemaining = std::max(e.rampLength, 0);
        for (int k = 0; k < 5; ++k) {
            if (rampRemaining == 0) {
                coefficients[k] = target[k];
                increments[k] = 0.0;
            } else {
                // Equal steps from the current value, not from the previous target, so an event
                // arriving in mid-ramp causes no jump. From 0.2 to 1.0 over 4 frames the step is
                // 0.2.
                increments[k] = (target[k] - coefficients[k]) * (1.0 / rampRemaining);
            }
        }
        // Tested on the target, so it can be true while the ramp is still running; the bypass
        // below therefore also wants rampRemaining to be 0.
        isIdentity = e.a1 == 0.0 && e.a2 == 0.0 && e.b0 == 1.0 && e.b1 == 0.0 && e.b2 == 0.0;
    }

    const AudioBuffer* in = input.getBuffer();
    AudioBuffer* out = output.getBuffer();
    if (!enabled || (isIdentity && rampRemaining == 0)) {
        out->copyFrom(*in, n);
        const std::int32_t m = std::min<std::int32_t>(std::int32_t(n), rampRemaining);
        // While bypassed, the ramp advances by the whole block at once. With 100 frames left and a
        // block of 64, it moves 64 steps and leaves 36.
        for (int k = 0; k < 5; ++k)
            coefficients[k] += m * increments[k];
        rampRemaining -= m;
        return;
    }

    out->layout = C;
    const uint stride = in->layout;
    const float* x = in->samples();
    float* y = out->samples();
    double a1 = coefficients[0], a2 = coefficients[1], b0 = coefficients[2], b1 = coefficients[3],
           b2 = coefficients[4];
    // Local copies serve the loop and are written back after it; without that the next block would
    // start from stale values.
    double s1[C], s2[C];
    for (uint c = 0; c < C; ++c) {
        s1[c] = state1[c];
        s2[c] = state2[c];
    }
    for (uint f = 0; f < n; ++f) {
        if (rampRemaining > 0) {
            a1 += increments[0];
            a2 += increments[1];
            b0 += increments[2];
            b1 += increments[3];
            b2 += increments[4];
            --rampRemaining;
        }
        for (uint c = 0; c < C; ++c) {
            const double xv = x[std::size_t(f) * stride + c];
            // Transposed direct form II. s1 must be updated before s2, because it needs the s2 of
            // the previous frame. From zero state, an input of 1 gives b0 and leaves b1 - a1 * b0
            // in s1.
            const double yv = b0 * xv + s1[c];
            s1[c] = b1 * xv - a1 * yv + s2[c];
            s2[c] = b2 * xv - a2 * yv;
            y[std::size_t(f) * C + c] = float(yv);
        }
    }
    coefficients[0] = a1;
    coefficients[1] = a2;
    coefficients[2] = b0;
    coefficients[3] = b1;
    coefficients[4] = b2;
    for (uint c = 0; c < C; ++c) {
        state1[c] = s1[c];
        state2[c] = s2[c];
    }
}

template void IIRProcessor::processBlock<1>(const Context*);
template void IIRProcessor::processBlock<2>(const Context*);

} // namespace engine
