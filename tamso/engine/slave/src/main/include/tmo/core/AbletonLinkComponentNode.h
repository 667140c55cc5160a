#pragma once

// AbletonLinkComponentNode: the node of the network tempo-sync component. The
// root runs its record once per chunk and copies its published value into the
// status block. Built on the "Object Manager" thread, run on the audio thread.

#include <array>
#include <cstdint>

#include "engine/event/Events.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class AbletonLinkComponentNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    // Written by the node on the audio thread, read by the root there.
    double publishedValue = 0;

    // What the transport reads of the session each chunk, after
    // `synchronizeChunk`; audio thread. Positions: beats x 2^32 on the
    // session's timeline, entry n the end of the chunk.
    std::array<int64_t, 1025> positions{};
    std::array<double, 1024> tempos{};
    double lastTempo = 120.0;
    // 0 idle, 1 start requested (only the transport sets it), 2 waiting for
    // beat 0, 3 running.
    int32_t syncState = 0;
    // Frame of the chunk at which the session started.
    int32_t startIndex = 0;
    bool sessionEnabled = false;

    // Audio thread. Brings the session's positions and tempos up to this
    // chunk. Without a session here: nothing.
    virtual void synchronizeChunk(const engine::Context* context, int32_t processingDelay,
                                  const engine::TimeSignatureValue* signatures)
    {
    }
};

} // namespace tmo::core
