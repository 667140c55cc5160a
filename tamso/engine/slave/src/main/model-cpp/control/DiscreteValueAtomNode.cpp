/*
 * Computes the output events of an integer or boolean value atom, block by block, and the variant
 * of them that each voice hears. User changes, controller input, automation and a value inport
 * feed the current value; the node adds its mono modulation and writes an event when the result
 * changes. The voice processors run after the node's block, because they start from its output
 * events and add their per-voice mappings. A voice without modulation forwards the node's output
 * instead of copying it. A node with nothing left to do goes to sleep, and new input wakes it.
 */
#include "tmo/control/DiscreteValueAtomNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/PortLayout.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"
#include "tmo/control/DiscreteValueProcessor.h"
#include "tmo/control/ValueChangeRecorder.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

namespace {

constexpr uint32_t FALLBACK_BLOCK_SIZE = 512;

// Sizes both the modulation sum and the array of modulated values. The two must stay equal: the
// block loops are bounded by the sum's capacity and write as many values into the array.
uint32_t modulationFrames()
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr && engine->_internalBlockSize > 0 ? engine->_internalBlockSize : FALLBACK_BLOCK_SIZE;
}

// The frame of an event time: a carried-over event counts from frame 0.
int64_t frameOf(int32_t time) noexcept
{
    // The frame sits above the low eight bits, which hold the fraction: a time of 1300 is frame 5,
    // as 5 * 256 = 1280. Other negative times also count as frame 0.
    return time == engine::kCarriedOver ? 0 : std::max<int64_t>(time >> 8, 0);
}

// Tries one event type and returns false if the buffer holds another. The buffer must not be
// empty, as the last index is count - 1.
template <class Event>
bool lastValueOf(const engine::EventBufferBase& events, double& value) noexcept
{
    if (auto* typed = dynamic_cast<const engine::EventBuffer<Event>*>(&events)) {
        value = double((*typed)[events.count - 1u].value);
        return true;
    }
    return false;
}

} // namespace

// ---- kernels ----

bool lastEventValue(const engine::EventBufferBase& events, double& value) noexcept
{
    // Must come first: with a count of 0 the index count - 1 in the reads below would wrap around.
    if (events.count == 0) {
        return false;
    }
    if (lastValueOf<engine::IntEvent>(events, value) || lastValueOf<engine::FloatEvent>(events, value) ||
        lastValueOf<engine::BoolEvent>(events, value) || lastValueOf<engine::AutomationEvent<int>>(events, value) ||
        lastValueOf<engine::AutomationEvent<bool>>(events, value) ||
        lastValueOf<engine::InterpolatedAutomationEvent<float>>(events, value)) {
        return true;
    }
    if (auto* plain = dynamic_cast<const engine::EventBuffer<engine::Event>*>(&events)) {
        // A plain event carries the value in its first payload byte.
        value = double(uint8_t((*plain)[events.count - 1u].payload & 0xFF));
        return true;
    }
    return false;
}

// ---- the node ----

template <class T>
DiscreteValueAtomNode<T>::DiscreteValueAtomNode(EngineObject* atom)
    : ValueAtomNode(atom), output(Kind::OUTPUT_CODE, OUTPUT_CAPACITY), modulation(modulationFrames(), 1),
      modulated(new T[modulationFrames()])
{
}

template <class T>
DiscreteValueAtomNode<T>::~DiscreteValueAtomNode() = default;

template <class T>
void DiscreteValueAtomNode<T>::connectInport(engine::uint, const engine::Outport* outport)
{
    if (outport == nullptr) {
        // Disconnecting does not wake the node, whereas a new connection does, since a sleeping
        // node would not read it.
        valueInport.disconnect();
        return;
    }
    valueInport.connect(outport);
    wake();
}

template <class T>
engine::Outport* DiscreteValueAtomNode<T>::getVoiceOutport(uint32_t port, uint32_t voice)
{
    // A voice has an outport of its own with more than one channel and a processor at its index;
    // otherwise it shares the node's output.
    if (channelCount > 1 && voice < processors.size()) {
        return processors[voice]->getOutport(0);
    }
    return &output;
}

