// Shared-memory chunks of the document and the records their ids name:
// opening order, slots of chunks that fail, and the checks of an id against
// the opened chunks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"
#include "tmo/resource/EngineSharedMemoryManager.h"
#include "tmo/core/SharedMemoryChunkInfo.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/test/EngineModel.h"

namespace tmo::core {
namespace {

using base::core::SharedMemory;
using base::core::SmartPtr;

constexpr uint64_t CHUNK_SIZE = 4096;
const base::core::String MISSING("00000000-0000-4000-8000-00000000dead");

uint64_t headerAt(const SharedMemory& chunk, uint64_t offset)
{
    uint64_t word;
    std::memcpy(&word, static_cast<uint8_t*>(chunk.getDataPointer()) + offset, sizeof word);
    return word;
}

void writeHeader(const SharedMemory& chunk, uint64_t offset, uint64_t word)
{
    std::memcpy(static_cast<uint8_t*>(chunk.getDataPointer()) + offset, &word, sizeof word);
}

class EngineSharedMemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        manager = SmartPtr<EngineSharedMemoryManager>(new EngineSharedMemoryManager());
        manager->initRelationships();
        for (int i = 0; i < 3; ++i) {
            chunks.push_back(SharedMemory::createWithUniqueName(CHUNK_SIZE));
        }
    }
    void TearDown() override { setSharedMemoryClient(nullptr); }

    SmartPtr<SharedMemoryChunkInfo> info(const base::core::String& name, int32_t size = int32_t(CHUNK_SIZE))
    {
        SmartPtr<SharedMemoryChunkInfo> made(new SharedMemoryChunkInfo());
        made->initRelationships();
        SharedMemoryChunkInfoClass* definitions = TamsoCoreModule::instance->sharedMemoryChunkInfoClass.get();
        definitions->sharedMemoryNameDefinition->storeValue(made.get(), name);
        definitions->sizeDefinition->storeValue(made.get(), size);
        return made;
    }
    // Lists a chunk info as the reader does: the list changes alone.
    void listRead(const base::core::String& name)
    {
        SmartPtr<SharedMemoryChunkInfo> made = info(name);
        manager->EngineSharedMemoryManagerBase::insertIntoSharedMemoryChunkInfos(
            made.get(), manager->getSharedMemoryChunkInfosCount());
    }
    // The client's own view of a chunk (the test's views lie elsewhere).
    static uint8_t* base(size_t index) { return static_cast<uint8_t*>(sharedMemoryClient()->getBase(index)); }
    static base::core::String nameAt(size_t index) { return sharedMemoryClient()->getBlock(index)->getName(); }

    SmartPtr<EngineSharedMemoryManager> manager;
    std::vector<SmartPtr<SharedMemory>> chunks;
};

