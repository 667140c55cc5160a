/*
 * Steps through a cyclic sequence and sends the step number as an int event when it changes.
 * process splits the chunk at a transport change or a reset, and advanceRange runs the time of
 * each part off a shared countdown. When that is used up, takeStep moves on and scheduleNextStep
 * refills it, while realign derives countdown and step afresh from the transport position. The
 * countdown is in 2^-32 beats when synchronised and in 2^-32 seconds otherwise. The helpers read
 * context and length, which process sets first.
 */
#include "tmo/event/StepSequencerAtomProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/StepSequencerAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

constexpr std::int32_t CARRIED = engine::kCarriedOver;
constexpr double ONE_BEAT = 4294967296.0; // 2^32

std::int64_t truncated(double value) noexcept
{
    if (!(value == value)) {
        return 0;
    }
    if (value >= 9.2e18) {
        return INT64_MAX;
    }
    if (value <= -9.2e18) {
        return INT64_MIN;
    }
    return std::int64_t(value);
}

bool isEventOutport(const engine::Outport* outport) noexcept
{
    return dynamic_cast<const engine::EventOutport*>(outport) != nullptr;
}

} // namespace

StepSequencerAtomProcessor::StepSequencerAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument*)
    : output(13, 32)
{
    setPorts({&rate, &sync, &groove, &steps, &reset}, {&output});
    output.getBuffer()->append(engine::IntEvent{0, 0});
    if (auto* atom = dynamic_cast<const StepSequencerAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        alignmentDelay = atom->getTransportTimeAlignmentDelay();
    }
}

void StepSequencerAtomProcessor::connectInport(engine::uint index, const engine::Outport* outport)
{
    if (index >= 5) {
        return;
    }
    const bool audio = index == 0;
    if (outport != nullptr && isEventOutport(outport) == audio) {
        outport = nullptr; // an audio signal where events belong, or the reverse
    }
    if (outport == nullptr) {
        getInport(index)->disconnect();
        return;
    }
    Processor::connectInport(index, outport);
}

engine::ProcessableAndProcessFunc StepSequencerAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &StepSequencerAtomProcessor::process);
}

void StepSequencerAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == kAlignmentDelayMessage && arguments != nullptr && arguments->count > 0) {
        alignmentDelay = arguments->getInt(0);
    }
}

// The history entry that frame `frame` sees alignmentDelay frames in the
// past, counted back from the chunk's last frame. The delay is limited to
// what the history holds, so no entry is read twice around the ring.
std::int32_t StepSequencerAtomProcessor::delayedBack(std::uint32_t frame) const noexcept
{
    // With 256 frames, a depth of 1,024 and a delay of 2,000, the delay is cut to 1024 - 1 - 255 =
    // 768. Frame 0 then reads 768 + 255 = 1,023 entries back, the oldest one held, and frame 255
    // reads 768 back.
    const std::int64_t depth = std::min(context->transportFlagHistory.count, context->positionHistory.count);
    const std::int64_t lastFrame = std::int64_t(length) - 1;
    std::int64_t delay = alignmentDelay;
    if (depth > 0) {
        delay = std::min<std::int64_t>(delay, depth - 1 - lastFrame);
    }
    const std::int64_t back = delay + lastFrame - std::int64_t(frame);
    return std::int32_t(std::clamp<std::int64_t>(back, 0, INT32_MAX));
}

std::uint8_t StepSequencerAtomProcessor::delayedFlags(std::uint32_t frame) const noexcept
{
    const auto& history = context->transportFlagHistory;
    if (history.count <= 0 || history.entries == nullptr) {
        return 0;
    }
    const std::int32_t back = delayedBack(frame);
    // The remainder keeps the sign of the dividend, so a wrapped index comes out negative and gets
    // count added: with 8 entries, newest 2 and 5 back, -3 becomes 5.
    std::int32_t index = (history.newest - back % history.count) % history.count;
    return history.entries[index < 0 ? index + history.count : index];
}

double StepSequencerAtomProcessor::rateAt(std::uint32_t frame) const noexcept
{
    const engine::AudioBuffer* buffer = audioOf(&rate);
    std::uint32_t f = frame;
    if (buffer != nullptr && buffer->layout != 0 && f >= buffer->capacity) {
        f = buffer->capacity - 1u;
    }
    // The sample has to be the first argument of std::min: a NaN there is passed through and ends
    // at the lower limit, while in second place it would yield 100.
    const double r = std::min(double(at(buffer, f)), 100.0);
    return r >= 0.001 ? r : 0.001; // also a NaN: a step of 1,000 beats or seconds
}

