/*
 * Two envelope generators fill an audio buffer block by block. The gated one is a state machine
 * over attack, hold, decay, sustain and release: it moves in groups of four frames, interpolates
 * between the group ends and reports its running state on a second outport. The triggered one
 * works frame by frame, rising towards the struck level and then falling off exponentially. Both
 * keep their level between blocks, so blocks have to be processed in order. Event times count 256
 * units to a frame. Both process methods use the output buffer unchecked and rely on
 * chooseProcessFunc having found one.
 */
#include "tmo/dynamics/EnvelopeAtomProcessors.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

constexpr std::int32_t CARRIED = engine::kCarriedOver;
constexpr float SILENCE = 1.1920929e-7f; // 2^-23

// The first event at or after `index` that belongs to this chunk: one carried
// over from an earlier chunk holds a state, it is no new gate or trigger.
std::uint32_t skipCarried(const engine::EventBufferBase* events, std::uint32_t index) noexcept
{
    while (events != nullptr && index < events->count && events->timeAt(index) == CARRIED) {
        ++index;
    }
    // With a null buffer the index comes back unchanged, so callers test for null first or work
    // with a count of 0.
    return index;
}

bool hasNewEvents(const engine::EventBufferBase* events) noexcept
{
    return events != nullptr && skipCarried(events, 0) < events->count;
}

// A segment of `seconds` advances by step/seconds a group. Zero, negative,
// NaN or so short that the step is not finite: the segment takes one group
// (infinity stands for that).
float segmentStep(float step, float seconds) noexcept
{
    // Written as a negation so that NaN, which fails the comparison, takes this branch too.
    if (!(seconds > 0.0f)) {
        return INFINITY;
    }
    // At 48000 Hz the step is 4/48000, so 0.1 s gives about 0.00083 a group: 1200 groups, or 4800
    // frames.
    return step / seconds;
}

} // namespace

// ---- AhdsrAtomProcessor ----

AhdsrAtomProcessor::AhdsrAtomProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    // Inport 0 is looked up as both kinds; process reads gateEvents if it is set and gateValues
    // otherwise.
    gateEvents = inportAt<engine::EventInport>(*this, 0);
    gateValues = inportAt<engine::DiscreteParameterInport>(*this, 0);
    for (std::uint32_t i = 1; i < 9; ++i) {
        inputs[i] = inportAt<engine::AudioInport>(*this, i);
    }
    output = outportAt<engine::AudioOutport>(*this, 0);
    runningOutput = outportAt<engine::EventOutport>(*this, 1);
    // Puts a first "not running" state on the outport before any block is processed; runningOutput
    // has to be set by then.
    appendRunning(0, false);
}

engine::ProcessableAndProcessFunc AhdsrAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output != nullptr && output->getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &AhdsrAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void AhdsrAtomProcessor::appendRunning(std::int32_t time, bool value)
{
    engine::EventBufferBase* events = runningOutput != nullptr ? runningOutput->getBuffer() : nullptr;
    if (events == nullptr) {
        return;
    }
    // An event timed CARRIED replaces the single state held in the buffer instead of queueing
    // behind it.
    if (events->count == 1 && time == CARRIED) {
        events->event<engine::BoolEvent>(0) = engine::BoolEvent{time, value};
        return;
    }
    events->append(engine::BoolEvent{time, value});
}

void AhdsrAtomProcessor::deactivate()
{
    DynamicPortsAtomProcessor::deactivate();
    stage = idle;
    phase = 0.0f;
    lastValue = 0.0f;
    // The release will not play out to report the stop, so it is reported here.
    if (running) {
        if (runningOutput != nullptr) {
            runningOutput->carryOverLastEvent();
        }
        appendRunning(0, false);
        running = false;
    }
}

void AhdsrAtomProcessor::gateOn(std::int32_t time, float attackStep)
{
    // A new gate during a running envelope restarts the stages but sends no second "true".
    if (!running) {
        appendRunning(time, true);
        running = true;
    }
    // An attack of fewer than ten groups (40 frames) is skipped: hold aims at 1.0 at once, and the
    // interpolation in process still spreads the rise over four frames.
    stage = attackStep > 0.1f ? hold : attack;
    phase = 0.0f;
}

void AhdsrAtomProcessor::gateOff() noexcept
{
    if (lastValue == 0.0f) {
        stage = idle;
        releaseLevel = 0.0f;
        return;
    }
    stage = release;
    phase = 0.0f;
    // Release starts from the level actually reached: a gate that ends during the attack at 0.6
    // fades from 0.6, not from the sustain level.
    releaseLevel = lastValue;
}