template <class T>
engine::ProcessableAndProcessFunc DiscreteValueAtomNode<T>::chooseProcessFunc(engine::ProcessableOptions*)
{
    using Node = DiscreteValueAtomNode<T>;
    // Per-voice mappings are tested first because that path includes the modulated one; the other
    // way round the voice processors would not run.
    if ((valueFlags & hasPerVoiceMapping) != 0) {
        return engine::ProcessableAndProcessFunc::of(this, &Node::processPerVoice);
    }
    if ((valueFlags & hasModulationMappings) != 0) {
        return engine::ProcessableAndProcessFunc::of(this, &Node::processModulated);
    }
    return engine::ProcessableAndProcessFunc::of(this, &Node::processPlain);
}

template <class T>
void DiscreteValueAtomNode<T>::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    const bool has = arguments != nullptr && arguments->count > 0;
    if (messageId == VALUE_MESSAGE) {
        if (has) {
            // The optional second argument marks a value from a preset, which is recorded under
            // stricter conditions than a user's change.
            const bool preset = arguments->count > 1 && arguments->getBool(1);
            T value;
            if constexpr (std::is_same_v<T, bool>) {
                value = arguments->getBool(0);
            } else {
                value = arguments->getInt(0);
            }
            setUserValue(value, preset ? fromPresetOrInport : fromUserInterface, 0);
        }
        return;
    }
    // Unlike a value message, the alignment delay is also passed on to the base class after it has
    // been applied here.
    if (messageId == ALIGNMENT_DELAY_MESSAGE && has) {
        applyTimeAlignmentDelay(arguments->getInt(0));
    }
    ValueAtomNode::processMessage(messageId, arguments);
}

template <class T>
void DiscreteValueAtomNode<T>::deactivate()
{
    // The events belong to a single block, so the pointer must not survive until the node is
    // active again.
    blockAutomationEvents = nullptr;
    ValueAtomNode::deactivate();
}

template <class T>
void DiscreteValueAtomNode<T>::connectVoiceProcessor(engine::Processor* processor)
{
    if (auto* voice = dynamic_cast<DiscreteValueProcessor<T>*>(processor)) {
        voice->connectToNode(this);
    }
}

// Once the last per-voice mapping is gone, the voice processors no longer run and could not switch
// their outports back themselves. They are pointed at the node's output here, or they would keep
// offering the last modulated events.
template <class T>
void DiscreteValueAtomNode<T>::setVoiceModulationMode(bool polyphonic)
{
    updateProcessFunc();
    wake();
    if (polyphonic && (valueFlags & hasPerVoiceMapping) == 0) {
        for (engine::Processor* processor : processors) {
            if (auto* voice = dynamic_cast<DiscreteValueProcessor<T>*>(processor)) {
                voice->readNodeOutput();
            }
        }
    }
}

// True if the automation lane, not the user, decides the value: the context advances, the lane is
// active, and neither a manual override nor automation writing is under way.
template <class T>
bool DiscreteValueAtomNode<T>::laneHolds() const noexcept
{
    const engine::Context* context = currentContext();
    if (automationChain == nullptr || context == nullptr || !context->advancing) {
        return false;
    }
    const AutomationInterpolator* lane = automationChain->getInterpolator(0);
    return lane != nullptr && lane->isActive() && (valueFlags & (manualOverride | automationBeingWritten)) == 0;
}

// Pending controller input wins with its latest event, then the lane's value while it holds, then
// the user's value.
template <class T>
T DiscreteValueAtomNode<T>::shownValue() const noexcept
{
    if (controllerBuffer != nullptr && controllerBuffer->count > 0) {
        return controllerBuffer->event<AutomationEvent>(controllerBuffer->count - 1u).value;
    }
    return laneHolds() ? automationValue : userValue;
}

template <class T>
double DiscreteValueAtomNode<T>::normalize(T value) const noexcept
{
    // Here every value other than zero counts as 1.
    return value ? 1.0 : 0.0;
}

template <class T>
double DiscreteValueAtomNode<T>::getNormalizedValue()
{
    return normalize(shownValue());
}

