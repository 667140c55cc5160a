#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/SharedMemory.h"
#include "base/core/StringBuilder.h"
#include "IoTestSupport.h"

using namespace base::core;

namespace {

bool nameExists(const String& name) {
    const int fd = ::shm_open(("/" + name.toStdString()).c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return false;
}

String openFailure(const String& name, uint64_t size) {
    return (StringBuilder() << "Could not open shared memory with name \"" << name << "\" and size of " << size)
        .toString();
}

} // namespace

TEST(SharedMemory, UniqueBlocksAreDistinctAndZeroed) {
    SmartPtr<SharedMemory> a = SharedMemory::createWithUniqueName(4096);
    SmartPtr<SharedMemory> b = SharedMemory::createWithUniqueName(4096);
    EXPECT_NE(a->getName(), b->getName());
    EXPECT_EQ(a->getName().length(), 36);
    const auto* bytes = static_cast<const uint8_t*>(a->getDataPointer());
    EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->getDataPointer()) % 32, 0u);

    const String name = a->getName();
    EXPECT_TRUE(nameExists(name));
    a.reset();
    EXPECT_FALSE(nameExists(name)) << "the creator's release removes the name";
}

// A failed opening keeps its index taken, so that later blocks keep theirs.
TEST(SharedMemory, OpeningMissingOrTooSmallBlockFails) {
    SmartPtr<SharedMemory> block = SharedMemory::createWithUniqueName(4096);
    SharedMemoryClient client;
    const String missing("00000000-0000-4000-8000-000000000000");
    struct Row {
        String name;
        uint64_t size;
    };
    const std::vector<Row> rows = {{missing, 4096}, {block->getName(), 8192}, {String(), 4096},
                                   {String("a/" + block->getName().toStdString()), 4096},
                                   {String("/" + block->getName().toStdString()), 4096}};
    for (const Row& row : rows) {
        try {
            client.openSharedMemory(row.name, row.size);
            FAIL() << "opened " << row.name.toStdString();
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage(), openFailure(row.name, row.size));
        }
    }
    // The same block at its own size opens and shows the creator's bytes.
    static_cast<uint8_t*>(block->getDataPointer())[100] = 0x5A;
    SmartPtr<SharedMemory> view = client.openSharedMemory(block->getName(), 4096);
    EXPECT_EQ(static_cast<uint8_t*>(view->getDataPointer())[100], 0x5A);
    ASSERT_EQ(client.getCount(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(client.getBlock(i), nullptr);
        EXPECT_EQ(client.getBase(i), nullptr);
    }
    EXPECT_EQ(client.getBlock(rows.size()), view.get());
    EXPECT_EQ(client.getBase(rows.size()), view->getDataPointer());
    EXPECT_EQ(client.getBlock(rows.size() + 1), nullptr);
}

TEST(SharedMemory, TwoProcessesShareABlock) {
    const uint64_t size = 4096;
    SmartPtr<SharedMemory> block = SharedMemory::createWithUniqueName(size);
    auto* bytes = static_cast<uint8_t*>(block->getDataPointer());
    for (uint64_t i = 0; i < size / 2; ++i) {
        bytes[i] = uint8_t(i * 7);
    }
    const String pipeName(iotest::uniqueName("shm"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(pipeName, true, true));
    SmartPtr<ChildProcess> child(new ChildProcess());
    child->start({iotest::peerProgram(), String("shm"), pipeName, block->getName(), String("4096")});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    InputStream* in = pipe->getInputStream();
    OutputStream* out = pipe->getOutputStream();

    EXPECT_EQ(in->readInt32(), 1) << "the child sees the creator's bytes";
    out->writeInt32(0);
    out->flush();
    EXPECT_EQ(in->readInt32(), 1);
    bool childWritesSeen = true;
    for (uint64_t i = size / 2; i < size; ++i) {
        childWritesSeen = childWritesSeen && bytes[i] == uint8_t(255 - i);
    }
    EXPECT_TRUE(childWritesSeen);
    out->writeInt32(0);
    out->flush();
}

TEST(SharedMemory, OtherProcessKeepsItsViewAfterTheCreatorLetsGo) {
    SmartPtr<SharedMemory> block = SharedMemory::createWithUniqueName(4096);
    const String blockName = block->getName();
    const String pipeName(iotest::uniqueName("shm-release"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(pipeName, true, true));
    SmartPtr<ChildProcess> child(new ChildProcess());
    child->start({iotest::peerProgram(), String("shm"), pipeName, blockName, String("4096")});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);

    pipe->getInputStream()->readInt32(); // the child has opened the block
    block.reset();
    EXPECT_FALSE(nameExists(blockName));
    pipe->getOutputStream()->writeInt32(0);
    pipe->getOutputStream()->flush();
    EXPECT_EQ(pipe->getInputStream()->readInt32(), 1) << "the child wrote its whole view";
}
