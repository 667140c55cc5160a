// Hardware controllers of the engine configuration: controls stamped with
// their controller, buttons that play notes or report presses, the events
// handed to the user interface on the "Object Manager" tick, and the
// registration of direct mappings with their MIDI inputs.

#include <algorithm>
#include <cmath>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"
#include "midiserver/MidiSystem.h"
#include "tmo/engine_configuration/AbsoluteHardwareControl.h"
#include "tmo/hardware/DirectMidiInputMapping.h"
#include "tmo/hardware/DirectMidiInputMappings.h"
#include "tmo/hardware/HardwareButton.h"
#include "tmo/engine_configuration/HardwareButtonNotePlaybackSettings.h"
#include "tmo/hardware/HardwareController.h"
#include "tmo/engine_configuration/RelativeHardwareControl.h"

namespace tmo::engine_configuration {

namespace {

// Kinds carried in an event's kind field: pressedOrReleased writes pressed or released, and
// processQueuedEvent branches on all six, so the numbers must agree between whoever queues an
// event and that switch.
enum : uint32_t { beginTouch = 0, endTouch = 1, pressed = 2, released = 3, absoluteValue = 4, relativeAmount = 5 };

} // namespace

// ------------------------------------------------------------- controllers

void HardwareController::stampControls()
{
    // The id ends up in the controller field of the events a button queues, so a control has to be
    // stamped before its first press. Both lists may hold null entries, which are skipped.
    const auto id = int32_t(getObjectId());
    for (uint64_t i = 0; i < getHardwareControlsCount(); ++i) {
        if (HardwareControl* control = getHardwareControlsAt(i)) {
            control->setControllerId(id);
        }
    }
    for (uint64_t i = 0; i < getManuallyMappedHardwareControlsCount(); ++i) {
        if (HardwareControl* control = getManuallyMappedHardwareControlsAt(i)) {
            control->setControllerId(id);
        }
    }
}

// Stamping follows the base class's work so that it covers the controls read by then; manually
// mapped ones inserted later are stamped on insertion.
void HardwareController::afterRead(const modrix::core::ReadOptions& options)
{
    HardwareControllerBase::afterRead(options);
    stampControls();
}

void HardwareController::insertIntoManuallyMappedHardwareControls(HardwareControl* item, uint64_t index)
{
    if (item) {
        item->setControllerId(int32_t(getObjectId()));
    }
    HardwareControllerBase::insertIntoManuallyMappedHardwareControls(item, index);
}

// Index-addressed ids are positions in the hardware control list, other ids are searched among the
// manually mapped controls, where the first match wins. With three hardware controls, index 2
// finds the last one and index 3 gives null.
HardwareControl* HardwareController::findControl(int64_t controlId) const
{
    if (HardwareControl::isIndexAddressed(controlId)) {
        return uint64_t(controlId) < getHardwareControlsCount() ? getHardwareControlsAt(uint64_t(controlId)) : nullptr;
    }
    for (uint64_t i = 0; i < getManuallyMappedHardwareControlsCount(); ++i) {
        HardwareControl* control = getManuallyMappedHardwareControlsAt(i);
        if (control && control->getControlId() == controlId) {
            return control;
        }
    }
    return nullptr;
}

void HardwareController::processQueuedEvent(const core::HardwareControllerEvent& event,
                                             RelativeAmountGatherer& relativeAmounts)
{
    // Events name their control by id, so one whose control has gone by the time of delivery is
    // dropped here. The event's controller field is not compared: the caller picks the controller.
    HardwareControl* control = findControl(event.control);
    if (!control) {
        return;
    }
    switch (event.kind) {
    case beginTouch:
        control->beginTouchFromEngine(event.time);
        break;
    case endTouch:
        control->endTouchFromEngine(event.time);
        break;
    case pressed:
    case released:
        // Events that do not suit the control's kind do nothing.
        if (auto* button = dynamic_cast<HardwareButton*>(control)) {
            event.kind == pressed ? button->pressedFromEngine(event.value, event.time)
                                  : button->releasedFromEngine(event.value, event.time);
        }
        break;
    case absoluteValue:
        if (auto* absolute = dynamic_cast<AbsoluteHardwareControl*>(control)) {
            absolute->adjustedFromEngine(event.value, event.argument);
        }
        break;
    case relativeAmount:
        if (auto* relative = dynamic_cast<RelativeHardwareControl*>(control)) {
            // Relative amounts are only collected here; applying them is left to the owner of the
            // gatherer.
            relativeAmounts.addRelativeAmount(relative, event.value, event.argument);
        }
        break;
    default:
        base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String("Unknown hardware controller event type"),
                                             __FILE__, __LINE__);
    }
}

// ------------------------------------------------------------------ buttons

int32_t HardwareButton::noteOnVelocity(double pressure, int32_t defaultVelocity) noexcept
{
    // A pressure of exactly -1 or a non-finite one selects the default; the test comes first
    // because converting NaN to an integer is undefined.
    if (pressure == -1.0 || !std::isfinite(pressure)) {
        return defaultVelocity;
    }
    const double scaled = std::round(std::clamp(pressure, 0.0, 1.0) * 127.0);
    // At least 1, since MIDI reads a note-on with velocity 0 as a note-off. Pressure 0.5 gives
    // 63.5, rounded to 64; pressure 0 gives 1.
    return std::max(1, int32_t(scaled));
}

