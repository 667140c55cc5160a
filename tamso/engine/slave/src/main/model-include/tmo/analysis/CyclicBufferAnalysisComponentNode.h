#pragma once

// CyclicBufferAnalysisComponentNode: a ring of values in a shared-memory
// record that the user interface reads: {int32 index of the entry written
// last, then the entries}. The entries have the component's buffer type
// (byte, short, int, float or double, the "cyclic_buffer_type" numbers 0-4)
// and there are at most its buffer size of them (no more than the record
// holds). The project's root node writes its processing time there after
// every chunk, while the node runs (state 1: the user interface looks) and
// has a record. Size and type are taken when the node is made. The node
// keeps its helper node (the record's owner).
// Built on the "Object Manager" thread; written on the audio thread.

#include <cstdint>

#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;

class CyclicBufferAnalysisComponentNode : public ComponentNode {
public:
    // `bufferSize` <= 0 leaves the count to the record; an unknown type is short.
    CyclicBufferAnalysisComponentNode(EngineObject* component, EngineSharedMemoryHelperNode* helper,
                                      int32_t bufferSize = 0, int32_t bufferType = 1);
    ~CyclicBufferAnalysisComponentNode() override;

    // 1 while the user interface looks at the readout, else 0.
    int32_t getState() const noexcept;
    // Entries the ring holds; 0 without a record.
    uint32_t getCapacity() const noexcept;
    // Audio thread. Writes the value into the next entry (as the buffer's
    // type), then its index into the first word. Nothing without a record.
    void write(int16_t value) noexcept;

    uint32_t writeSlot = 0;

private:
    uint32_t entryBytes() const noexcept;

    EngineSharedMemoryHelperNode* helper; // owned
    int32_t bufferSize;
    int32_t bufferType;
};

} // namespace tmo::core