std::int64_t StepSequencerAtomProcessor::stepLengthAt(std::uint32_t frame) const noexcept
{
    return std::int64_t(ONE_BEAT / rateAt(frame));
}

std::int64_t StepSequencerAtomProcessor::shuffleOffset(std::int64_t position) const noexcept
{
    // The cosine turns the place within the beat into a shape from 0 down to -1, so the offset
    // runs from 0 to shuffleAmount times 2^29, an eighth of a beat. With a factor of 2, a quarter
    // into the beat gives cos(pi) = -1 and the full offset, and the beat itself gives 0.
    const double frac = std::fmod(double(position) * (1.0 / ONE_BEAT), 1.0);
    const double shape = 0.5 * std::cos(2.0 * M_PI * frac * double(context->shuffleFactor)) - 0.5;
    return truncated(double(context->shuffleAmount) * -536870912.0 * shape);
}

bool StepSequencerAtomProcessor::grooveOn() const noexcept
{
    return lastBool(eventsOf(&groove), false);
}

void StepSequencerAtomProcessor::setOutput(std::int32_t value, std::int32_t time)
{
    engine::EventBufferBase* events = output.getBuffer();
    if (time == CARRIED && events->count == 1) {
        events->event<engine::IntEvent>(0) = engine::IntEvent{time, value};
        return;
    }
    events->append(engine::IntEvent{time, value});
}

void StepSequencerAtomProcessor::process(const engine::Context* chunk)
{
    context = chunk;
    length = chunk->chunkLength;
    output.carryOverLastEvent();
    // Without a new event the previous count stays. The minimum of 1 keeps the remainder in
    // realign from dividing by 0.
    stepCount = std::max(lastInt(eventsOf(&steps), stepCount), 1);
    const engine::EventBufferBase* resets = eventsOf(&reset);
    const std::int32_t resetTime = hasEvents(resets) ? resets->timeAt(resets->count - 1u) : CARRIED;

    std::int32_t started = -1, stopped = -1;
    // advanceRange looks at the flags of a range's first frame only, so the frame where flag 2 or
    // flag 4 first appears has to become the start of a range.
    for (std::uint32_t f = 0; f < length && (started < 0 || stopped < 0); ++f) {
        const std::uint8_t flags = delayedFlags(f);
        if (started < 0 && (flags & 2) != 0) {
            started = std::int32_t(f);
        }
        if (stopped < 0 && (flags & 4) != 0) {
            stopped = std::int32_t(f);
        }
    }
    // A start wins over a stop in the same chunk, and either one ends process before the reset is
    // handled.
    const std::int32_t split = started >= 0 ? started : stopped;
    if (split >= 0) {
        advanceRange(0, std::uint32_t(split));
        advanceRange(std::uint32_t(split), length);
        return;
    }
    if (resetTime < 0) {
        advanceRange(0, length);
        return;
    }
    // Event times count 256ths of a frame, so 2,560 is frame 10.
    const std::uint32_t r = std::min(std::uint32_t(resetTime >> 8), length);
    advanceRange(0, r);
    if (stepIndex != 0) {
        setOutput(0, resetTime);
        stepIndex = 0;
    }
    countdown = 0;
    grooveOffset = 0;
    scheduleNextStep(r);
    advanceRange(r, length);
}