// Takes a new value from the user, a preset, the inport or a build, and records it as automation
// where that is allowed. While the lane holds, the user value is stored but automationValue, which
// the modulated block works from, stays with the lane.
template <class T>
void DiscreteValueAtomNode<T>::setUserValue(T value, int32_t source, int32_t time)
{
    // A build (on the model thread) reads neither the running context nor the
    // track's recorder, which the audio thread writes: its value is the atom's.
    const engine::Context* context = source == fromBuild ? nullptr : currentContext();
    const bool playing = context != nullptr && context->advancing;
    // A user change is recorded whenever a recorder exists and automation is allowed; a preset or
    // inport value also needs an automation chain.
    const bool records =
        (source == fromUserInterface || (source == fromPresetOrInport && automationChain != nullptr)) &&
        isAutomationAllowed() && getTrackRecorder() != nullptr;
    // Has to be read before userValue is overwritten, or the recorded previous value could already
    // be the new one.
    const double previous = records ? normalize(shownValue()) : 0.0;

    userValue = value;
    wake();
    // Testing for a build first also keeps laneHolds, which reads the running context, from being
    // called on the model thread.
    if (source == fromBuild || !laneHolds()) {
        automationValue = userValue;
        // An inactive node processes no block that would refresh the readout, so it is written at
        // once.
        if (!active) {
            writeReadout(int32_t(userValue));
        }
    }
    if (records) {
        const AutomationInterpolator* lane = automationChain != nullptr ? automationChain->getInterpolator(0) : nullptr;
        const bool lanePlays = lane != nullptr && playing && lane->isActive();
        recordValueChange(normalize(value), previous, time,
                          lanePlays ? AtomValueChange::CHANGE_WHILE_PLAYING : AtomValueChange::CHANGE);
    }
    if (source == fromUserInterface && !playing) {
        resetReportedAutomationValue();
    }
}

// Appends an output event unless the value repeats the last one. An empty buffer still gets an
// event, so that readers find a value, and forceOutput gets a repeated one through.
template <class T>
void DiscreteValueAtomNode<T>::writeOutput(int32_t time, T value)
{
    engine::EventBufferBase& events = outputEvents();
    if (value == lastOutput && events.count > 0 && !forceOutput) {
        return;
    }
    // Returns before lastOutput changes, so a value that could not be written still counts as new
    // on the next attempt.
    if (!canWriteOutput()) {
        return;
    }
    OutputEvent event{};
    event.time = time;
    if constexpr (std::is_same_v<T, bool>) {
        event.value = value;
    } else {
        event.value = outputValueOf(value);
    }
    // A carried-over value replaces the single event in the buffer, so there are not two events
    // for the start of the block.
    if (events.count == 1 && time == engine::kCarriedOver) {
        events.event<OutputEvent>(0) = event;
    } else {
        events.append(event);
    }
    lastOutput = value;
    forceOutput = false;
}

// Collapses input that would have no effect: with 3 and then 5 at time 256, one event with value 5
// remains, and another 5 at time 512 is dropped.
template <class T>
void DiscreteValueAtomNode<T>::appendControllerEvent(engine::EventBufferBase& buffer, T value, int32_t time)
{
    if (buffer.count > 0) {
        auto& last = buffer.event<AutomationEvent>(buffer.count - 1u);
        if (last.time == time) {
            last.value = value;
            return;
        }
        if (last.value == value) {
            return;
        }
    }
    AutomationEvent event{};
    event.time = time;
    event.value = value;
    buffer.append(event);
}

// Applies the collected controller events as user changes, skipping those equal to the current
// value. The final value is then reported to the model side, together with the input's source id
// and mappings node.
template <class T>
void DiscreteValueAtomNode<T>::flushControllerInput()
{
    if (controllerBuffer == nullptr) {
        return;
    }
    const uint32_t count = controllerBuffer->count;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& event = controllerBuffer->event<AutomationEvent>(i);
        if (event.value != userValue) {
            setUserValue(event.value, fromUserInterface, event.time);
        }
    }
    // A single value was applied as a user change; several are also played
    // at their times in this chunk's block.
    if (count < 2) {
        controllerBuffer = nullptr;
    }
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(inputSourceId);
    if constexpr (std::is_same_v<T, bool>) {
        arguments->addBool(userValue);
    } else {
        arguments->addInt(userValue);
    }
    arguments->addPointer(mappingsNode);
    report(DOCUMENT_VALUE_REPORT, arguments);
    // Both identify the input just reported and are cleared, so a later report does not carry them
    // along.
    inputSourceId = 0;
    mappingsNode = nullptr;
}

