/*
 * Runs small per-block processors: one passes events while a boolean gate is open, one turns a
 * pitch signal into timed ticks, one emits a boolean set by message, and two combine audio
 * buffers. In the gate and the timer, chooseProcessFunc checks the port types and hands out
 * processBlock just when they fit, so the block routine can cast its ports unchecked. Event times
 * count in 1/256 of a frame. The timer carries its phase from block to block; the boolean source
 * marks itself suspended after a block without a new value, until a message wakes it.
 */
#include "engine/processor/EventProcessors.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"

#include "processor/OwnOutport.h"

#include <cmath>
#include <cstring>

namespace engine {

// Rounds the engine's rate to a whole number and converts it if the layout asks for oversampling.
// Without an engine the result is 0, which callers have to handle.
double detail::processingRate(const PortLayout* layout) {
    if (!Engine::instance)
        return 0;
    const auto rate = std::uint32_t(std::nearbyint(Engine::instance->_context->sampleRate));
    return double(layout && layout->oversampling ? getOversampledSampleRate(rate, layout->oversampling) : rate);
}

// ---- event switch ----

EventSwitchProcessor::EventSwitchProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
}

ProcessableAndProcessFunc EventSwitchProcessor::chooseProcessFunc(ProcessableOptions*) {
    // The layout is the peer's: without the ports the routine reads, nothing runs.
    auto* out = outports.empty() ? nullptr : dynamic_cast<EventOutport*>(outports[0]);
    const bool shaped = inports.size() >= 2 && dynamic_cast<EventInport*>(inports[0]) &&
                        dynamic_cast<DiscreteParameterInport*>(inports[1]) && out && out->getBuffer();
    return shaped ? ProcessableAndProcessFunc::of(this, &EventSwitchProcessor::processBlock) : ProcessableAndProcessFunc{};
}

void EventSwitchProcessor::processBlock(const Context*) {
    EventBufferBase* out = static_cast<EventOutport*>(outports[0])->getBuffer();
    out->clear();
    const EventBufferBase* in = static_cast<EventInport*>(inports[0])->getEvents();
    const auto* gatePort = static_cast<DiscreteParameterInport*>(inports[1]);
    const EventBufferBase* gate = gatePort->getEvents();
    if (!in || in->count == 0 || !gate || gate->count == 0)
        return;
    // The two buffers may hold events of different sizes; copying the smaller size stays inside
    // both the source event and the slot.
    const std::size_t size = std::min(in->elementSize, out->elementSize);
    auto copy = [&](std::uint32_t i) {
        // A null slot means the output takes no more, so the event is dropped.
        if (std::byte* slot = out->append())
            std::memcpy(slot, in->at(i), size);
    };
    // A lone gate event decides for the whole block, whatever its time, so no lookup by time is
    // needed.
    if (gate->count == 1) {
        if (gate->event<BoolEvent>(0).value)
            for (std::uint32_t i = 0; i < in->count; ++i)
                copy(i);
        return;
    }
    for (std::uint32_t i = 0; i < in->count; ++i) {
        // Clearing the low 8 bits looks the gate up at the start of the event's frame: time 1000
        // (frame 3 and 232/256) becomes 768, frame 3. A negative index means no gate event
        // applies, and the event is dropped.
        const std::int32_t at = gatePort->findEventIndexAt(in->timeAt(i) & ~0xFF);
        if (at >= 0 && gate->event<BoolEvent>(std::uint32_t(at)).value)
            copy(i);
    }
}

// ---- timer ----

TimerProcessor::TimerProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument) {
    configurePorts(layout, argument);
    // The phase grows by the frequency per frame and a tick falls due per phaseStep, so a step
    // equal to the rate gives f ticks a second.
    phaseStep = float(detail::processingRate(layout));
}

ProcessableAndProcessFunc TimerProcessor::chooseProcessFunc(ProcessableOptions*) {
    auto* out = outports.empty() ? nullptr : dynamic_cast<EventOutport*>(outports[0]);
    const bool shaped = !inports.empty() && dynamic_cast<AudioInport*>(inports[0]) && out && out->getBuffer();
    return shaped ? ProcessableAndProcessFunc::of(this, &TimerProcessor::processBlock) : ProcessableAndProcessFunc{};
}

namespace {

// Appends ticks while the phase stays below `limit`, at 256 x (frame + phase / f); once the buffer takes no
// more, the remaining ticks only advance the phase.
void tick(EventBufferBase& out, float& phase, float step, double f, double limit, double frame) {
    while (phase < limit) {
        std::byte* slot = out.append();
        if (!slot) {
            // Counts the steps still needed to reach the limit, so the rhythm survives a full
            // buffer: phase 0, step 100 and limit 250 give 3 steps and phase 300.
            const double missing = std::ceil((limit - double(phase)) / double(step));
            phase = float(double(phase) + missing * double(step));
            // Float rounding may leave the phase a hair short of the limit.
            if (phase < limit)
                phase = float(limit);
            return;
        }
        const auto time = std::int32_t(256.0 * (frame + double(phase) / f));
        std::memcpy(slot, &time, sizeof time);
        phase += step;
    }
}

// 5.75 octaves are 69 semitones, so pitch 69 gives 440 Hz and pitch 57 gives 220 Hz.
double frequencyOf(float pitch) { return 440.0 * std::exp2(double(pitch) / 12.0 - 5.75); }

} // namespace

