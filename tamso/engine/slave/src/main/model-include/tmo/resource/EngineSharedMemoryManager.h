#pragma once

// EngineSharedMemoryManager: the document's list of the shared-memory chunks
// the user interface made for the engine's readouts, and the process's
// shared-memory client that keeps them open.
//
// A chunk's index in the client is its position in the list: the user
// interface addresses records by it (the chunk index in bits 24-31 of a
// "shared_memory_id", the header's byte offset in bits 0-23). Chunks are
// opened in list order once the document has been read, and appended as they
// arrive afterwards; removing a chunk info closes nothing. Every record starts
// with an 8-byte little-endian header word whose bits 0-23 hold the record's
// size in bytes; the engine clears bits 24-63 when it stops using the record.
// Object-manager thread throughout.

#include <cstdint>

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "tmo/core/EngineSharedMemoryManagerBase.h"
#include "tmo/resource/SharedMemoryRecord.h"

namespace tmo::core {

class EngineSharedMemoryManager : public EngineSharedMemoryManagerBase {
public:
    EngineSharedMemoryManager() { setClassTraits(0); }

    // Replaces the process's client by a new one and opens every listed chunk
    // in order. A chunk that does not open throws the client's IOException;
    // the chunks after it stay closed.
    void openAllChunks();

    // The generated insert, then, when the process has a client, the chunk is
    // opened at the client's next index (its IOException passes on; the chunk
    // info stays inserted).
    void insertIntoSharedMemoryChunkInfos(SharedMemoryChunkInfo* item, uint64_t index) override;
};

// The process's shared-memory client; null until a document's chunks are
// opened.
base::core::SharedMemoryClient* sharedMemoryClient();
void setSharedMemoryClient(base::core::SmartPtr<base::core::SharedMemoryClient> client);

// The record `sharedMemoryId` names, or none: for -1, without a client, for a
// chunk index at or past the opened count or an empty slot, or when the
// header or the record would end past the chunk.
SharedMemoryRecord resolveSharedMemoryRecord(int32_t sharedMemoryId);
// Clears bits 24-63 of the record's header, keeping its size bits; nothing
// for no record or one that no chunk of the current client holds.
void releaseSharedMemoryRecord(const SharedMemoryRecord& record);

} // namespace tmo::core
