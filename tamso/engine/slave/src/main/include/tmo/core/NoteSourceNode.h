#pragma once

// NoteSourceNode: the common base of the nodes that produce note events for
// the project (keyboards, the omni source, control-script inputs): one event
// buffer of note events, which the node fills per chunk and readers read in
// place. Built on the "Object Manager" thread, filled and read on the audio
// thread; the buffer goes with the node.

#include <cstdint>

#include "engine/event/EventBuffer.h"
#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

class NoteSourceNode : public EngineObjectNode {
public:
    // Room for this many events before the buffer grows.
    static constexpr uint16_t INITIAL_EVENT_CAPACITY = 256;

    // Throws engine::BadAllocation.
    explicit NoteSourceNode(EngineObject* source);
    ~NoteSourceNode() override;

    engine::EventBufferBase& getEventBuffer() noexcept { return *events; }

private:
    engine::EventBufferBase* events;
};

} // namespace tmo::core