void StepSequencerAtomProcessor::advanceRange(std::uint32_t first, std::uint32_t last)
{
    if (first >= last) {
        return;
    }
    const std::uint8_t flags = delayedFlags(first);
    const double tempo = tempoOf(context);
    if (synchronised && (flags & 1) != 0) {
        if ((flags & 2) != 0) {
            realign(first);
        }
        std::int64_t delta = 0;
        // The whole chunk's advance is known already. A part of it is the difference of two
        // positions, which may read index length, one past the last frame.
        if (first == 0 && last == length) {
            delta = context->chunkAdvance;
        } else if (context->unwrappedPositions != nullptr) {
            delta = context->unwrappedPositions[std::min(last, length)] - context->unwrappedPositions[first];
        } else if (context->advancing) {
            delta = truncated(double(float(double(last - first) * 256.0)) * (1.0 / 256.0) * ONE_BEAT / 60.0 * tempo /
                              context->sampleRate);
        }
        if (countdown - delta >= 0) {
            countdown -= delta;
            return;
        }
        // At 120 beats per minute and 48 kHz this is 178,956, so a step of 2^30, a quarter beat,
        // takes about 6,000 frames.
        const std::int64_t perFrame = context->advancing ? truncated(ONE_BEAT / 60.0 * tempo / context->sampleRate) : 0;
        for (std::uint32_t f = first; f < last; ++f) {
            countdown -= context->advances != nullptr ? context->advances[f] : perFrame;
            if (countdown <= 0) {
                takeStep(f);
            }
        }
        return;
    }
    if (synchronised && (flags & 2) != 0) {
        realign(first);
    }
    const double perFrame = synchronised ? tempo * (ONE_BEAT / 60.0) * (1.0 / context->sampleRate)
                                         : (1.0 / context->sampleRate) * ONE_BEAT;
    const std::int64_t total = truncated(perFrame * double(last - first));
    if (countdown - total >= 0) {
        countdown -= total;
        return;
    }
    const std::int64_t step = truncated(perFrame);
    for (std::uint32_t f = first; f < last; ++f) {
        countdown -= step;
        if (countdown <= 0) {
            takeStep(f);
        }
    }
}

void StepSequencerAtomProcessor::takeStep(std::uint32_t frame)
{
    std::int32_t next = stepIndex + 1;
    if (next >= stepCount) {
        next = 0;
    }
    if (next != stepIndex) {
        setOutput(next, engine::frameToTime(std::int32_t(frame)));
        stepIndex = next;
    }
    scheduleNextStep(frame);
}

void StepSequencerAtomProcessor::scheduleNextStep(std::uint32_t frame)
{
    const std::uint32_t f = length > 0 ? std::min(frame, length - 1u) : 0;
    bool on = false;
    // The switch is read only here, when a step is taken or a reset comes, so a change of it waits
    // for the end of the running step. No event up to this frame means unsynchronised.
    if (const engine::EventBufferBase* switches = eventsOf(&sync)) {
        const std::int32_t index = engine::findEventIndexAt(switches, engine::frameToTime(std::int32_t(f)));
        on = index >= 0 && switches->event<engine::BoolEvent>(std::uint32_t(index)).value;
    }
    if (on != synchronised) {
        // What is left was counted in the other unit, beats or seconds, and means nothing in the
        // new one.
        countdown = 0;
        synchronised = on;
    }
    const std::int64_t stepLength = stepLengthAt(f);
    if (!synchronised || !grooveOn()) {
        // Adding rather than assigning keeps the overshoot below 0 from the frame that took the
        // step, so rounding to frames does not build up.
        countdown += stepLength;
        return;
    }
    const std::int64_t beat = context->getBeatTimeAt(std::int32_t(f));
    // Subtracting the old offset gives the straight position of the next step, from which the new
    // offset is computed. The countdown then trades one offset for the other, so the offsets do
    // not add up over the steps.
    const std::int64_t o = shuffleOffset(stepLength + beat - grooveOffset);
    countdown += stepLength - grooveOffset + o;
    grooveOffset = o;
}

void StepSequencerAtomProcessor::realign(std::uint32_t frame)
{
    const std::int64_t position = context->positionHistory.at(delayedBack(frame));
    const double r = rateAt(frame);
    const std::int64_t stepLength = stepLengthAt(frame);
    // At 1.3 beats and rate 4, n is ceil(5.2) = 6 and the boundary 1.5 beats, leaving a countdown
    // of 0.2 beats. Exactly on a boundary, n is that boundary and the countdown is just the groove
    // offset.
    const double n = std::ceil(double(position) * (1.0 / ONE_BEAT) * r);
    const std::int64_t boundary = truncated(n * double(stepLength));
    const std::int64_t o = grooveOn() ? shuffleOffset(boundary) : 0;
    grooveOffset = o;
    countdown = boundary + o - position;
    const double whole = std::clamp(std::trunc(n), -2147483648.0, 2147483647.0);
    // One less than the step due at the boundary, because takeStep adds 1 first: with 8 steps, n =
    // 6 stores 5, and n = 8 stores -1, which takeStep turns into 0.
    stepIndex = std::int32_t(whole) % stepCount - 1;
}

} // namespace tmo::common_atoms
