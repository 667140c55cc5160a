#pragma once

// TransportNode: the audio side of the project's transport. The root runs it
// first in every chunk: `processTransport` moves the play position on while
// playing, then `fillChunkContext` gives the chunk's context the engine's
// timing with the transport's position and play state. The engine object
// reads the play position after each rendered block. Built on the "Object
// Manager" thread; everything else on the audio (or rendering) thread.

#include <cstdint>

#include "tmo/core/ComponentNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

// Audio thread. `destination` takes the timing state of `incoming` (rates,
// chunk and block fields, times, counters); its own positions, tempo and
// derived-context table stay.
void copyChunkTiming(const engine::Context& incoming, engine::Context& destination) noexcept;

class TransportNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    // Audio thread. Advances the play position by the chunk while playing.
    void processTransport(const engine::Context* context, int32_t delay);
    // Audio thread. `destination` takes the timing state of `incoming`, then
    // the transport's position and play state.
    void fillChunkContext(const engine::Context* incoming, engine::Context* destination, int32_t delay);
    // Audio thread. The transport's own children (none here).
    void processChildren(const engine::Context* context) {}

    // Quarter-note beats, 32.32 fixed point.
    int64_t getPlayPosition() const noexcept { return playPosition; }

    int64_t playPosition = 0;
    int64_t chunkStartPosition = 0; // the play position when the chunk began
    bool playing = false;
    double tempo = 120.0;
};

} // namespace tmo::core
