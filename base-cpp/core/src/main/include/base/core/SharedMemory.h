#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

// SharedMemory: one named block of memory mapped into this process, shared
// with another process by its name.
//
// The creator makes the block under a fresh UUID text, hands the name to the
// other process (on a command line, in a document) and keeps its SharedMemory
// until the other side has opened it. The creator's release removes the name;
// views already mapped elsewhere stay valid until they are released. In a
// program that started its NameKeeper, a name still held goes also when the
// process is killed. Views are
// page aligned, which the audio code inside the blocks relies on (32 bytes).
// Blocks are below 4 GiB. One thread at a time per object; the shared bytes are
// synchronised by their users.
class SharedMemory : public Object {
public:
    // A new block of size bytes under a unique name, zeroed. Throws IOException.
    static SmartPtr<SharedMemory> createWithUniqueName(uint64_t size);

    // Not mapped yet: create or open maps it.
    SharedMemory(const String& name, uint64_t size);
    // Unmaps the view and closes the handle; the creator also removes the name.
    ~SharedMemory() override;

    // Gives the block a fresh UUID text as its name, creates it with size bytes
    // and maps it. Throws IOException "Could not create shared memory with name
    // ..." or "Could not map shared memory with name ...".
    void create();
    // Opens the existing block called name and maps size bytes of it. Throws
    // IOException "Could not open shared memory with name ..." when there is no
    // such block, it is smaller than size, or the name is empty or holds a "/"
    // (it would name no block of ours), "Could not map ..." when mapping fails.
    void open();

    // Creator only: removes the name now, so that no other process can open
    // the block and nothing is left behind if this process dies; the view
    // stays valid. Nothing for a block opened by name.
    void removeName();

    const String& getName() const { return name; }
    void* getDataPointer() const { return _dataPointer; }
    uint64_t getSize() const { return size; }

private:
    String describe() const;
    void map(const char* failureText);

    String name;
    int mappingHandle = -1;
    void* _dataPointer = nullptr;
    uint64_t size;
    bool creator = false;
};

// Keeps the blocks a process has opened alive until it is released, each at
// the index of its opening: the peer addresses blocks by that index.
class SharedMemoryClient : public Object {
public:
    SharedMemoryClient();
    ~SharedMemoryClient() override;

    // Opens the block called name with size bytes and keeps it at the next
    // index. Throws the IOException of SharedMemory::open; the index is taken
    // all the same (by an empty slot), so that later blocks keep the indexes
    // the peer gave them.
    SmartPtr<SharedMemory> openSharedMemory(const String& name, uint64_t size);

    // Indexes taken, empty slots included.
    size_t getCount() const { return blocks.size(); }
    // The block at index, or null for an empty slot or an index past the count.
    SharedMemory* getBlock(size_t index) const { return index < blocks.size() ? blocks[index].get() : nullptr; }
    // The block's first byte, or null likewise.
    void* getBase(size_t index) const
    {
        SharedMemory* block = getBlock(index);
        return block != nullptr ? block->getDataPointer() : nullptr;
    }

private:
    std::vector<SmartPtr<SharedMemory>> blocks;
};

} // namespace base::core
