/*
 * Opens the shared memory chunks listed in the model and finds records in them by a packed 32-bit
 * id. One client for the whole process holds the opened chunks; openAllChunks() replaces it, and
 * chunks inserted later are added to it. Resolving an id gives a pointer and size, and releasing
 * clears the record's flags.
 */
#include "tmo/resource/EngineSharedMemoryManager.h"

#include <cstring>

#include "tmo/core/SharedMemoryChunkInfo.h"

namespace tmo::core {

namespace {

constexpr uint64_t HEADER_SIZE = 8;
constexpr uint64_t LOW_24_BITS = 0xFFFFFF;

// Created on first use and shared by all functions here; it stays empty until a client is set.
base::core::SmartPtr<base::core::SharedMemoryClient>& clientSlot()
{
    static base::core::SmartPtr<base::core::SharedMemoryClient> client;
    return client;
}

void openChunk(base::core::SharedMemoryClient& client, const SharedMemoryChunkInfo& info)
{
    // A negative size asks for more than any block holds: the opening fails.
    client.openSharedMemory(info.getSharedMemoryName(), uint64_t(int64_t(info.getSize())));
}

// Headers need not be 8-byte aligned: read and write them bytewise, as
// little-endian words (the machine's order).
uint64_t readHeader(const uint8_t* header)
{
    uint64_t word;
    std::memcpy(&word, header, sizeof word);
    return word;
}

} // namespace

base::core::SharedMemoryClient* sharedMemoryClient()
{
    return clientSlot().get();
}

void setSharedMemoryClient(base::core::SmartPtr<base::core::SharedMemoryClient> client)
{
    clientSlot() = std::move(client);
}

void EngineSharedMemoryManager::openAllChunks()
{
    base::core::SmartPtr<base::core::SharedMemoryClient> client(new base::core::SharedMemoryClient());
    // Installed before the chunks are opened, replacing any earlier client.
    setSharedMemoryClient(client);
    for (uint64_t i = 0; i < getSharedMemoryChunkInfosCount(); ++i) {
        if (SharedMemoryChunkInfo* info = getSharedMemoryChunkInfosAt(i)) {
            openChunk(*client, *info);
        }
    }
}

void EngineSharedMemoryManager::insertIntoSharedMemoryChunkInfos(SharedMemoryChunkInfo* item, uint64_t index)
{
    EngineSharedMemoryManagerBase::insertIntoSharedMemoryChunkInfos(item, index);
    if (base::core::SharedMemoryClient* client = sharedMemoryClient(); client != nullptr && item != nullptr) {
        openChunk(*client, *item);
    }
}

// The top 8 bits of the id choose the block and the low 24 the byte offset of the record's header:
// 0x02000010 is offset 16 in block 2. A header size of 100 then needs 16 + 8 + 100 = 124 bytes in
// the chunk. The id -1, an unknown block or a record that does not fit gives an empty result.
SharedMemoryRecord resolveSharedMemoryRecord(int32_t sharedMemoryId)
{
    base::core::SharedMemoryClient* client = sharedMemoryClient();
    if (sharedMemoryId == -1 || client == nullptr) {
        return {};
    }
    const uint32_t bits = uint32_t(sharedMemoryId);
    base::core::SharedMemory* chunk = client->getBlock(bits >> 24);
    if (chunk == nullptr) {
        return {};
    }
    // Held in 64 bits, so the sums below cannot wrap.
    const uint64_t offset = bits & LOW_24_BITS;
    const uint64_t chunkSize = chunk->getSize();
    if (offset + HEADER_SIZE > chunkSize) {
        return {};
    }
    auto* header = static_cast<uint8_t*>(chunk->getDataPointer()) + offset;
    const uint64_t recordSize = readHeader(header) & LOW_24_BITS;
    if (offset + HEADER_SIZE + recordSize > chunkSize) {
        return {};
    }
    return {header + HEADER_SIZE, uint32_t(recordSize)};
}

void releaseSharedMemoryRecord(const SharedMemoryRecord& record)
{
    base::core::SharedMemoryClient* client = sharedMemoryClient();
    if (!record || client == nullptr) {
        return;
    }
    // A record of a client that has been replaced lies in unmapped memory.
    for (size_t i = 0; i < client->getCount(); ++i) {
        base::core::SharedMemory* chunk = client->getBlock(i);
        if (chunk == nullptr) {
            continue;
        }
        auto* base = static_cast<uint8_t*>(chunk->getDataPointer());
        // The end address itself is accepted, because an empty record may sit right at the end of
        // its chunk.
        if (record.data >= base + HEADER_SIZE && record.data <= base + chunk->getSize()) {
            clearSharedMemoryRecordFlags(record);
            return;
        }
    }
}

} // namespace tmo::core
