/*
 * Holds an on/off parameter and turns user, controller, inport and automation changes into output
 * events. Controller input is not applied at once: it is queued in a buffer obtained from the
 * document node and takes effect when that buffer is flushed. Inport changes and automation events
 * write the output directly. The last written value is compared with the automation value to
 * decide whether anything needs to be sent, and a force flag overrides that comparison.
 */
#include "tmo/control/BooleanValueAtomNode.h"

#include "engine/core/Arguments.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/core/TamsoCoreModule.h"

namespace tmo::core {

namespace {

// Compares the class definition for identity, so an atom of a derived class does not count. A null
// atom or a module that is not yet set up gives false.
bool isDeviceEnabledAtom(EngineObject* atom)
{
    if (atom == nullptr || TamsoCoreModule::instance == nullptr) {
        return false;
    }
    const modrix::core::ClassDefinition* exact = TamsoCoreModule::instance->deviceEnabledValueAtomClass.get();
    return atom->getClassDefinition() == exact;
}

} // namespace

BooleanValueAtomNode::BooleanValueAtomNode(EngineObject* atom, bool value)
    : DiscreteValueAtomNode(atom), deviceEnableSwitch(isDeviceEnabledAtom(atom))
{
    // The first event is put in the output at time 0 here, before any block runs, and forceOutput
    // makes the value count as unsent even if it equals lastOutput.
    automationValue = value;
    forceOutput = true;
    outputEvents().append(engine::BoolEvent{0, value});
    setUserValue(value, fromBuild, 0);
}

void BooleanValueAtomNode::activate()
{
    // The node has to run if its output or its reported value is out of date, or if a connected
    // inport may deliver a new value.
    if (automationValue != lastOutput || forceOutput || valueInport.isConnected() ||
        automationValue != reportedAutomationValue) {
        wake();
    }
    ValueAtomNode::activate();
}

bool BooleanValueAtomNode::modulate(bool base, float modulation) const noexcept
{
    // Starts from the base, which also serves as the previous state handed to the threshold switch
    // for this single sample.
    bool value = base;
    thresholdSwitchValues(&modulation, 1, base, getThreshold(), &value);
    return value;
}

engine::EventBufferBase* BooleanValueAtomNode::getControllerBuffer(EngineObjectNode* mappings)
{
    ValueAtomUserInputRoot* document = findDocumentNode(mappings);
    return document != nullptr ? document->queueUserInputBoolEvent(this) : nullptr;
}

void BooleanValueAtomNode::queueControllerValue(int32_t sourceId, bool value, EngineObjectNode* mappings,
                                                int32_t time)
{
    // The buffer is fetched once and then reused for later input. Without a document node the
    // input is dropped, and the source and mappings stay as they were.
    if (controllerBuffer == nullptr) {
        controllerBuffer = getControllerBuffer(mappings);
        if (controllerBuffer == nullptr) {
            return;
        }
    }
    appendControllerEvent(*controllerBuffer, value, time);
    // Later input overwrites these, so the last controller to write is the one remembered.
    inputSourceId = sourceId;
    mappingsNode = mappings;
}

void BooleanValueAtomNode::setValueFromController(int32_t sourceId, double normalized, EngineObjectNode* mappings,
                                                  int32_t time)
{
    queueControllerValue(sourceId, normalized >= 0.5, mappings, time);
}

void BooleanValueAtomNode::stepValueFromController(int32_t sourceId, int32_t steps, double, double,
                                                   EngineObjectNode* mappings, int32_t time)
{
    // Widened to 64 bits so that a large step count cannot overflow the sum. From on, -1 gives 0
    // and switches off; from off, +1 gives 1 and switches on; 0 steps keep the state.
    queueControllerValue(sourceId, int64_t(userValue ? 1 : 0) + steps > 0, mappings, time);
}

void BooleanValueAtomNode::performAction(int32_t sourceId, int32_t actionId, double, int32_t, int32_t time,
                                         EngineObjectNode* mappings)
{
    bool value = false;
    switch (actionId) {
    case TOGGLE_ACTION:
        // From the user value as last flushed: two toggles in one chunk leave one change.
        value = !userValue;
        break;
    case ON_ACTION:
        value = true;
        break;
    case OFF_ACTION:
        value = false;
        break;
    default:
        // An unknown action queues nothing.
        return;
    }
    queueControllerValue(sourceId, value, mappings, time);
}

void BooleanValueAtomNode::readValueInport()
{
    int32_t read = 0;
    if (!lastInportValue(read)) {
        return;
    }
    const bool value = read != 0;
    // An unchanged inport value causes neither a report nor an output event.
    if (value == userValue) {
        return;
    }
    setUserValue(value, fromPresetOrInport, 0);
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addInt(0);
    arguments->addBool(value);
    arguments->addPointer(nullptr);
    report(DOCUMENT_VALUE_REPORT, arguments);
    writeOutput(0, automationValue);
}

void BooleanValueAtomNode::playEventsPlain(const engine::EventBufferBase& events)
{
    for (uint32_t i = 0; i < events.count; ++i) {
        const auto& event = events.event<AutomationEvent>(i);
        const bool value = event.value;
        // Repeated values are skipped, so the output carries changes only.
        if (value != lastOutput) {
            automationValue = value;
            // At the sample the event falls in (its fraction of a sample dropped).
            const int32_t time = event.time == engine::kCarriedOver ? event.time : engine::frameToTime(event.time >> 8);
            // A carried-over time is passed on untouched, since shifting it would destroy the
            // marker. Otherwise a time of 700 becomes frame 2.
            writeOutput(time, value);
        }
    }
}

void BooleanValueAtomNode::writeSteadyValue()
{
    if (automationValue != lastOutput || forceOutput) {
        writeOutput(0, automationValue);
    }
}

} // namespace tmo::core