void HardwareButton::pressedOrReleased(core::HardwareControllerEventHost* configuration, bool isPress, int32_t inputSourceId,
                                       double pressure, int64_t time)
{
    // Playback settings take the button over completely: it then plays notes without needing a
    // configuration and queues no event, even if the note input is out of range.
    if (HardwareButtonNotePlaybackSettings* notes = getNotePlaybackSettings()) {
        const int32_t noteInput = notes->getNoteInputId();
        if (noteInput < 0 || noteInput > 511) {
            return;
        }
        const uint32_t channel = uint32_t(notes->getChannel()) & 0x0F;
        const uint32_t key = uint32_t(notes->getNote()) & 0x7F;
        // Status, key and velocity are packed from the lowest byte up. Channel 2, note 60 and
        // pressure 0.5 give 0x403C92 for the press; the release ignores the pressure, uses
        // velocity 100 and gives 0x643C82.
        const uint32_t message = isPress ? (0x90 | channel | key << 8 | uint32_t(noteOnVelocity(pressure, getDefaultNoteOnVelocity())) << 16)
                                         : (0x80 | channel | key << 8 | 100u << 16);
        MidiSystem::noteInputRings[noteInput].push(time, message, "Note input ring", uint32_t(noteInput));
        return;
    }
    if (!configuration) {
        return;
    }
    core::HardwareControllerEvent event;
    event.kind = isPress ? pressed : released;
    event.controller = getControllerId();
    event.control = getControlId();
    event.argument = inputSourceId;
    event.time = time;
    event.value = pressure;
    configuration->queueHardwareControllerEvent(event);
}

void HardwareButton::buttonPressed(core::HardwareControllerEventHost* configuration, int32_t inputSourceId, double pressure,
                                   int64_t time)
{
    pressedOrReleased(configuration, true, inputSourceId, pressure, time);
}

void HardwareButton::buttonReleased(core::HardwareControllerEventHost* configuration, int32_t inputSourceId, double pressure,
                                    int64_t time)
{
    pressedOrReleased(configuration, false, inputSourceId, pressure, time);
}

// -------------------------------------------------- direct mapping registration

MidiSystem::MidiInputDispatch* DirectMidiInputMappings::openInput(int32_t midiInputId) noexcept
{
    // The negative test precedes the cast, which would turn -1 into a huge index. A closed input
    // also yields null, so no mapping is registered on it.
    if (midiInputId < 0 || uint32_t(midiInputId) >= maxMidiDevices) {
        return nullptr;
    }
    MidiSystem::MidiInput* input = midiInput(uint32_t(midiInputId));
    return input && input->isOpen() ? &input->dispatch : nullptr;
}

DirectMidiInputMappings::~DirectMidiInputMappings()
{
    leaveConfiguration();
}

void DirectMidiInputMappings::registerMapping(DirectMidiInputMapping* mapping)
{
    // A set registeredOn marks a mapping as registered, so a repeated call adds no second
    // listener.
    if (!mConfiguration || !mapping || mapping->registeredOn) {
        return;
    }
    MidiSystem::MidiInputDispatch* input = openInput(getMidiInputId());
    HardwareControl* control = mapping->getHardwareControl();
    if (!input || !control) {
        return;
    }
    // The input gets a plain pointer, so this reference keeps the mapping alive while it listens.
    // Both fields are set before addListener because messages may arrive from then on.
    mRegistered.emplace_back(mapping);
    mapping->registeredFor = mConfiguration;
    mapping->registeredOn = input;
    input->addListener(mapping, !HardwareControl::isIndexAddressed(control->getControlId()));
}

void DirectMidiInputMappings::unregisterMapping(DirectMidiInputMapping* mapping)
{
    // A mapping not registered here, or null, is not found and nothing happens.
    auto it = std::find_if(mRegistered.begin(), mRegistered.end(),
                           [&](const base::core::SmartPtr<DirectMidiInputMapping>& m) { return m.get() == mapping; });
    if (it == mRegistered.end()) {
        return;
    }
    // Once removed under the input's lock, no dispatch reaches the mapping.
    mapping->registeredOn->removeListener(mapping);
    mapping->registeredOn = nullptr;
    mapping->registeredFor = nullptr;
    // Erased last, as this may drop the final reference to the mapping.
    mRegistered.erase(it);
}

void DirectMidiInputMappings::insertIntoMappings(DirectMidiInputMapping* item, uint64_t index)
{
    DirectMidiInputMappingsBase::insertIntoMappings(item, index);
    // Without a configuration this does nothing; joinConfiguration registers the mapping later.
    registerMapping(item);
}

void DirectMidiInputMappings::removeFromMappings(DirectMidiInputMapping* item, uint64_t index, bool releasing)
{
    // Keeps the item alive through both calls, each of which may give up a reference to it.
    base::core::SmartPtr<DirectMidiInputMapping> held(item);
    unregisterMapping(item);
    DirectMidiInputMappingsBase::removeFromMappings(item, index, releasing);
}

void DirectMidiInputMappings::clearMappings()
{
    // Must run before the base class empties the list the loop walks; unregistering changes only
    // mRegistered, so the indexes stay valid.
    for (uint64_t i = 0; i < getMappingsCount(); ++i) {
        unregisterMapping(getMappingsAt(i));
    }
    DirectMidiInputMappingsBase::clearMappings();
}

void DirectMidiInputMappings::joinConfiguration(core::HardwareControllerEventHost* configuration)
{
    // Set first, because registerMapping returns at once without a configuration. Mappings already
    // registered are skipped.
    mConfiguration = configuration;
    for (uint64_t i = 0; i < getMappingsCount(); ++i) {
        registerMapping(getMappingsAt(i));
    }
}

void DirectMidiInputMappings::leaveConfiguration()
{
    // Each call erases the entry it is given, so the loop ends. Walking mRegistered instead of the
    // mappings list reaches exactly those with a listener to remove.
    while (!mRegistered.empty()) {
        unregisterMapping(mRegistered.back().get());
    }
    mConfiguration = nullptr;
}

} // namespace tmo::engine_configuration