template <class T>
void DiscreteValueAtomNode<T>::writeReadout(int32_t value) noexcept
{
    const SharedMemoryRecordWriter writer(readout.record, READOUT_BYTES);
    // Without a usable readout record the value is dropped silently.
    if (writer) {
        writer.template store<int32_t>(0, value);
    }
}

// ---- the block ----

template <class T>
const engine::EventBufferBase* DiscreteValueAtomNode<T>::blockEvents() const noexcept
{
    // Controller input takes precedence over the lane's events. While automation is being written
    // the lane's events are ignored, and null means the steady value is used.
    if (controllerBuffer != nullptr) {
        return controllerBuffer;
    }
    if (automationChain != nullptr && (valueFlags & automationBeingWritten) == 0) {
        return blockAutomationEvents;
    }
    return nullptr;
}

// Returns false without touching the result if the inport is unconnected or has no readable event,
// so the caller can tell that apart from a value of 0.
template <class T>
bool DiscreteValueAtomNode<T>::lastInportValue(int32_t& value) const noexcept
{
    if (!valueInport.isConnected()) {
        return false;
    }
    const engine::EventBufferBase* events = valueInport.getEvents();
    double read = 0;
    if (events == nullptr || !lastEventValue(*events, read)) {
        return false;
    }
    value = saturatingInt32(read);
    return true;
}

template <class T>
void DiscreteValueAtomNode<T>::sumMonoModulation(const engine::Context* context)
{
    engine::AudioBuffer& sum = *modulation.getBuffer();
    // Starts as a compressed buffer, where the first sample stands for the whole block; clearing
    // that one sample is enough. Per-voice mappings are left out here and added by the voice
    // processors.
    sum.layout = 0;
    sum.samples()[0] = 0.0f;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        DeviceModulationMappingNode* mapping = mappings.get(i);
        if (mapping->active && !mapping->perVoice) {
            mapping->applyModulation(context, sum);
        }
    }
}

// Ends each kind of block: shows the last output, then decides about sleep and drops what was
// meant for this block alone.
template <class T>
void DiscreteValueAtomNode<T>::finishBlock()
{
    writeReadout(int32_t(lastOutput));
    const engine::EventBufferBase& events = outputEvents();
    const bool onlyCarriedOver = events.count == 0 || (events.count == 1 && events.timeAt(0) == engine::kCarriedOver);
    // Sleep needs the absence of everything that could change the output unasked: mappings, an
    // automation chain, an inport connection or an event within this block. A suspended node stays
    // awake as well.
    if (mappings.size() == 0 && automationChain == nullptr && onlyCarriedOver && !valueInport.isConnected() &&
        !suspended) {
        sleep();
    }
    blockAutomationEvents = nullptr;
    valueFlags &= uint8_t(~jump);
}

template <class T>
void DiscreteValueAtomNode<T>::processPlain(const engine::Context* context)
{
    processingContext = context;
    // The previous block's last event is carried over before new input is read, so the buffer
    // already holds a value when this block's events are added.
    carryOver();
    readValueInport();
    const engine::EventBufferBase* events = blockEvents();
    if (events != nullptr && events->count > 0 && (valueFlags & manualOverride) == 0) {
        playEventsPlain(*events);
    } else {
        writeSteadyValue();
    }
    finishBlock();
}