TEST_F(EngineSharedMemoryManagerTest, IdsResolveToCheckedRecords)
{
    listRead(chunks[0]->getName());
    listRead(chunks[1]->getName());
    manager->openAllChunks();
    ASSERT_EQ(sharedMemoryClient()->getCount(), 2u);

    writeHeader(*chunks[1], 16, 0xABCD000000000020);  // 32 bytes, flags above
    writeHeader(*chunks[1], 4000, 88);                  // ends at the chunk's end
    writeHeader(*chunks[1], 4008, 81);                  // one byte past it
    writeHeader(*chunks[0], 0, 0);
    struct Case {
        const char* name;
        int32_t id;
        uint8_t* data;
        uint32_t size;
    };
    const std::vector<Case> cases = {
        {"second chunk, header at 16", (1 << 24) | 16, base(1) + 24, 32},
        {"first chunk, empty record", 0, base(0) + 8, 0},
        {"record up to the end", (1 << 24) | 4000, base(1) + 4008, 88},
        {"record past the end", (1 << 24) | 4008, nullptr, 0},
        {"header past the end", (1 << 24) | 4092, nullptr, 0},
        {"offset past the end", (1 << 24) | 0xFFFFF0, nullptr, 0},
        {"chunk index past the count", (2 << 24) | 16, nullptr, 0},
        {"no record", -1, nullptr, 0},
        {"other negative id", int32_t(0xFF000010), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMemoryRecord record = resolveSharedMemoryRecord(c.id);
        EXPECT_EQ(record.data, c.data);
        EXPECT_EQ(record.size, c.size);
    }
    setSharedMemoryClient(nullptr);
    EXPECT_FALSE(resolveSharedMemoryRecord((1 << 24) | 16)) << "no client";
}

// After login a chunk info goes to the client's next index wherever it is
// listed; one that fails keeps its index, as an empty slot, and stays listed.
TEST_F(EngineSharedMemoryManagerTest, ChunksKeepThePeersIndexes)
{
    SmartPtr<SharedMemoryChunkInfo> early = info(chunks[0]->getName());
    manager->insertIntoSharedMemoryChunkInfos(early.get(), 0);
    EXPECT_EQ(sharedMemoryClient(), nullptr) << "no client before login: only listed";

    manager->openAllChunks();
    SmartPtr<SharedMemoryChunkInfo> missing = info(MISSING);
    EXPECT_THROW(manager->insertIntoSharedMemoryChunkInfos(missing.get(), 0), base::core::IOException);
    SmartPtr<SharedMemoryChunkInfo> later = info(chunks[2]->getName());
    manager->insertIntoSharedMemoryChunkInfos(later.get(), 0);

    EXPECT_EQ(manager->getSharedMemoryChunkInfosCount(), 3u);
    base::core::SharedMemoryClient* client = sharedMemoryClient();
    ASSERT_EQ(client->getCount(), 3u);
    EXPECT_EQ(nameAt(0), chunks[0]->getName());
    EXPECT_EQ(client->getBlock(1), nullptr);
    EXPECT_EQ(nameAt(2), chunks[2]->getName());
    EXPECT_FALSE(resolveSharedMemoryRecord((1 << 24) | 0)) << "the empty slot names no record";
    EXPECT_EQ(resolveSharedMemoryRecord((2 << 24) | 0).data, base(2) + 8);

    // Removing closes nothing.
    manager->removeFromSharedMemoryChunkInfos(later.get(), 0, false);
    EXPECT_EQ(nameAt(2), chunks[2]->getName());
}

// At login the chunks open in list order into a new client; a chunk that
// fails stops the opening with its error, keeping its slot.
TEST_F(EngineSharedMemoryManagerTest, OpeningAllStopsAtAFailure)
{
    listRead(chunks[0]->getName());
    manager->openAllChunks();
    base::core::SharedMemoryClient* first = sharedMemoryClient();

    listRead(MISSING);
    listRead(chunks[1]->getName());
    EXPECT_THROW(manager->openAllChunks(), base::core::IOException);
    base::core::SharedMemoryClient* client = sharedMemoryClient();
    EXPECT_NE(client, first);
    ASSERT_EQ(client->getCount(), 2u);
    EXPECT_EQ(nameAt(0), chunks[0]->getName());
    EXPECT_EQ(client->getBlock(1), nullptr);
}

// Releasing clears the header's bits 24-63 and keeps the size; a record of a
// client that is gone is left alone.
TEST_F(EngineSharedMemoryManagerTest, ReleaseClearsTheHeaderFlags)
{
    listRead(chunks[0]->getName());
    manager->openAllChunks();
    writeHeader(*chunks[0], 64, 0xFFFFFFFFFF000010);
    SharedMemoryRecord record = resolveSharedMemoryRecord(64);
    ASSERT_EQ(record.size, 16u);
    releaseSharedMemoryRecord(record);
    EXPECT_EQ(headerAt(*chunks[0], 64), 0x10u);
    releaseSharedMemoryRecord(SharedMemoryRecord{});

    writeHeader(*chunks[0], 64, 0x0100000000000010);
    setSharedMemoryClient(SmartPtr<base::core::SharedMemoryClient>(new base::core::SharedMemoryClient()));
    releaseSharedMemoryRecord(record);
    EXPECT_EQ(headerAt(*chunks[0], 64), 0x0100000000000010u);
}

} // namespace
} // namespace tmo::core
