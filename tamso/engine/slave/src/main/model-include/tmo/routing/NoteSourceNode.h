#pragma once

// NoteSourceNode: the node of a note source of routing (keyboards, the omni
// source, control-script inputs, a track's or device's note tap). It exposes
// one outport of note events (`noteOutport`, none when it carries nothing),
// which its owner fills per chunk before any destination of the chunk reads
// it; destinations read it in place and never run the source.
//
// BufferedNoteSourceNode: a note source that owns the outport it exposes
// (keyboards, the omni source, control-script inputs); LedNoteSourceNode
// (below) adds an activity LED.
//
// Made on the "Object Manager" thread; filled and read on the audio thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class EventBufferBase;
struct Context;
} // namespace engine

namespace tmo::core {

class NoteSourceNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Outport 0 is the exposed notes (none for a source that carries none).
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? noteOutport : nullptr; }

    // Whether the block is complete before any track runs (the note inputs).
    virtual bool isExternalInput() const { return false; }
    // Samples a recorder of this source compensates, given its own delay.
    virtual int32_t getRecordingCompensationDelay(uint32_t callerDelay) const { return 0; }

    // Audio thread. The buffer the exposed outport resolves to, or none.
    const engine::EventBufferBase* resolveNotes() const noexcept
    {
        return noteOutport != nullptr ? static_cast<const engine::EventBufferBase*>(noteOutport->resolveBuffer())
                                      : nullptr;
    }

    engine::Outport* noteOutport = nullptr;
};

class BufferedNoteSourceNode : public NoteSourceNode {
public:
    // Room for this many events before the buffer grows.
    static constexpr uint16_t INITIAL_EVENT_CAPACITY = 256;

    // Throws engine::BadAllocation.
    explicit BufferedNoteSourceNode(EngineObject* source);

    bool isExternalInput() const override { return true; }
    int32_t getRecordingCompensationDelay(uint32_t callerDelay) const override { return int32_t(callerDelay); }

    engine::EventBufferBase& getEventBuffer() noexcept { return *ownOutport.getBuffer(); }

protected:
    engine::EventOutport ownOutport;
};

class NoteLedAtomNode;

// LedNoteSourceNode: a buffered note source with an activity LED of its own
// (the keyboards and the omni source): the node of the model's "note_led",
// fed from the owned buffer and held as a part. Activation switches both;
// deactivating clears the LED.
class LedNoteSourceNode : public BufferedNoteSourceNode {
public:
    using BufferedNoteSourceNode::BufferedNoteSourceNode;
    ~LedNoteSourceNode() override;

    void build() override;
    void activate() override;
    void deactivate() override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread: the LED's block, once the buffer holds the chunk's notes.
    void runLed(const engine::Context* context);
    NoteLedAtomNode* getLed() const noexcept { return led; }

private:
    NoteLedAtomNode* led = nullptr;
};

} // namespace tmo::core
