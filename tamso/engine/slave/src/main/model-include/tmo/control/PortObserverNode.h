#pragma once

// PortObserverNode: watches a port of the graph for the user interface (root
// child kind 6). The root calls `observe` once per chunk, after everything
// else has run; this base observes nothing. Audio thread.

#include "tmo/engine/EngineObjectNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class PortObserverNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Audio thread, once per chunk, with the root's main context.
    virtual void observe(const engine::Context* context) {}
};

} // namespace tmo::core