void AhdsrAtomProcessor::process(const engine::Context* context)
{
    if (runningOutput != nullptr) {
        // Done before the early returns and before any append, so the state of the last block is
        // carried over even if this block changes nothing.
        runningOutput->carryOverLastEvent();
    }
    const engine::EventBufferBase* gates = gateEvents != nullptr ? eventsOf(gateEvents) : eventsOf(gateValues);
    engine::AudioBuffer* out = output->getBuffer();
    const bool gateMoves = hasNewEvents(gates);
    const engine::AudioBuffer* sustainBuffer = audioOf(inputs[6]);
    const Signal sustainLevel(sustainBuffer);
    if (!gateMoves && stage == idle) {
        setConstant(out, 0.0f);
        return;
    }
    // A moving sustain signal cannot take this shortcut; the loop below follows it group by group.
    if (!gateMoves && stage == sustain && sustainLevel.isConstant()) {
        setConstant(out, sustainLevel[0]);
        return;
    }

    // Seconds covered by one group of four frames; dividing it by a segment's length gives the
    // phase advance per group.
    const float step = float(4.0 * context->inverseSampleRate);
    const float attackTime = at(audioOf(inputs[1]), 0);
    // Times up to 0.0011 s, and NaN, get a step of 1, which makes gateOn skip the attack.
    const float attackStep = double(attackTime) > 0.0011 ? step / attackTime : 1.0f;
    const float attackBend = at(audioOf(inputs[2]), 0);
    const float holdStep = segmentStep(step, at(audioOf(inputs[3]), 0));
    const float decayStep = segmentStep(step, at(audioOf(inputs[4]), 0));
    const float decayBend = at(audioOf(inputs[5]), 0);
    const float releaseStep = segmentStep(step, at(audioOf(inputs[7]), 0));
    const float releaseBend = at(audioOf(inputs[8]), 0);

    const std::uint32_t frames = expand(out, context->chunkLength);
    const std::uint32_t capacity = out->capacity;
    const std::uint32_t channels = out->channels;
    float* samples = out->samples();
    std::uint32_t next = skipCarried(gates, 0);
    const std::uint32_t count = gates != nullptr ? gates->count : 0;

    for (std::uint32_t j = 0; j < frames; j += 4) {
        // One gate at most is taken per group, and it acts from the group's start: a gate at frame
        // 6 (time 1536) is taken with j = 4, and a "running" event it causes is stamped 1024.
        if (next < count && gates->timeAt(next) < std::int32_t((j + 4) * 256)) {
            if (gates->event<engine::BoolEvent>(next).value) {
                gateOn(std::int32_t(j * 256), attackStep);
            } else {
                gateOff();
            }
            next = skipCarried(gates, next + 1);
        }
        // A segment whose step is infinite ends in this group at its end value.
        auto advance = [this](float by) noexcept {
            // Adding infinity to the phase would turn 1.0f - phase in decay and release into minus
            // infinity.
            phase = std::isinf(by) ? 1.0f : phase + by;
        };
        float end = 0.0f;
        switch (stage) {
        case attack:
            advance(attackStep);
            end = bend(attackBend, bend(attackBend, phase));
            break;
        case hold:
            advance(holdStep);
            end = 1.0f;
            break;
        case decay: {
            advance(decayStep);
            // Read anew for each group, so the decay lands on the sustain level of the moment and
            // the change of stage makes no jump.
            const float s = sustainLevel[j];
            end = s + (1.0f - s) * bend(decayBend, bend(decayBend, 1.0f - phase));
            break;
        }
        case sustain:
            end = sustainLevel[j];
            break;
        case release:
            advance(releaseStep);
            end = releaseLevel * bend(releaseBend, bend(releaseBend, 1.0f - phase));
            break;
        default:
            end = 0.0f;
            break;
        }
        const float from = lastValue;
        // The last group may reach past frames if the chunk is no multiple of four; the capacity
        // test keeps the writes inside the buffer.
        for (std::uint32_t m = 1; m <= 4 && j + m - 1 < capacity; ++m) {
            // From 0.2 to 0.6 the four frames get 0.3, 0.4, 0.5 and 0.6. Starting at lastValue
            // also smooths jumps caused by a new gate.
            const float v = from + (end - from) * float(m) * 0.25f;
            for (std::uint32_t c = 0; c < channels; ++c) {
                samples[std::size_t(j + m - 1) * channels + c] = v;
            }
        }
        lastValue = end;
        // Phase beyond 1 is dropped, so a segment lasts whole groups: a hold step of 0.3 ends
        // after four. Sustain and idle keep their phase at 0 and never get here.
        if (!(phase < 1.0f)) {
            switch (stage) {
            case attack:
                stage = hold;
                phase = 0.0f;
                break;
            case hold:
                stage = decay;
                phase = 0.0f;
                break;
            case decay:
                stage = sustain;
                phase = 0.0f;
                break;
            case release:
                stage = idle;
                phase = 0.0f;
                appendRunning(std::int32_t(j * 256), false);
                running = false;
                break;
            default:
                break;
            }
        }
    }
    // Gates left over, such as the second of two in the last group, still change the stage here;
    // their effect on the sound begins with the next block.
    for (; next < count; next = skipCarried(gates, next + 1)) {
        if (gates->event<engine::BoolEvent>(next).value) {
            gateOn(gates->timeAt(next), attackStep);
        } else {
            gateOff();
        }
    }
}

