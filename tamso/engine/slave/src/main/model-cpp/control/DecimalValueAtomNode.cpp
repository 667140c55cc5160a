/*
 * Runs a decimal parameter: it takes user, controller and automation values, smooths them and
 * renders one mono buffer per block. Controller input is queued first and applied by the flush,
 * which goes through the same path as a user change. Each block then produces the value, adds
 * modulation, updates the shared readout, and clamps and converts the buffer, in that order. With
 * per-voice mappings the clamping and conversion are left out and the voice processors run last. A
 * plain node with a steady value sleeps until a change wakes it.
 */
#include "tmo/control/DecimalValueAtomNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueProcessor.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/control/ValueChangeRecorder.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::core {

// ValueDomain.h's conversion; its domain enum shares a name with the schema's
// enum class that DecimalValueType.h brings in, so the header stays out here.
void convertValueDomain(uint32_t sourceDomain, uint32_t destinationDomain, engine::AudioBuffer& destination,
                        const engine::AudioBuffer& source, uint32_t frames, float rate) noexcept;

namespace {

constexpr uint32_t FALLBACK_RATE = 48000;
constexpr uint32_t FALLBACK_BLOCK_SIZE = 512;
// A compressed mono buffer repeats its value through its first vector.
constexpr uint32_t COMPRESSED_FRAMES = 8;

// Used to size the output at construction, when the engine may not exist or may not have a block
// size yet.
uint32_t engineBlockSize()
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr && engine->_internalBlockSize > 0 ? engine->_internalBlockSize : FALLBACK_BLOCK_SIZE;
}

uint32_t engineRate()
{
    engine::Engine* engine = engine::Engine::instance;
    // Written as a negated comparison so that a NaN rate also takes the fallback.
    if (engine == nullptr || engine->_context == nullptr || !(engine->_context->sampleRate > 0)) {
        return FALLBACK_RATE;
    }
    return uint32_t(std::llround(engine->_context->sampleRate));
}

int32_t enumNumber(const modrix::core::EnumValue* value)
{
    return value != nullptr ? value->getNumber() : 0;
}

void fillConstant(engine::AudioBuffer& buffer, float value) noexcept
{
    // Layout 0 marks the buffer as compressed, so only the first vector has to be filled.
    buffer.layout = 0;
    float* samples = buffer.samples();
    for (uint32_t i = 0; i < COMPRESSED_FRAMES; ++i) {
        samples[i] = value;
    }
}

float lastSample(const engine::AudioBuffer& buffer, uint32_t frames) noexcept
{
    // A compressed buffer is only filled at its start, and with zero frames the index frames - 1
    // would wrap around.
    return buffer.isCompressed() || frames == 0 ? buffer.samples()[0] : buffer.samples()[frames - 1];
}

} // namespace

DecimalValueAtomNode::DecimalValueAtomNode(EngineObject* atom, double value)
    : ContinuousValueAtomNode(atom), output(engineBlockSize(), 1)
{
    userValue = float(value);
    automationValue = userValue;
    // An atom or value type of another class leaves the range, domains and smoothing flag at their
    // member defaults.
    if (auto* decimal = dynamic_cast<DecimalValueAtom*>(atom)) {
        if (auto* type = dynamic_cast<DecimalValueType*>(decimal->getValueType())) {
            min = type->getMin();
            max = type->getMax();
            domain = enumNumber(type->getDomain());
            engineDomain = enumNumber(type->getEngineDomain());
            valueOrigin = enumNumber(type->getValueOrigin());
            defaultValue = type->getDefaultValue();
            smoothingEnabled = type->getParameterSmoothing();
        }
    }
    range = max - min;
    inverseRange = 1.0 / range;
    smoother.follow = true;
    // Both smoother values start at the target, so the first block does not glide in from zero.
    smoother.current = userValue;
    smoother.output = userValue;
    fillOutputConstant(userValue);
}

DecimalValueAtomNode::~DecimalValueAtomNode() = default;

// ---- model thread ----

void DecimalValueAtomNode::build()
{
    ValueAtomNode::build();
    // The constants depend on the oversampling and engine rate, so they are computed again here
    // before the value is applied.
    updateSmoothingConstants();
    if (!smoothingEnabled) {
        smoother.follow = false;
    }
    setUserValue(userValue, fromBuild, 0);
}

