#pragma once

// NoteToMpeMidiComponentNode: the note stream of a modular device as MIDI
// in the MPE layout, carried on as note events of the MIDI kind. While its
// switch (inport 1) is on at a block's start, every sounding note gets a
// member channel of its own and its expressions go as that channel's
// messages, after the MPE configuration with the pitch-bend range of
// inport 2; while it is off the notes pass unchanged.
//
// Made on the "Object Manager" thread; connected and run on the audio
// thread, where it allocates nothing.

#include <cstdint>

#include "engine/event/NoteToMidiConverter.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::common_atoms {

class NoteToMpeMidiComponentNode final : public tmo::core::ComponentNode {
public:
    explicit NoteToMpeMidiComponentNode(tmo::core::EngineObject* component);

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    // Inports 0 notes, 1 the MPE switch, 2 the pitch-bend range; other
    // indexes are ignored. Losing the notes empties the outport, so that a
    // reader does not take the last block's notes again.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    uint32_t getInputPortCount() const override { return 3; }
    uint32_t getOutputPortCount() const override { return 1; }
    // 12, 26, 25; a port the peer adds beyond them has no type.
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override { return 12; }

    class Converter final : public engine::NoteToMidiConverter {
    public:
        explicit Converter(NoteToMpeMidiComponentNode& owner) : owner(owner) {}
        void sendMidi(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) override;
        void sendNoteExpression(int32_t, uint8_t, int32_t, uint16_t, uint16_t, float) override;
        void sendData(int32_t, const void*, int32_t) override {}
        bool usesNoteExpressions() override { return false; }
        bool isMpe() override { return mpe; }
        bool isChannelEnabled(int32_t) override { return true; }
        const engine::EventBufferBase* getInputEvents(int32_t channel, bool* filterByChannel) override;

        bool mpe = false;

    private:
        NoteToMpeMidiComponentNode& owner;
    };

    engine::EventOutport output{12, 32};
    Converter converter{*this};

private:
    const engine::EventBufferBase* inputEvents(uint32_t index) const noexcept;

    const engine::EventOutport* inputs[3] = {};
};

} // namespace tmo::common_atoms
