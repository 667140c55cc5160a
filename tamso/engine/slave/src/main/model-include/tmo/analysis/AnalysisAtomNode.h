#pragma once

// AnalysisAtomNode: the common base of every readout node (level meters,
// scopes, spectra, observers, LEDs, the track feedback). It measures on the
// audio thread and writes its record in shared memory; results never travel
// through the node-to-model queue.
//
// Aims: a readout nobody looks at costs nothing (no process function while
// `shouldUpdate` is false); a readout without a record keeps processing and
// writes nothing; the device stays awake for it only while somebody looks
// and the atom asks for it (`keepsParentAwake`).
//
// Life cycle: built on the model thread inside the atom's `instantiateNode`:
// channel count 1 at 1x, the helper object's node made on demand and adopted
// (this node owns and deletes it; the helper object only names it), the
// helper node's parent set to this node and its message 0 forwarded here as
// message 0. Then the audio thread applies messages 0 (looking or not: the
// process function is chosen anew) and 1 (the delay relative to the input),
// passes any other id to the component node, and runs the process function
// the subclass chooses.
//
// Subclasses fill in `chooseReadoutProcessFunc` (called only while somebody
// looks) and write through a SharedMemoryRecordWriter over `getRecord()`.

#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/resource/SharedMemoryRecord.h"

namespace tmo::core {

class AnalysisAtom;
class EngineAnalysisHelper;
class EngineAnalysisHelperNode;
class EngineSharedMemoryHelperNode;

class AnalysisAtomNode : public ComponentNode {
public:
    static constexpr uint32_t SHOULD_UPDATE_MESSAGE = 0;
    static constexpr uint32_t ABSOLUTE_DELAY_MESSAGE = 1;

    // Model thread. `helper` may be null (no helper: nobody looks, no record).
    // Throws the helper node's allocation failure.
    AnalysisAtomNode(EngineObject* atom, EngineAnalysisHelper* helper, int32_t absoluteDelay,
                     bool preventParentFromSleeping);
    // The same with the atom's helper, delay and sleeping flag when `atom` is
    // an analysis atom (else no helper, 0, false).
    explicit AnalysisAtomNode(EngineObject* atom);
    // Deletes the adopted helper node.
    ~AnalysisAtomNode() override;

    // Audio thread. 0 (bool): looking or not; `keepsParentAwake` follows and
    // the process function is chosen anew. 1 (int32): the delay. Other ids go
    // to the component node.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // None while nobody looks, else the subclass's choice.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) final;

    // The record to write (none for a plain helper or no record). Audio thread.
    SharedMemoryRecord getRecord() const noexcept;
    EngineAnalysisHelperNode* getHelperNode() const noexcept { return helper; }

    // Copies of the helper's flag and the atom's members (audio thread).
    bool shouldUpdate = false;
    int32_t absoluteDelay = 0;
    bool preventParentFromSleeping = false;

protected:
    // The readout's process function while somebody looks; none by default.
    virtual engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options);
    // Nobody looks: the readout leaves its idle value in its record (nothing
    // by default). Audio thread, while the process function is chosen.
    virtual void writeIdle() {}

    EngineAnalysisHelperNode* helper = nullptr;               // owned
    EngineSharedMemoryHelperNode* sharedHelperNode = nullptr; // the same, when it is a shared-memory helper
};

// The base of every readout node that writes shared memory. `sharedMemory`
// says whether its helper is a shared-memory helper (a record may exist).
class SharedMemoryAnalysisAtomNode : public AnalysisAtomNode {
public:
    SharedMemoryAnalysisAtomNode(EngineObject* atom, EngineAnalysisHelper* helper, int32_t absoluteDelay,
                                 bool preventParentFromSleeping)
        : AnalysisAtomNode(atom, helper, absoluteDelay, preventParentFromSleeping), sharedMemory(sharedHelperNode != nullptr)
    {
    }
    explicit SharedMemoryAnalysisAtomNode(EngineObject* atom)
        : AnalysisAtomNode(atom), sharedMemory(sharedHelperNode != nullptr)
    {
    }

    bool sharedMemory = false;
};

} // namespace tmo::core