void TimerProcessor::processBlock(const Context* context) {
    const uint n = context->chunkLength;
    EventBufferBase& out = *static_cast<EventOutport*>(outports[0])->getBuffer();
    out.clear();
    const auto* pitchPort = static_cast<AudioInport*>(inports[0]);
    // The output is already cleared, so an unconnected timer emits no ticks and keeps its phase.
    if (!pitchPort->isConnected() || !pitchPort->getBuffer())
        return;
    const AudioBuffer& pitch = *pitchPort->getBuffer();
    // A phase step of 0 (no engine at construction) would never leave the loop.
    if (!(phaseStep > 0))
        return;
    if (pitch.isCompressed()) {
        const double f = frequencyOf(pitch.samples()[0]);
        if (!std::isfinite(f) || !(f > 0))
            return;
        // One pitch holds for the block, so a single call covers all n frames. At rate 48000, f =
        // 480 and n = 64 the limit is 30720: a tick at phase 0 moves the phase to 48000.
        tick(out, phase, phaseStep, f, f * n, 0.0);
        // Makes the phase relative to the next block. In the example 48000 - 30720 leaves 17280,
        // so the next tick comes at frame 17280 / 480 = 36, which is 100 frames after the first.
        phase = float(double(phase) - f * n);
        return;
    }
    const float* p = pitch.samples();
    const uint stride = pitch.frameStride();
    for (uint i = 0; i < n; ++i) {
        const double f = frequencyOf(p[std::size_t(i) * stride]);
        // A pitch that gives NaN, infinity or 0 Hz freezes the phase for this frame; the next
        // usable pitch carries on from there.
        if (!std::isfinite(f) || !(f > 0))
            continue;
        // With the limit at f, one frame is covered per call, and the frame index is added to the
        // tick time. A frame can yield several ticks when f exceeds the step.
        tick(out, phase, phaseStep, f, f, double(i));
        phase = float(double(phase) - f);
    }
}

// ---- boolean value source ----

BoolAttributeProcessor::BoolAttributeProcessor() : outport(port_type::kBoolValues, 8) {
    // Seeds the buffer with false, so there is a last event to carry over in the first block.
    outport.getBuffer()->append(BoolEvent{0, false});
    setPorts({}, {&outport});
}

ProcessableAndProcessFunc BoolAttributeProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &BoolAttributeProcessor::processBlock);
}

void BoolAttributeProcessor::processMessage(uint id, const Arguments* arguments) {
    if (id != kSetValueMessage)
        return;
    value = arguments->getBool(0);
    valueChanged = true;
    // The flag is cleared before updateProcessFunc, so the routine is chosen again for a processor
    // that is awake.
    if (suspended) {
        suspended = false;
        updateProcessFunc();
    }
}

void BoolAttributeProcessor::processBlock(const Context*) {
    outport.carryOverLastEvent();
    if (valueChanged) {
        valueChanged = false;
        outport.getBuffer()->append(BoolEvent{0, value});
        return;
    }
    // Reached one block after a change at the earliest: the block that appends the new value
    // returns above, and the next one still carries that event over before suspending.
    suspended = true;
    updateProcessFunc();
}

// ---- arithmetic ----

AdditionProcessor22::AdditionProcessor22(const PortLayout* layout, const ProcessorCreationArgument*)
    : output(detail::ownCapacity(layout), detail::ownChannels(layout)) {
    setPorts({&a, &b}, {&output});
}

ProcessableAndProcessFunc AdditionProcessor22::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &AdditionProcessor22::processBlock);
}

// Takes b from its port; processBlockWith does the same sum with samples the caller supplies.
void AdditionProcessor22::processBlock(const Context* context) { processBlockWith(*b.getBuffer(), context); }

void AdditionProcessor22::processBlockWith(const AudioBuffer& bSamples, const Context* context) {
    output.getBuffer()->addStereoTo(*a.getBuffer(), bSamples, context->chunkLength);
}

MultiplicationProcessor21::MultiplicationProcessor21(const PortLayout* layout, const ProcessorCreationArgument*)
    : output(detail::ownCapacity(layout), detail::ownChannels(layout)) {
    setPorts({&a, &b}, {&output});
}

ProcessableAndProcessFunc MultiplicationProcessor21::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &MultiplicationProcessor21::processBlock);
}

void MultiplicationProcessor21::processBlock(const Context* context) {
    // The single channel of b scales both channels of a.
    output.getBuffer()->multiplyStereoByMonoTo(*a.getBuffer(), *b.getBuffer(), context->chunkLength);
}

} // namespace engine
