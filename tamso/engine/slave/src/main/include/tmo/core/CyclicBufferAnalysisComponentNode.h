#pragma once

// CyclicBufferAnalysisComponentNode: a ring of int16 values in a shared-memory
// record that the user interface reads: {int32 index of the latest write,
// int16 values...}. The project's root node writes its processing time there
// after every chunk, while the node runs (state 1: the user interface looks)
// and has a record. The node keeps its helper node (the record's owner).
// Built on the "Object Manager" thread; written on the audio thread.

#include <cstdint>

#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;

class CyclicBufferAnalysisComponentNode : public ComponentNode {
public:
    explicit CyclicBufferAnalysisComponentNode(EngineObject* component, EngineSharedMemoryHelperNode* helper);
    ~CyclicBufferAnalysisComponentNode() override;

    // 1 while the user interface looks at the readout, else 0.
    int32_t getState() const noexcept;
    // Values the record holds; 0 without a record.
    uint32_t getCapacity() const noexcept;
    // Audio thread. Writes the index word, then the value into the current
    // slot, then moves to the next slot (wrapping). Nothing without a record.
    void write(int16_t value) noexcept;

    uint32_t writeSlot = 0;

private:
    EngineSharedMemoryHelperNode* helper; // owned
};

} // namespace tmo::core
