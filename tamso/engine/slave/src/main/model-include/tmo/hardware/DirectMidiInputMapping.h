#pragma once

// DirectMidiInputMapping: one mapping from the messages of a MIDI input to a
// hardware control. Registered with its input (see DirectMidiInputMappings),
// it receives every message on the input's thread and says whether it
// consumed it. It only reads its own values, which do not change after
// creation apart from the note-input flag, and queues events into the
// engine configuration it was registered for.

#include <cstdint>

#include "midiserver/MidiInputDispatch.h"
#include "tmo/core/HardwareControllerEventRecord.h"
#include "tmo/engine_configuration/DirectMidiInputMappingBase.h"
#include "tmo/hardware/HardwareControllerEvent.h"

namespace tmo::engine_configuration {

class DirectMidiInputMapping : public DirectMidiInputMappingBase, public MidiSystem::MidiInputListener {
public:
    DirectMidiInputMapping() { setClassTraits(0); }

    // MIDI input thread. Whether the message is consumed.
    bool processMidiEvent(const uint32_t event[2], bool usedAsNoteInput, int64_t time);

    bool shouldApplyEvenIfUsedAsNoteInput() const override { return getShouldApplyEvenIfUsedAsNoteInput(); }
    bool handleMidiEvent(const uint32_t event[2], bool claimed, int64_t time) override
    {
        return processMidiEvent(event, claimed, time);
    }

    // Set while the mapping is registered ("Object Manager" thread, before
    // the registration and after the unregistration).
    core::HardwareControllerEventHost* registeredFor = nullptr;
    MidiSystem::MidiInputDispatch* registeredOn = nullptr;

protected:
    // MIDI input thread. Whether the message matched (and was handled).
    virtual bool matchAndHandle(const uint32_t event[2], bool usedAsNoteInput, int64_t time) = 0;

    // An event of this mapping's control: its controller and control id, the
    // mapping's input source id and the message's time.
    core::HardwareControllerEvent makeEvent(uint32_t kind, int64_t time, double value = 0.0, bool immediate = false) const;
    // Queues into the configuration the mapping is registered for; nothing
    // without one.
    void queue(const core::HardwareControllerEvent& event) const;
};

} // namespace tmo::engine_configuration
