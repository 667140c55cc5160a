#pragma once

// DirectMidiNoteDestinationNode: a MIDI output the project plays to directly
// (the document node's child kind 3). Per chunk it turns the notes of each
// listed source into MIDI messages for its hardware port, one callback
// later than their place in the block: a message at frame o of the chunk is
// stamped block start + (o + callback length + chunk offset) x 1e9 / rate
// nanoseconds. A source's MIDI channel (a selectable note source's, not -1)
// moves all its notes to that channel; other sources keep each note's own.
// Notes whose key or channel cannot be MIDI are skipped.
//
// The port is opened when the node is made (index 0 to 511; -1 disables the
// destination) and closed when it is deleted; the MIDI provider counts users
// per port, so destinations on one port share it.
//
// Made and deleted on the "Object Manager" thread; run by the document node on
// the audio thread.

#include <array>
#include <cstdint>
#include <memory>

#include "base/core/String.h"
#include "engine/event/NoteToMidiConverter.h"
#include "tmo/routing/NoteDestinationNode.h"

namespace engine {
class EventBufferBase;
struct Context;
} // namespace engine

namespace tmo::core {

class DirectMidiNoteDestinationNode : public NoteDestinationNode {
public:
    // Throws std::bad_alloc. Opens the model's port when it names one.
    explicit DirectMidiNoteDestinationNode(EngineObject* destination);
    ~DirectMidiNoteDestinationNode() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Audio thread; allocates nothing.
    void process(const engine::Context* context);

    // The time stamp of frame `offset` of the chunk, in nanoseconds.
    static int64_t stampOf(const engine::Context& context, int32_t offset) noexcept;

    int32_t portIndex = -1;
    int32_t channelFilter = -1;
    base::core::String deviceName;
    bool opened = false;

private:
    class Converter : public engine::NoteToMidiConverter {
    public:
        explicit Converter(DirectMidiNoteDestinationNode& owner) : owner(owner) {}
        void sendMidi(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) override;
        void sendNoteExpression(int32_t, uint8_t, int32_t, uint16_t, uint16_t, float) override {}
        void sendData(int32_t time, const void* data, int32_t size) override;
        bool usesNoteExpressions() override { return false; }
        bool isMpe() override { return false; }
        bool isChannelEnabled(int32_t channel) override
        {
            return owner.channelFilter == -1 || owner.channelFilter == channel;
        }
        const engine::EventBufferBase* getInputEvents(int32_t channel, bool* filterByChannel) override;

    private:
        DirectMidiNoteDestinationNode& owner;
    };

    std::unique_ptr<Converter> converter;
    std::array<std::unique_ptr<engine::EventBufferBase>, 16> channelBuffers;
    const engine::Context* current = nullptr;
};

} // namespace tmo::core
