#pragma once
// engine::EngineNode — the engine-side base of the root node: the block loop calls its pre-chunk hook (apply
// the graph changes and messages the model committed), then its published record, then its post-chunk hook
// (hand back what was detached), once per chunk on the processing thread.

#include "engine/core/Processable.h"

namespace engine {

class EngineNode : public Processable {
public:
    Outport* getOutport(uint) override { return nullptr; }
    // Processing thread, before the chunk's root call.
    virtual void preProcessChunk() {}
    // Processing thread, after the chunk's root call.
    virtual void postProcessChunk() {}
};

} // namespace engine