void DecimalValueAtomNode::updateSmoothingConstants()
{
    // The follower's constants come from the width of the range, so that a
    // range given upside down (max below min) still moves towards its target.
    smoothingRate = double(float(engine::getOversampledSampleRate(engineRate(), oversampling)));
    range = max - min;
    const double width = std::fabs(range);
    // The exponential of a difference is a division: this is exp(followExponent) / smoothingRate /
    // width. An empty range takes 1.0 to avoid dividing by zero.
    smoother.followRate = width == 0 ? 1.0 : std::exp(followExponent - std::log(smoothingRate)) / width;
    smoother.minimumStep = width * minimumStepPerSecond / smoothingRate;
    // Infinite for an empty range; normalize checks for that before using it.
    inverseRange = 1.0 / range;
}

// ---- messages and links (audio thread) ----

void DecimalValueAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A message without arguments changes nothing here but is still passed on to the base class.
    const bool has = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case VALUE_MESSAGE:
        if (has) {
            // The optional second argument separates presets from user edits. A preset is recorded
            // only if there is an automation chain, and it does not reset the reported automation
            // value.
            const bool preset = arguments->count > 1 && arguments->getBool(1);
            setUserValue(float(arguments->getDouble(0)), preset ? fromPresetOrController : fromUserInterface, 0);
        }
        break;
    case MIN_MESSAGE:
    case MAX_MESSAGE:
        if (has) {
            (messageId == MIN_MESSAGE ? min : max) = arguments->getDouble(0);
            updateSmoothingConstants();
            // A sleeping node would otherwise keep its old buffer, clamped to the old range.
            wake();
        }
        break;
    case DOMAIN_MESSAGE:
    case ENGINE_DOMAIN_MESSAGE:
    case VALUE_ORIGIN_MESSAGE:
        if (has) {
            const int32_t number = arguments->getInt(0);
            (messageId == DOMAIN_MESSAGE ? domain : messageId == ENGINE_DOMAIN_MESSAGE ? engineDomain : valueOrigin) =
                number;
            // The buffer has to be rendered again, as the conversion in finishBlock depends on the
            // domains.
            wake();
        }
        break;
    case SMOOTHING_MESSAGE:
        if (has) {
            smoothingEnabled = arguments->getBool(0);
            smoother.follow = smoothingEnabled;
        }
        break;
    case DEFAULT_VALUE_MESSAGE:
        if (has) {
            defaultValue = arguments->getDouble(0);
        }
        break;
    case ALIGNMENT_DELAY_MESSAGE:
        if (has) {
            applyTimeAlignmentDelay(arguments->getInt(0));
        }
        break;
    default:
        break;
    }
    // Runs for handled messages too, after the fields here are up to date.
    ValueAtomNode::processMessage(messageId, arguments);
}

void DecimalValueAtomNode::activate()
{
    if (automationValue != reportedAutomationValue) {
        wake();
    }
    ValueAtomNode::activate();
}

void DecimalValueAtomNode::resetReportedAutomationValue()
{
    if (forgetReportedAutomationValue()) {
        writeReadout(publishedValue);
    }
}

engine::ProcessableAndProcessFunc DecimalValueAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    using Node = DecimalValueAtomNode;
    // Checked first because processPerVoice also applies the mono mappings, while
    // processMonoModulated leaves the per-voice ones out.
    if ((valueFlags & hasPerVoiceMapping) != 0) {
        return engine::ProcessableAndProcessFunc::of(this, &Node::processPerVoice);
    }
    if ((valueFlags & hasModulationMappings) != 0) {
        return engine::ProcessableAndProcessFunc::of(this, &Node::processMonoModulated);
    }
    return engine::ProcessableAndProcessFunc::of(this, &Node::processPlain);
}

engine::Outport* DecimalValueAtomNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    if (port != 0) {
        return nullptr;
    }
    // A voice without its own processor falls back to the shared output.
    if (channelCount > 1 && voice < processors.size()) {
        return processors[voice]->getOutport(0);
    }
    return &output;
}

void DecimalValueAtomNode::connectVoiceProcessor(engine::Processor* processor)
{
    if (auto* voice = dynamic_cast<DecimalValueProcessor*>(processor)) {
        voice->connectToNode(this);
    }
}

