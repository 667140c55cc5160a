/*
 * Turns a continuous parameter's automation value into packed MIDI messages for pitch bend,
 * channel pressure or a controller. Incoming messages change the channel, the value type or the
 * controller number and wake the node. On a block, process() scales the automation value to a MIDI
 * integer and, if that differs from the last one, appends an event to the container's parameter
 * events. Once the integer has settled, the node goes back to sleep, so whatever can change its
 * output has to wake it.
 */
#include "tmo/control/MidiParameterAtomNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "tmo/control/AutomationLaneSequencerChainBase.h"
#include "tmo/control/DiscreteValueAtomNode.h"
#include "tmo/control/MidiParameterAtom.h"
#include "tmo/control/ParameterOwnerTrack.h"
#include "tmo/core/MidiParameterType.h"

namespace tmo::core {

namespace {

constexpr int32_t PEDAL_CONTROLLERS_FIRST = 64;
constexpr int32_t PEDAL_CONTROLLERS_LAST = 67;

} // namespace

MidiParameterAtomNode::MidiParameterAtomNode(EngineObject* atom) : ContinuousValueAtomNode(atom)
{
    if (auto* midi = dynamic_cast<MidiParameterAtom*>(atom)) {
        midiChannel = midi->getMidiChannel() & 0xFF;
        beingRecorded = midi->getIsBeingRecorded();
        // An atom without a value type is treated as pitch bend.
        valueType = midi->getMidiValueType() != nullptr ? midi->getMidiValueType()->getNumber() : pitchBend;
        typeParameter = midi->getTypeParameter();
    }
    updateLaneZeroNeutral();
}

void MidiParameterAtomNode::updateLaneZeroNeutral() noexcept
{
    // Depends on both valueType and typeParameter, so it must be recomputed after either changes.
    // Controller 64 gives true, controller 68 and channel pressure give false.
    laneZeroNeutral = valueType == pitchBend || (valueType == channelController &&
                                                  typeParameter >= PEDAL_CONTROLLERS_FIRST &&
                                                  typeParameter <= PEDAL_CONTROLLERS_LAST);
}

void MidiParameterAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // Guards the argument reads below: a message without arguments changes nothing here, yet still
    // reaches the base class at the end.
    const bool has = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case ALIGNMENT_DELAY_MESSAGE:
        if (has) {
            applyTimeAlignmentDelay(arguments->getInt(0));
        }
        break;
    case CHANNEL_MESSAGE:
        if (has) {
            midiChannel = arguments->getInt(0) & 0xFF;
            wake();
        }
        break;
    case TYPE_MESSAGE:
    case TYPE_PARAMETER_MESSAGE:
        // The two messages differ only in the field they write.
        if (has) {
            (messageId == TYPE_MESSAGE ? valueType : typeParameter) = arguments->getInt(0);
            updateLaneZeroNeutral();
            wake();
        }
        break;
    case IS_BEING_RECORDED_MESSAGE:
        if (has) {
            beingRecorded = arguments->getBool(0);
            wake();
        }
        break;
    default:
        break;
    }
    ValueAtomNode::processMessage(messageId, arguments);
}

void MidiParameterAtomNode::activate()
{
    // A value that has not been reported yet needs a block to run, so a sleeping node is woken
    // before the base class activates it.
    if (automationValue != reportedAutomationValue) {
        wake();
    }
    ValueAtomNode::activate();
}

engine::ProcessableAndProcessFunc MidiParameterAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &MidiParameterAtomNode::process);
}

void MidiParameterAtomNode::attachAutomationChain(AutomationLaneSequencerChainBase* chain)
{
    ValueAtomNode::attachAutomationChain(chain);
    wake();
}

void MidiParameterAtomNode::resetReportedAutomationValue()
{
    forgetReportedAutomationValue();
}

