#pragma once

// AnalysisAtomNode: the base of the nodes of measuring atoms (meters,
// observers, LEDs, the track feedback). A node measures its inputs on the
// audio thread and runs only while the user interface looks at its readout
// (`shouldUpdate`, from its helper). SharedMemoryAnalysisAtomNode is the base
// of the readouts written straight into a shared-memory record; its
// `sharedMemory` flag says whether that record exists.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/core/ComponentNode.h"
#include "tmo/core/SharedMemoryRecord.h"

namespace tmo::core {

class EngineAnalysisHelperNode;

class AnalysisAtomNode : public ComponentNode {
public:
    explicit AnalysisAtomNode(EngineObject* atom) : ComponentNode(atom) {}

    EngineAnalysisHelperNode* getHelperNode() const noexcept { return helper; }

    bool shouldUpdate = false;
    int32_t absoluteDelay = 0;
    bool preventParentFromSleeping = false;

protected:
    EngineAnalysisHelperNode* helper = nullptr;
};

class SharedMemoryAnalysisAtomNode : public AnalysisAtomNode {
public:
    explicit SharedMemoryAnalysisAtomNode(EngineObject* atom) : AnalysisAtomNode(atom) {}

    // The record to write, or none.
    SharedMemoryRecord getRecord() const noexcept { return record; }

    bool sharedMemory = false;

protected:
    SharedMemoryRecord record;
};

} // namespace tmo::core