void DecimalValueAtomNode::setVoiceModulationMode(bool polyphonic)
{
    updateProcessFunc();
    wake();
    // Without per-voice mappings the chosen process function does not run the voice processors, so
    // each of them is told to read the node's output here.
    if ((valueFlags & hasPerVoiceMapping) == 0 && polyphonic) {
        for (engine::Processor* processor : processors) {
            if (auto* voice = dynamic_cast<DecimalValueProcessor*>(processor)) {
                voice->readNodeOutput();
            }
        }
    }
}

// ---- values ----

double DecimalValueAtomNode::normalize(double value) const noexcept
{
    // An empty range has no position in it: 0, as an integer parameter gives.
    if (range == 0 || !std::isfinite(inverseRange)) {
        return 0;
    }
    // With a range of -10 to 30, the value 0 gives 10 * 0.025 = 0.25. Values outside the range end
    // up at 0 or 1.
    return std::clamp((value - min) * inverseRange, 0.0, 1.0);
}

float DecimalValueAtomNode::clampToRange(float value) const noexcept
{
    // As the buffer clamp does: the low end wins when the range is upside down.
    return std::max(float(min), std::min(float(max), value));
}

double DecimalValueAtomNode::getNormalizedValue()
{
    return normalize(shownValue());
}

void DecimalValueAtomNode::setUserValue(float value, int32_t source, int32_t time)
{
    // A build runs on the model thread while the audio thread may be writing
    // the running context (and the track's recorder); its value is the atom's
    // whatever the transport does, so it reads neither.
    const bool building = source == fromBuild;
    const engine::Context* context = building ? nullptr : currentContext();
    const bool playing = context != nullptr && context->advancing;
    const bool absolutePlays = absoluteAutomationPlays(context);
    // For a build the source test already fails, so getTrackRecorder is not called. User edits
    // need no automation chain to be recorded, but presets and controller values do.
    const bool records =
        (source == fromUserInterface || (source == fromPresetOrController && automationChain != nullptr)) &&
        isAutomationAllowed() && getTrackRecorder() != nullptr;
    // Has to be read before takeUserValue overwrites the user value, or the recorded change would
    // start at its own end.
    const double previous = records ? normalize(shownValue()) : 0.0;

    // When this returns false, running automation keeps its published value and the readout is
    // left alone.
    if (takeUserValue(value, building, playing, absolutePlays)) {
        writeReadout(publishedValue);
    }
    if (records) {
        recordValueChange(normalize(value), previous, time,
                          absolutePlays ? AtomValueChange::CHANGE_WHILE_PLAYING : AtomValueChange::CHANGE);
    }
    // With the transport stopped, the edit replaces the last automation value reported, so that
    // value is forgotten.
    if (source == fromUserInterface && !playing) {
        resetReportedAutomationValue();
    }
}

void DecimalValueAtomNode::setValue(float value)
{
    // Sets the value without smoothing: the smoother's position, output and pending ramp are all
    // overwritten. The jump flag makes the next constant block start at the value too, and
    // finishBlock clears it.
    userValue = value;
    automationValue = value;
    publishedValue = value;
    smoother.current = value;
    smoother.output = value;
    smoother.step = 0;
    smoother.remaining = 0;
    valueFlags |= jump;
    fillOutputConstant(value);
    writeReadout(value);
    wake();
}

void DecimalValueAtomNode::fillOutputConstant(float value) noexcept
{
    engine::AudioBuffer& buffer = *output.getBuffer();
    fillConstant(buffer, value);
    // The buffer holds the value in the engine's domain, as finishBlock leaves it, so it can be
    // read before the first block.
    if (domain != engineDomain) {
        convertValueDomain(uint32_t(domain), uint32_t(engineDomain), buffer, buffer, 1, float(engineRate()));
    }
}

void DecimalValueAtomNode::writeReadout(float shown) noexcept
{
    const SharedMemoryRecordWriter writer(readout.record, READOUT_BYTES);
    // There may be no shared record to write to.
    if (!writer) {
        return;
    }
    // The float fills bytes 0 to 3 and the flag goes in byte 5. Clamping happens here because
    // modulation can push the shown value out of range.
    writer.store<float>(0, clampToRange(shown));
    writer.store<uint8_t>(5, relativeLanesFlag);
}

// ---- hardware controllers ----