template <class T>
void DiscreteValueAtomNode<T>::processModulated(const engine::Context* context)
{
    processingContext = context;
    carryOver();
    readValueInport();
    sumMonoModulation(context);
    const engine::AudioBuffer& sum = *modulation.getBuffer();
    const engine::EventBufferBase* events = blockEvents();
    const uint32_t eventCount = events != nullptr ? events->count : 0;
    // With constant modulation and no events the result is the same for the whole block, so one
    // calculation at time 0 is enough.
    if (sum.isCompressed() && eventCount == 0) {
        const T value = modulate(automationValue, sum.samples()[0]);
        if (value != lastOutput || forceOutput) {
            writeOutput(0, value);
        }
    } else {
        // Events take effect at their frames (a carried-over or fractional
        // time at the frame it falls in), in order; between two events the
        // automation value holds, and the segment is modulated in one pass.
        const uint32_t frames = std::min(context->chunkLength, sum.capacity);
        const float* m = sum.samples();
        uint32_t next = 0;
        uint32_t j = 0;
        while (j < frames) {
            // Consuming each event due by frame j leaves the next one beyond j, so every segment
            // has at least one frame and the loop moves on. With 64 frames and events at frames 0
            // and 10, the segments are 0 to 10 and 10 to 64.
            while (next < eventCount && frameOf(events->timeAt(next)) <= int64_t(j)) {
                automationValue = events->event<AutomationEvent>(next).value;
                ++next;
            }
            const uint32_t end =
                next < eventCount ? uint32_t(std::min<int64_t>(frameOf(events->timeAt(next)), frames)) : frames;
            if (sum.isCompressed()) {
                const T value = modulate(automationValue, m[0]);
                if (value != lastOutput || forceOutput) {
                    writeOutput(engine::frameToTime(int32_t(j)), value);
                }
            } else {
                // Results land at the start of the array for each segment, hence the index k - j
                // when they are read back.
                modulateBlock(m + j, end - j, automationValue, modulated.get());
                for (uint32_t k = j; k < end; ++k) {
                    const T value = modulated[k - j];
                    if (value != lastOutput || forceOutput) {
                        writeOutput(engine::frameToTime(int32_t(k)), value);
                    }
                }
            }
            j = end;
        }
    }
    finishBlock();
}

// The node's block must be finished first, since the voices read its output events and last
// output.
template <class T>
void DiscreteValueAtomNode<T>::processPerVoice(const engine::Context* context)
{
    processModulated(context);
    runVoiceProcessors(context);
}

template <class T>
void DiscreteValueAtomNode<T>::runVoiceProcessors(const engine::Context* context)
{
    const std::vector<uint8_t>* mask = getVoiceMask();
    for (std::size_t voice = 0; voice < processors.size(); ++voice) {
        // No mask means every voice runs; with a mask, a voice beyond its end is skipped like one
        // whose entry is 0.
        if (mask != nullptr && (voice >= mask->size() || (*mask)[voice] == 0)) {
            continue;
        }
        processors[voice]->processFunc.call(context);
    }
}

// The template's methods are defined in this source file, so the two value types in use are
// instantiated here for other files to link against.
template class DiscreteValueAtomNode<int32_t>;
template class DiscreteValueAtomNode<bool>;

// ---- the voice processor ----

template <class T>
DiscreteValueProcessor<T>::DiscreteValueProcessor(const engine::PortLayout* layout,
                                                  const engine::ProcessorCreationArgument* argument)
    : atom(layout != nullptr ? layout->atom : nullptr),
      own(DiscreteValueKind<T>::OUTPUT_CODE, OWN_CAPACITY), modulation(modulationFrames(), 1),
      modulated(new T[modulationFrames()]),
      voiceIndex(argument != nullptr ? uint32_t(std::max(argument->voiceIndex, 0)) : 0)
{
    // Readers connect to the proxy, which lets the voice switch between its own buffer and the
    // node's without their reconnecting.
    this->setPorts({}, {&proxy});
    proxy.setForward(&own);
}

template <class T>
engine::ProcessableAndProcessFunc DiscreteValueProcessor<T>::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &DiscreteValueProcessor<T>::process);
}

template <class T>
void DiscreteValueProcessor<T>::connectToNode(DiscreteValueAtomNode<T>* owner) noexcept
{
    node = owner;
    readNodeOutput();
    if (node != nullptr) {
        // The voice follows the node's output from here on, so its last value is the node's.
        lastOutput = node->lastOutput;
    }
}