double MidiParameterAtomNode::getNormalizedValue()
{
    const float shown = shownValue();
    // Pitch bend is centred on zero and is mapped from -1..1 to 0..1: -0.5 becomes 0.25 and 0
    // becomes 0.5. The other types are only clamped.
    const double value = valueType == pitchBend ? 0.5 * shown + 0.5 : double(shown);
    return std::clamp(value, 0.0, 1.0);
}

int32_t MidiParameterAtomNode::midiValueOf(float value) const noexcept
{
    switch (valueType) {
    case pitchBend:
        // The bend range is lopsided: -1.0 gives -8192, while 1.0 gives 8192 and is clamped to
        // 8191 so that it still fits in 14 bits.
        return std::clamp(saturatingInt32(double(value) * 8192.0), -8192, 8191);
    case channelPressure:
    case channelController:
        return std::clamp(saturatingInt32(double(value) * 127.0), 0, 127);
    default:
        return 0;
    }
}

bool MidiParameterAtomNode::packedMessage(int32_t m, int32_t& packed) const noexcept
{
    const int32_t channel = midiChannel & 0x0F;
    switch (valueType) {
    case pitchBend: {
        // Shifts the signed bend to 0..16383 and splits it into two seven-bit halves, the low one
        // first. For m = 0 the word is 8192, so the low half is 0 and the high half 64; on channel
        // 2 the packed value is 0x4000E2.
        const int32_t word = m + 8192;
        packed = (0xE0 + channel) | ((word & 0x7F) << 8) | (((word >> 7) & 0x7F) << 16);
        return true;
    }
    case channelPressure:
        packed = (0xD0 + channel) | (m << 8);
        return true;
    case channelController:
        // A controller number has seven bits; any other number is no message.
        if (typeParameter < 0 || typeParameter > 127) {
            return false;
        }
        // Status sits in the lowest byte, then the controller number, then the value: controller
        // 64 at 127 on channel 0 packs to 0x7F40B0.
        packed = (0xB0 + channel) | (typeParameter << 8) | (m << 16);
        return true;
    default:
        return false;
    }
}

bool MidiParameterAtomNode::autoMonitoredRecording(const engine::Context* context) const noexcept
{
    // While overdubbing, a parameter that is not itself being recorded keeps playing its
    // automation.
    if (!context->recording || (context->overdubWhenRecording && !beingRecorded)) {
        return false;
    }
    const ParameterOwnerTrackNode* track = getOwnerTrackNode();
    return track != nullptr && track->isAutoMonitoring();
}

void MidiParameterAtomNode::process(const engine::Context* context)
{
    processingContext = context;
    const engine::EventBufferBase* events = controllerBuffer;
    // Controller events take precedence. The block's automation events stand in only with a chain
    // attached and while automation is not being written.
    if (events == nullptr && automationChain != nullptr && (valueFlags & automationBeingWritten) == 0) {
        events = blockAutomationEvents;
    }
    // During auto-monitored recording no message is sent, no value is published and the node does
    // not go to sleep; just the cleanup at the end runs.
    if (!autoMonitoredRecording(context)) {
        const int32_t m = midiValueOf(automationValue);
        if (events != nullptr && events->count > 0) {
            publishedValue = events->event<engine::InterpolatedAutomationEvent<float>>(events->count - 1u).value;
        }
        if (m != lastMidiValue && automationChain != nullptr) {
            int32_t packed = 0;
            engine::EventBufferBase* out = container != nullptr ? container->getParameterEvents() : nullptr;
            if (out != nullptr && packedMessage(m, packed)) {
                engine::NoteEvent event{};
                event.type = engine::NoteEvent::midiMessage;
                event.channel = midiChannel & 0x0F;
                event.noteId = packed;
                out->append(event);
            }
            // Stored even when no message could be packed or delivered, so the same value is not
            // tried again on the next block.
            lastMidiValue = m;
        } else if (!suspended) {
            sleep();
        }
    }
    // The event buffer and the jump flag belong to this block alone and must not carry over into
    // the next.
    blockAutomationEvents = nullptr;
    valueFlags &= uint8_t(~jump);
}

} // namespace tmo::core