engine::EventBufferBase* DecimalValueAtomNode::getControllerBuffer(ValueAtomUserInputRoot* documentNode)
{
    return documentNode != nullptr ? documentNode->queueUserInputFloatEvent(this) : nullptr;
}

void DecimalValueAtomNode::appendControllerEvent(engine::EventBufferBase& buffer, float value, int32_t time)
{
    // Keeps the queue short. A second value at the same time replaces the first, and a repeated
    // value at a later time is dropped: 0.2 and 0.5 at time 0 followed by 0.5 at time 64 leave one
    // event, 0.5 at time 0. The time has to be tested first so that the replacement wins.
    if (buffer.count > 0) {
        auto& last = buffer.event<engine::InterpolatedAutomationEvent<float>>(buffer.count - 1u);
        if (last.time == time) {
            last.value = value;
            return;
        }
        if (last.value == value) {
            return;
        }
    }
    buffer.append(makeAutomationEvent(time, value, 0, 0));
}

void DecimalValueAtomNode::setValueFromController(int32_t sourceId, double normalized, EngineObjectNode* mappings,
                                                  int32_t time)
{
    // Maps 0..1 to the range: 0.25 in -10..30 gives 0.25 * 40 - 10 = 0. The next line limits input
    // outside 0..1 to the ends of the range.
    const double scaled = std::fma(normalized, max - min, min);
    const float value = float(std::max(min, std::min(max, scaled)));
    if (controllerBuffer == nullptr) {
        controllerBuffer = getControllerBuffer(findDocumentNode(mappings));
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    // The value is only queued; userValue changes when flushControllerInput runs.
    appendControllerEvent(*controllerBuffer, value, time);
    inputSourceId = sourceId;
    mappingsNode = mappings;
}

void DecimalValueAtomNode::queueUserValue(ValueAtomUserInputRoot& root, float value, int32_t frame)
{
    // Unlike controller input, this leaves the source id and mappings alone and takes a frame,
    // which is converted to event time. The value is not clamped here.
    if (controllerBuffer == nullptr) {
        controllerBuffer = getControllerBuffer(&root);
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    appendControllerEvent(*controllerBuffer, value, engine::frameToTime(frame));
}

void DecimalValueAtomNode::flushControllerInput()
{
    if (controllerBuffer == nullptr) {
        return;
    }
    const uint32_t count = controllerBuffer->count;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& event = controllerBuffer->event<engine::InterpolatedAutomationEvent<float>>(i);
        // Compared with the user value as it moves through the loop. From 0.2, the events 0.5 and
        // 0.2 are both applied, although the end value equals the start.
        if (event.value != userValue) {
            setUserValue(event.value, fromUserInterface, event.time);
            ++appliedUserValues;
        }
    }
    // A single value was applied as a user change; several are also played
    // at their times in this chunk's block.
    if (count < 2) {
        // Only the pointer is cleared; the buffer itself is not freed here.
        controllerBuffer = nullptr;
    }
    // Sent once with the final value, however many events were applied.
    sendDocumentValue(inputSourceId, userValue, mappingsNode);
    mappingsNode = nullptr;
    inputSourceId = 0;
}

void DecimalValueAtomNode::dropControllerBuffer()
{
    // Lets go of a buffer that the flush kept for playing its events within the block.
    controllerBuffer = nullptr;
}

// ---- the block ----

bool DecimalValueAtomNode::produceValue(const engine::Context* context)
{
    // Returns true only if the block holds one steady value in a compressed buffer, which
    // processPlain takes as permission to sleep.
    processingContext = context;
    readSettableInput();
    engine::AudioBuffer& buffer = *output.getBuffer();
    const uint32_t frames = std::min(context->chunkLength, buffer.capacity);
    const engine::EventBufferBase* events = controllerBuffer;
    // Queued user input takes precedence over the automation events of this block, and automation
    // that is being written is not played back.
    if (events == nullptr && automationChain != nullptr && (valueFlags & automationBeingWritten) == 0) {
        events = blockAutomationEvents;
    }
    // Events are played only if nothing overrides them and the transport is advancing or its
    // position was just set. Otherwise the published value is the target.
    const bool constant = events == nullptr || (valueFlags & (manualOverride | automationBeingWritten)) != 0 ||
                          (!context->advancing && !context->transportPositionSet);
    if (!constant) {
        playAutomationEvents(context, *events);
        // False even if playing the events left a compressed buffer, so the node stays awake.
        return false;
    }
    // The target moves at once and any ramp is dropped; the output may still lag behind and is
    // then rendered towards it.
    smoother.current = publishedValue;
    smoother.step = 0;
    smoother.remaining = 0;
    // After setValue or another request to jump, the output takes the target without a glide.
    if ((valueFlags & jump) != 0) {
        smoother.output = smoother.current;
    }
    if (smoother.output != smoother.current) {
        // The buffer has to be uncompressed before separate samples are written.
        buffer.layout = buffer.channels;
        smoother.renderTo(buffer.samples(), 0, frames);
        return false;
    }
    fillConstant(buffer, float(smoother.current));
    return true;
}

void DecimalValueAtomNode::playAutomationEvents(const engine::Context* context, const engine::EventBufferBase& events)
{
    engine::AudioBuffer& buffer = *output.getBuffer();
    const uint32_t frames = std::min(context->chunkLength, buffer.capacity);
    buffer.layout = buffer.channels;
    float* samples = buffer.samples();
    // If the last run was block 7 and this is block 9, then 8 < 9 and block 8 was missed.
    const bool missedBlock = lastBlock + 1 < context->chunkCount;
    const engine::Context::FlagHistory& history = context->transportFlagHistory;
    uint32_t segmentStart = 0;
    bool eventInBlock = false;
    bool moving = false;
    for (uint32_t i = 0; i < events.count; ++i) {
        const auto& event = events.event<engine::InterpolatedAutomationEvent<float>>(i);
        const int32_t ramp = automationEventRamp(event);
        // Event times are in 1/256 of a frame, so 1000 becomes frame 3. Carried-over and negative
        // times count as the start of the block.
        const int64_t frame = event.time == engine::kCarriedOver ? 0 : std::max<int64_t>(event.time >> 8, 0);
        if (frame >= int64_t(frames) || ramp == INT32_MIN) {
            // Past the block, or an event that carries no value.
            continue;
        }
        // Samples before the event must be rendered with the old target. Events at 100 and 300 in
        // a 512-frame block give the segments 0-100, 100-300 and 300-512.
        if (uint32_t(frame) > segmentStart) {
            moving = smoother.renderTo(samples, segmentStart, uint32_t(frame)) || moving;
            segmentStart = uint32_t(frame);
        }
        const bool firstEvent = !eventInBlock;
        eventInBlock = true;
        const double value = event.value;
        if (segmentStart == 0 && missedBlock && firstEvent) {
            // The node did not run in the previous block: nothing to smooth
            // from. Only the block's first event: a ramp at the same frame
            // starts from that value rather than taking its own end at once.
            smoother.current = value;
            smoother.output = value;
            smoother.step = 0;
            smoother.remaining = 0;
        } else if (smoother.follow && ramp > 0) {
            smoother.setTarget(value, ramp);
        } else {
            // With smoothing off, or without a ramp length, the target is set without a ramp.
            smoother.setTarget(value, 0);
        }
        // The transport started at the aligned position: the value jumps.
        if (frames != 0 && ramp <= 0 && history.count > 0 && history.entries != nullptr) {
            // Steps back from the newest entry to the block's first frame, further by the
            // alignment delay. With 1024 entries, newest 100, 512 frames and no delay, this gives
            // -411, which wraps to 613. The correction is needed because the remainder of a
            // negative number is negative.
            const int64_t back = int64_t(frames) + std::max<int64_t>(timeAlignmentDelay, 0) - 1;
            int64_t index = (int64_t(history.newest) - back) % history.count;
            if (index < 0) {
                index += history.count;
            }
            if ((history.entries[index] & 2) != 0) {
                smoother.output = smoother.current;
            }
        }
    }
    // Renders the rest of the block, or all of it if no event fell inside.
    if (segmentStart < frames) {
        moving = smoother.renderTo(samples, segmentStart, frames) || moving;
    }
    // Nothing changed in the whole block, so the buffer is compressed again.
    if (!eventInBlock && !moving) {
        fillConstant(buffer, float(smoother.current));
    }
}

void DecimalValueAtomNode::writeShownValue(bool perVoice, uint32_t frames)
{
    // Skips the work while no readout update is wanted, unless the node is suspended.
    if (!readout.shouldUpdate && !suspended) {
        return;
    }
    const engine::AudioBuffer& buffer = *output.getBuffer();
    float shown = lastSample(buffer, std::min(frames, buffer.capacity));
    if (perVoice && !processors.empty()) {
        const std::vector<uint8_t>* mask = getVoiceMask();
        double sum = 0;
        uint32_t enabled = 0;
        for (std::size_t voice = 0; voice < processors.size(); ++voice) {
            // Without a mask each voice counts; with one, voices beyond its end are treated as
            // off.
            if (mask != nullptr && (voice >= mask->size() || (*mask)[voice] == 0)) {
                continue;
            }
            if (auto* processor = dynamic_cast<DecimalValueProcessor*>(processors[voice])) {
                sum += processor->getReadoutValue();
                ++enabled;
            }
        }
        // Shows the mean of the enabled voices: 0.2 and 0.6 give 0.4. With no enabled voice the
        // shared output's last sample stays.
        if (enabled > 0) {
            shown = float(sum / enabled);
        }
    }
    writeReadout(shown);
}

void DecimalValueAtomNode::finishBlock(const engine::Context* context, bool clampAndConvert)
{
    engine::AudioBuffer& buffer = *output.getBuffer();
    const uint32_t frames = std::min(context->chunkLength, buffer.capacity);
    if (clampAndConvert) {
        // Has to come before the conversion, since min and max are given in the parameter's own
        // domain.
        buffer.clamp(float(min), float(max), frames);
        if (domain != engineDomain) {
            convertValueDomain(uint32_t(domain), uint32_t(engineDomain), buffer, buffer, frames,
                               float(context->sampleRate));
        }
    }
    // The events belong to this block only and must not be played again in the next one. The jump
    // is used up as well.
    blockAutomationEvents = nullptr;
    valueFlags &= uint8_t(~jump);
}

void DecimalValueAtomNode::processPlain(const engine::Context* context)
{
    const bool constant = produceValue(context);
    // A connected settable input may change without waking the node, so it has to keep running.
    if (constant && !settableInputConnected) {
        sleep();
    }
    // Must come before finishBlock, which converts the buffer in place; afterwards the readout
    // would show a value in the engine's domain.
    writeShownValue(false, context->chunkLength);
    finishBlock(context, true);
    // Updated last, because playAutomationEvents compares it with the current block to find a gap.
    lastBlock = context->chunkCount;
}

void DecimalValueAtomNode::processMonoModulated(const engine::Context* context)
{
    // The result is ignored and the node stays awake, since modulation can move even if the base
    // value is steady.
    produceValue(context);
    engine::AudioBuffer& buffer = *output.getBuffer();
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        DeviceModulationMappingNode* mapping = mappings.get(i);
        // Per-voice mappings are skipped because this buffer is shared by the voices.
        if (mapping->active && !mapping->perVoice) {
            mapping->applyModulation(context, buffer);
        }
    }
    writeShownValue(false, context->chunkLength);
    finishBlock(context, true);
    lastBlock = context->chunkCount;
}

void DecimalValueAtomNode::processPerVoice(const engine::Context* context)
{
    produceValue(context);
    engine::AudioBuffer& buffer = *output.getBuffer();
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        DeviceModulationMappingNode* mapping = mappings.get(i);
        if (mapping->active && !mapping->perVoice) {
            mapping->applyModulation(context, buffer);
        }
    }
    // Runs before the voice processors, so the mean uses the readout values they held before this
    // block's run.
    writeShownValue(true, context->chunkLength);
    // Leaves the shared buffer unclamped and unconverted for the voice processors that run next.
    finishBlock(context, false);
    runVoiceProcessors(context);
    lastBlock = context->chunkCount;
}

void DecimalValueAtomNode::runVoiceProcessors(const engine::Context* context)
{
    const std::vector<uint8_t>* mask = getVoiceMask();
    for (std::size_t voice = 0; voice < processors.size(); ++voice) {
        // The same rule as in writeShownValue, so the voices that run are the ones that count in
        // the mean.
        if (mask != nullptr && (voice >= mask->size() || (*mask)[voice] == 0)) {
            continue;
        }
        processors[voice]->processFunc.call(context);
    }
}

} // namespace tmo::core