template <class T>
void DiscreteValueProcessor<T>::readNodeOutput() noexcept
{
    proxy.setForward(node != nullptr ? node->getOutport(0) : &own);
    // Remembers that the own buffer is not being kept up to date; process clears it before using
    // it again.
    forwarding = node != nullptr;
}

// Adds the voice's mappings to the node's finished events and writes the result into the own
// buffer, one stretch between node events at a time. The outport moves to that buffer at the end,
// after it has been filled.
template <class T>
void DiscreteValueProcessor<T>::process(const engine::Context* context)
{
    using OutputEvent = typename DiscreteValueKind<T>::OutputEvent;
    if (node == nullptr) {
        return;
    }
    engine::AudioBuffer& sum = *modulation.getBuffer();
    sum.layout = 0;
    sum.samples()[0] = 0.0f;
    const auto& mappings = node->getMappings();
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        DeviceModulationMappingNode* mapping = mappings.get(i);
        if (mapping->active && mapping->perVoice) {
            mapping->applyVoiceModulation(context, voiceIndex, sum);
        }
    }
    const engine::EventBufferBase& nodeEvents = node->outputEvents();
    // A compressed zero is a sum that no mapping has changed, so the node's events can be read as
    // they are. Returning on an empty node buffer also guarantees that event 0 exists below.
    if ((sum.isCompressed() && sum.samples()[0] == 0.0f) || nodeEvents.count == 0) {
        // Unmodulated (or no value to follow): the voice reads the node.
        readNodeOutput();
        lastOutput = node->lastOutput;
        return;
    }
    engine::EventBufferBase& events = *own.getBuffer();
    if (forwarding) {
        // The own buffer is stale from the last time this voice was modulated:
        // start afresh so that the first value is written.
        events.clear();
        forwarding = false;
    } else {
        // A voice that was modulated in the previous block keeps its last event as the value at
        // the start of this one.
        own.carryOverLastEvent();
    }
    auto valueAt = [&](uint32_t index) {
        const OutputEvent& event = nodeEvents.event<OutputEvent>(index);
        // Integers are stored by way of outputValueOf, so they have to be turned back before
        // modulation; booleans are stored directly.
        if constexpr (std::is_same_v<T, bool>) {
            return bool(event.value);
        } else {
            return node->valueOfStored(event.value);
        }
    };
    auto emit = [&](uint32_t frame, T value) {
        // Repeated values are dropped, except in an empty buffer: after the clear above, the first
        // value is written even if it equals lastOutput.
        if (value == lastOutput && events.count > 0) {
            return;
        }
        OutputEvent event{};
        event.time = engine::frameToTime(int32_t(frame));
        if constexpr (std::is_same_v<T, bool>) {
            event.value = value;
        } else {
            event.value = node->outputValueOf(value);
        }
        events.append(event);
        lastOutput = value;
    };
    // The node's value holds between its events; each stretch is modulated in one pass.
    T base = valueAt(0);
    // Also bounds the writes into the modulated array, which has the same size as the sum.
    const uint32_t frames = std::min(context->chunkLength, sum.capacity);
    const float* m = sum.samples();
    // Event 0 is already the base, whatever its time, so the search for the next change starts at
    // 1.
    uint32_t next = 1;
    uint32_t j = 0;
    while (j < frames) {
        while (next < nodeEvents.count && frameOf(nodeEvents.timeAt(next)) <= int64_t(j)) {
            base = valueAt(next);
            ++next;
        }
        const uint32_t end = next < nodeEvents.count
                                 ? uint32_t(std::min<int64_t>(frameOf(nodeEvents.timeAt(next)), frames))
                                 : frames;
        // With constant modulation the result cannot change within a stretch, so one value at its
        // first frame covers it.
        if (sum.isCompressed()) {
            emit(j, node->modulate(base, m[0]));
        } else {
            node->modulateBlock(m + j, end - j, base, modulated.get());
            for (uint32_t k = j; k < end; ++k) {
                emit(k, modulated[k - j]);
            }
        }
        j = end;
    }
    proxy.setForward(&own);
}

template class DiscreteValueProcessor<int32_t>;
template class DiscreteValueProcessor<bool>;

} // namespace tmo::core
