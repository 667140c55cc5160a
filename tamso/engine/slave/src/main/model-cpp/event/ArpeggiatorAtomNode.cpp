/*
 * Drives the inherited arpeggiator from parameter ports. For each block processAtom copies the
 * port values into the inherited settings, runs the inherited process and then publishes the step
 * position on a second outport. The overrides for gate length, velocity and key add values for
 * single steps, picking their port by atomStep, which advanceStep moves along. A port without a
 * usable source falls back to a default or to the current setting.
 */
#include "tmo/event/ArpeggiatorAtomNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/ArpeggiatorAtomBase.h"

namespace tmo::common_atoms {

namespace {

// `value` within [low, high]; a NaN as `low`.
double bounded(double value, double low, double high) noexcept
{
    // NaN is the one value unequal to itself; std::clamp would hand it through.
    return value == value ? std::clamp(value, low, high) : low;
}

} // namespace

ArpeggiatorAtomNode::ArpeggiatorAtomNode(tmo::core::EngineObject* atom) : AbstractArpeggiatorComponentNode(atom)
{
    // Gives readers of the step output a value before the first block has run.
    stepOutput.getBuffer()->append(engine::IntEvent{0, 0});
    if (const auto* model = dynamic_cast<const ArpeggiatorAtomBase*>(atom)) {
        delay = model->getTransportTimeAlignmentDelay();
        fixFlag = model->getFixTamso26939();
    }
    // The engine takes its notes from inport 0 for as long as the node lives.
    setEnabled(true);
}

engine::Outport* ArpeggiatorAtomNode::getOutport(engine::uint port)
{
    return port == 1 ? &stepOutput : AbstractArpeggiatorComponentNode::getOutport(0);
}

void ArpeggiatorAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port >= 1 && port < INPORTS) {
        // Sorted by kind once, so that a block reads without casting.
        audioSources[port] = dynamic_cast<const engine::AudioOutport*>(outport);
        // A null or a source of the other kind is stored as null, so disconnecting a port brings
        // back its fallback value.
        eventSources[port] = dynamic_cast<const engine::EventOutport*>(outport);
        return;
    }
    AbstractArpeggiatorComponentNode::connectInport(0, outport);
}

void ArpeggiatorAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A setting message without arguments leaves the setting as it is.
    const bool hasValue = arguments != nullptr && arguments->count > 0;
    switch (messageId) {
    case RESTART_MESSAGE: requestRelease(); return;
    case FIX_FLAG_MESSAGE:
        if (hasValue) {
            fixFlag = arguments->getBool(0);
        }
        return;
    case ALIGNMENT_DELAY_MESSAGE:
        if (hasValue) {
            delay = arguments->getInt(0);
        }
        return;
    default: AbstractArpeggiatorComponentNode::processMessage(messageId, arguments);
    }
}

engine::ProcessableAndProcessFunc ArpeggiatorAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ArpeggiatorAtomNode::processAtom);
}

uint32_t ArpeggiatorAtomNode::getInputPortType(uint32_t index) const
{
    if (index == 0) {
        return 12;
    }
    // These groups have to match the readers below: ports of type 26 are read by boolAt, those of
    // type 25 by intAt and those of type 0 by audioAt.
    if (index == 1 || index == 2 || (index >= 57 && index <= 59) || index == 61 || index == 62 ||
        (index >= 64 && index < INPORTS)) {
        return 26;
    }
    if ((index >= 4 && index <= 6) || (index >= 41 && index <= 56) || index == 63) {
        return 25;
    }
    if (index == 3 || index == 7 || index == 8 || (index >= 9 && index <= 40) || index == 60) {
        return 0;
    }
    return DEFAULT_PORT_TYPE;
}

float ArpeggiatorAtomNode::audioAt(uint32_t port, float otherwise) const noexcept
{
    const engine::AudioOutport* source = audioSources[port];
    const engine::AudioBuffer* buffer = source != nullptr ? source->resolveAudio() : nullptr;
    // The first sample stands for the whole block; faster changes within a block go unnoticed.
    // Samples that are not four bytes wide cannot be read as float here.
    return buffer != nullptr && buffer->sampleSize == 4 && buffer->capacity > 0 ? buffer->samples()[0] : otherwise;
}

int32_t ArpeggiatorAtomNode::intAt(uint32_t port, int32_t otherwise) const noexcept
{
    const engine::EventOutport* source = eventSources[port];
    const engine::EventBufferBase* events = source != nullptr ? source->resolveEvents() : nullptr;
    if (events == nullptr || events->count == 0 || events->elementSize < 8) {
        return otherwise;
    }
    // The last event in the buffer wins and counts for the whole block, whatever its time.
    return events->event<engine::IntEvent>(events->count - 1u).value;
}

bool ArpeggiatorAtomNode::boolAt(uint32_t port, bool otherwise) const noexcept
{
    const engine::EventOutport* source = eventSources[port];
    const engine::EventBufferBase* events = source != nullptr ? source->resolveEvents() : nullptr;
    if (events == nullptr || events->count == 0 || events->elementSize < 8) {
        return otherwise;
    }
    return events->event<engine::BoolEvent>(events->count - 1u).value;
}

