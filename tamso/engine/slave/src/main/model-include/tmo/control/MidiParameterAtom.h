#pragma once

// MidiParameterAtom: one kind of MIDI message (pitch bend, channel pressure,
// a channel controller) on one MIDI channel. Each arrival is stored when it
// differs and then handed to the node: 24 "midi_channel", 25
// "midi_value_type" (its ordinal), 26 "type_parameter", 32
// "is_being_recorded"; "interpolated" is stored only. Its processors are not
// built from a port layout.
//
// Object-manager thread throughout.

#include <cstdint>

#include "tmo/core/MidiParameterAtomBase.h"

namespace tmo::core {

class MidiParameterAtom : public MidiParameterAtomBase {
public:
    static constexpr uint32_t CHANNEL_MESSAGE = 24;
    static constexpr uint32_t TYPE_MESSAGE = 25;
    static constexpr uint32_t TYPE_PARAMETER_MESSAGE = 26;
    static constexpr uint32_t IS_BEING_RECORDED_MESSAGE = 32;

    MidiParameterAtom() { setClassTraits(TRAIT_PER_VOICE); }

    // A MidiParameterAtomNode with the atom's channel, type and controller.
    EngineObjectNode* instantiateNode() override;
    // The creator of MidiParameterAtomProcessor (no ports, no work).
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;
    void setMidiValueType(MidiParameterType* value) override;
    void setMidiChannel(int32_t value) override;
    void setTypeParameter(int32_t value) override;
    void setIsBeingRecorded(bool value) override;
    bool usesProcessors() override;
};

} // namespace tmo::core