// ---- ExponentialDecayAtomProcessor ----

ExponentialDecayAtomProcessor::ExponentialDecayAtomProcessor(const engine::PortLayout* layout,
                                                             const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             [layout] {
                 // A missing layout, or a first outport type without audio channels, gives a mono
                 // output.
                 const std::uint32_t channels = layout != nullptr && !layout->outportTypes.empty()
                                                    ? engine::port_type::audioChannels(layout->outportTypes[0])
                                                    : 0;
                 return channels != 0 ? channels : 1u;
             }())
{
    setPorts({&trigger, &decayTime, &attackTime}, {&output});
}

void ExponentialDecayAtomProcessor::activate()
{
    FixedPortsProcessor::activate();
    value = 0.0f;
    target = 0.0f;
    // With the level at 0 this means at rest: the output stays silent until a trigger comes.
    decaying = true;
}

engine::ProcessableAndProcessFunc ExponentialDecayAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output.getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &ExponentialDecayAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void ExponentialDecayAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const engine::EventBufferBase* triggers = eventsOf(&trigger);
    const bool triggered = hasEvents(triggers);
    // Once the tail is below SILENCE it is cut to exactly 0, which allows a constant buffer and
    // stops the endless exponential fall.
    if (value < SILENCE && !triggered) {
        value = 0.0f;
        target = 0.0f;
        decaying = true;
        setConstant(out, 0.0f);
        return;
    }
    const std::uint32_t frames = expand(out, context->chunkLength);
    const double rate = context->sampleRate;
    // Negative or NaN times count as 0 (an instant segment): a factor above 1
    // would grow without bound.
    const double decayFrames = rate * double(at(audioOf(&decayTime), 0));
    // 2^-6.643856 is about 0.01, so the level falls to 1% within the decay time: at 48000 Hz and
    // 0.5 s that takes 24000 frames.
    const double factor = decayFrames > 0.0 ? std::exp2(-6.643856189774724 / decayFrames) : 0.0;
    const engine::AudioBuffer* attackBuffer = audioOf(&attackTime);
    const double attackFrames = rate * double(at(attackBuffer, 0));
    // 2^-1.58496 is about 1/3. Over the attack time the gap to 1.5 shrinks to a third, from 1.5 to
    // 0.5, which takes the level from 0 to 1.0; lower targets are reached sooner.
    const float rise = attackBuffer != nullptr && attackFrames > 0.0
                           ? float(1.0 - std::exp2(-1.5849639434169185 / attackFrames))
                           : 1.0f;
    const float fall = float(1.0 - factor);
    const std::uint32_t channels = out->channels;
    float* samples = out->samples();
    const std::uint32_t count = triggers != nullptr ? triggers->count : 0;
    std::uint32_t next = 0;
    float v = value;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Every event is taken at its frame (an event between frames at the
        // frame it falls in), so none holds back the ones after it.
        bool struck = false;
        while (next < count && (triggers->timeAt(next) >> 8) <= std::int32_t(i)) {
            // Of several triggers on one frame the last one sets the target.
            target = triggers->event<engine::FloatEvent>(next).value;
            struck = true;
            ++next;
        }
        if (!decaying || struck) {
            // Aiming at 1.5 rather than at the target lets the curve cross a target of 1.0 instead
            // of creeping up to it. The max keeps a level above 1.5 from being pulled down here.
            const float h = v + rise * std::max(1.5f - v, 0.0f);
            // A weaker trigger takes effect at once: at level 0.8 a target of 0.3 gives 0.3 on
            // this frame, and the decay starts on the next.
            v = std::min(target, h);
            decaying = v >= target;
        } else {
            v = v - fall * v;
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[std::size_t(i) * channels + c] = v;
        }
    }
    // Together with target and decaying this lets an unfinished attack or decay go on in the next
    // block.
    value = v;
}

} // namespace tmo::common_atoms