uint32_t ArpeggiatorAtomNode::currentStep() const noexcept
{
    // After a reset atomStep is -1, which counts as step 0 here. The limit of 15 keeps the port
    // offsets within their blocks of 16, such as 41 to 56.
    return uint32_t(std::clamp(atomStep, 0, 15));
}

void ArpeggiatorAtomNode::setPatternFlag(bool& flag, bool value)
{
    // processAtom calls this in each block, so the pattern is rebuilt on a real change and not
    // every time.
    if (flag != value) {
        flag = value;
        rebuildPattern();
    }
}

void ArpeggiatorAtomNode::processAtom(const engine::Context* context)
{
    stepOutput.getBuffer()->clear();
    const double r = audioAt(3, 4.0f);
    // Steps per beat become beats per step: the default 4 gives 0.25. The lower limit prevents a
    // division by zero, and NaN counts as 0.001.
    stepLength = 1.0 / (r == r ? std::max(std::min(r, 100.0), 0.001) : 0.001);
    // The current mode is the fallback, so an unconnected port changes nothing.
    const int32_t m = intAt(4, int32_t(mode));
    if (m != int32_t(mode)) {
        setPendingMode(m);
    }
    const int32_t c = intAt(5, octaves + 1);
    if (c != octaves + 1) {
        // The port counts octaves from 1, the field from 0: a port value of 3 sets 2.
        setOctaves(c - 1);
    }
    shuffle = boolAt(2, false);
    retrigger = boolAt(1, false);
    usePressureToVelocity = boolAt(57, false);
    freeRunning = boolAt(58, false);
    overlappingNotes = boolAt(59, false);
    terminateNotesImmediately = boolAt(61, false);
    transposeEnabled = boolAt(62, true);
    stepCount = std::clamp(intAt(6, stepCount), 1, 16);
    skipMask = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // Port 64 + i marks step i as skipped: true on port 67 sets bit 3.
        if (boolAt(64 + i, false)) {
            skipMask |= 1u << i;
        }
    }
    // Without a value, or with one other than 0 to 2, the pattern flags stay as they are.
    switch (intAt(63, -1)) {
    case 0:
        setPatternFlag(sortPatternByKey, true);
        setPatternFlag(removeRepeatedKeys, true);
        setPatternFlag(octavePerCycle, false);
        break;
    case 1:
        setPatternFlag(sortPatternByKey, false);
        setPatternFlag(removeRepeatedKeys, false);
        setPatternFlag(octavePerCycle, false);
        break;
    case 2:
        setPatternFlag(sortPatternByKey, false);
        setPatternFlag(removeRepeatedKeys, false);
        setPatternFlag(octavePerCycle, true);
        break;
    default: break;
    }
    process(context);
    // Appended after process, to the buffer cleared above, so the block carries one event with the
    // step it ended on.
    stepOutput.getBuffer()->append(engine::IntEvent{0, atomStep});
}

void ArpeggiatorAtomNode::requestRelease()
{
    AbstractArpeggiatorComponentNode::requestRelease();
    // From -1 the next advanceStep lands on step 0, unless that step is skipped.
    atomStep = -1;
}

void ArpeggiatorAtomNode::resetStepPosition()
{
    AbstractArpeggiatorComponentNode::resetStepPosition();
    atomStep = -1;
}

void ArpeggiatorAtomNode::getRate(engine::BeatTime& rate)
{
    rate = engine::BeatTime(stepLength * double(ONE_BEAT));
}

double ArpeggiatorAtomNode::getGateLength()
{
    const double step = audioAt(25 + currentStep(), 1.0f);
    // The step's own factor scales the common gate length: 0.5 with a factor of 2 gives 1.0. A NaN
    // factor counts as 0.
    return bounded(audioAt(8, 0.5f), 0.0, 100.0) * (step == step ? step : 0.0);
}

double ArpeggiatorAtomNode::transformVelocity(double velocity)
{
    // Both factors lie within 0 and 1, so they can only lower a positive velocity: 0.8 with 0.5
    // and 0.5 becomes 0.2.
    return bounded(audioAt(9 + currentStep(), 1.0f), 0.0, 1.0) * velocity * bounded(audioAt(7, 1.0f), 0.0, 1.0);
}

int32_t ArpeggiatorAtomNode::transformKey(int32_t key)
{
    if (!transposeEnabled) {
        return key;
    }
    return key + std::clamp(intAt(41 + currentStep(), 0), -127, 127);
}

void ArpeggiatorAtomNode::advanceStep()
{
    if (stepCount <= 0) {
        return;
    }
    // With four steps and step 2 skipped, step 1 moves on to 3. If all steps are skipped, the
    // count of tries ends the search; from step 1 it goes through 2, 3 and 0 back to 1.
    for (int32_t tried = 0; tried < stepCount;) {
        // The modulo also brings the position back into range after stepCount has shrunk: from 9
        // with four steps it goes to 2.
        atomStep = (atomStep + 1) % stepCount;
        ++tried;
        if ((skipMask >> uint32_t(atomStep) & 1u) == 0) {
            break;
        }
    }
}

double ArpeggiatorAtomNode::getHumanize()
{
    return bounded(audioAt(60, 0.0f), 0.0, 1.0);
}

} // namespace tmo::common_atoms
