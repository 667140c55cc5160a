/*
 * Turns a filter type and audio-rate frequency, gain and Q into biquad coefficient events. At
 * intervals it compares the inputs with the values last used, designs a new set when one differs,
 * and appends it only if isSendable finds it finite and stable; otherwise the filter stays on its
 * former set. The last inputs, the countdown and the first-event flag persist between blocks.
 */
#include "engine/processor/BiquadCoeffProcessor.h"

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"

#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr const char* kSourcePath = "tamso/engine/core/src/main/cpp/processor/BiquadCoeffProcessor";

[[noreturn, gnu::cold]] void unknownFilterType(std::uint32_t type, int line) {
    base::core::StringBuilder text;
    text << "Unknown FilterType: " << std::int32_t(type);
    base::core::abortWithPrefixedMessage("Illegal state: ", text.toString(), kSourcePath, line);
}

// Reads the first channel only; layout is the step from one frame to the next.
float valueAt(const AudioBuffer* buffer, uint frame) noexcept { return buffer->samples()[frame * buffer->layout]; }

// Whether the set `c`, designed for internal type `type` from `q` and `gain`, may reach the filter.
bool isSendable(std::uint32_t type, double q, double gain, const BiquadCoefficients& c) noexcept {
    // Outside the designs' domain: Q of 0 divides by zero, a negative one turns the damping round.
    if (!(q > 0.0)) {
        return false;
    }
    // These are the types whose design takes a gain in computeCoefficients, and the two lists have
    // to agree.
    const bool usesGain = type == 4 || type == 5 || type == 7 || type == 8;
    // The negated comparison also refuses NaN, which a plain gain <= 0.0 would let through.
    if (usesGain && !(gain > 0.0)) {
        return false;
    }
    if (!(std::isfinite(c.a1) && std::isfinite(c.a2) && std::isfinite(c.b0) && std::isfinite(c.b1) &&
          std::isfinite(c.b2))) {
        return false;
    }
    // The poles of z² + a1·z + a2 lie strictly inside the unit circle exactly when |a2| < 1 and |a1| < 1 + a2;
    // on the circle the state rings for ever, outside it grows without bound.
    return std::abs(c.a2) < 1.0 && std::abs(c.a1) < 1.0 + c.a2;
}

} // namespace

ProcessableAndProcessFunc BiquadCoeffProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &BiquadCoeffProcessor::processBlock);
}

BiquadCoefficients BiquadCoeffProcessor::computeCoefficients(std::uint32_t type, double frequency, double q,
                                                             double gain, double rate) noexcept {
    // Angle per sample in radians: 1000 Hz at a rate of 48000 gives about 0.131.
    const double omega = 2.0 * std::numbers::pi * frequency / rate;
    switch (type) {
    case 0: return designBiquad::lowpass(omega, q);
    case 1: return designBiquad::highpass(omega, q);
    case 2: return designBiquad::bandpass(omega, q);
    case 3: return designBiquad::allpass(omega, q);
    case 4:
    // A gain of 1 is neutral for the peaking and shelf types, so they get the identity set with no
    // design.
    case 5: return gain == 1.0 ? designBiquad::identity() : designBiquad::peaking(omega, q, gain);
    case 6: return designBiquad::notch(omega, q);
    case 7: return gain == 1.0 ? designBiquad::identity() : designBiquad::lowShelf(omega, q, gain);
    case 8: return gain == 1.0 ? designBiquad::identity() : designBiquad::highShelf(omega, q, gain);
    default: unknownFilterType(type, __LINE__);
    }
}

void BiquadCoeffProcessor::processBlock(const Context* context) {
    const uint n = context->chunkLength;
    auto* out = static_cast<EventOutport*>(outports[0]);
    // Comes before any return or append, so a block without a new set still passes on the last
    // one.
    out->carryOverLastEvent();
    const EventBufferBase* types = static_cast<DiscreteParameterInport*>(inports[0])->getEvents();
    const AudioBuffer* frequencies = static_cast<AudioInport*>(inports[1])->getBuffer();
    const AudioBuffer* gains = static_cast<AudioInport*>(inports[2])->getBuffer();
    const AudioBuffer* qs = static_cast<AudioInport*>(inports[3])->getBuffer();

    const bool haveType = types && types->count > 0;
    // The last type event counts for the whole block, whatever its time; with no event the former
    // type stays.
    const std::uint32_t blockType =
        haveType ? std::uint32_t(mapEventTypeToInternalType(types->event<IntEvent>(types->count - 1u).value))
                 : filterType;
    if (frequencies->isCompressed() && gains->isCompressed() && qs->isCompressed() &&
        frequencies->samples()[0] == frequency && gains->samples()[0] == gain && qs->samples()[0] == q &&
        haveType && types->count == 1 && blockType == filterType) {
        // The frames of this block are not counted down, so the next block checks again at its
        // first frame.
        countdown = 0;
        return;
    }

    EventBufferBase* events = out->getBuffer();
    for (uint i = 0; i < n; ++i) {
        if (countdown > 0) {
            --countdown;
            continue;
        }
        const float f = valueAt(frequencies, i), g = valueAt(gains, i), qv = valueAt(qs, i);
        if (f != frequency || g != gain || qv != q || blockType != filterType) {
            // Stored even if the set is then held back, so the same unusable values are not
            // designed again at every check.
            frequency = f;
            gain = g;
            q = qv;
            filterType = blockType;
            const BiquadCoefficients c = computeCoefficients(blockType, f, qv, g, context->sampleRate);
            // A set the filter's state would carry for ever, or grow from: the filter goes on with the last.
            if (isSendable(blockType, qv, g, c)) {
                events->append(BiquadEvent{frameToTime(std::int32_t(i)),
                                           firstEvent ? 0 : std::int32_t(updateInterval), c.a1, c.a2, c.b0, c.b1,
                                           c.b2});
                firstEvent = false;
            }
        }
        // The next updateInterval frames are skipped: with 4, checks fall on frames 0, 5 and 10.
        // The count runs on into the next block.
        countdown = updateInterval;
    }
}

} // namespace engine
