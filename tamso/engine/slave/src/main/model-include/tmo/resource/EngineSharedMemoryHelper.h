#pragma once

// EngineSharedMemoryHelper: where a readout's record lies in the shared
// memory the user interface made ("shared_memory_id": chunk index in bits
// 24-31, header offset in bits 0-23; -1 for none). The helper resolves the id
// against the opened chunks, keeps the record it found and hands it to its
// node (message 1: data pointer and size); an id that names no whole record
// inside an opened chunk gives none. The record is released (its header's
// flag bits cleared) by the node when it is replaced, and by the helper when
// the helper goes. Object-manager thread throughout.

#include "tmo/core/EngineSharedMemoryHelperBase.h"
#include "tmo/resource/SharedMemoryRecord.h"

namespace tmo::core {

class EngineSharedMemoryHelper : public EngineSharedMemoryHelperBase {
public:
    static constexpr uint32_t RECORD_MESSAGE = 1;

    EngineSharedMemoryHelper() { setClassTraits(0); }
    ~EngineSharedMemoryHelper() override;

    // The node starts with the record, resolved first when none is kept.
    EngineObjectNode* instantiateNode() override;
    // Stores the id; with a node, resolves it anew and sends the record (or
    // none) to the node, which releases the previous one.
    void setSharedMemoryId(int32_t value) override;
    // The document is closing: the record is released and forgotten.
    void willBeDeleted() override;

    const SharedMemoryRecord& getRecord() const noexcept { return mRecord; }
    // The record, resolved first when none is kept (without a node).
    SharedMemoryRecord resolveRecord();
    // A node that embeds its own helper node binds it here: the helper names
    // it from now on (without owning it) and answers the record, resolved
    // first when none is kept.
    SharedMemoryRecord bindEmbeddedNode(EngineObjectNode* node);

    // A setting the helper's holder may give it (not part of the document):
    // -1 until one does; plug-in parameter atoms give 20 once read.
    int32_t getHolderSetting() const noexcept { return mHolderSetting; }
    void setHolderSetting(int32_t value) noexcept { mHolderSetting = value; }

private:
    void releaseRecord();

    SharedMemoryRecord mRecord;
    int32_t mHolderSetting = -1;
};

} // namespace tmo::core
