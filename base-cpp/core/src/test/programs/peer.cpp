// The other process of the pipe, shared-memory and child-process tests.
//
//   peer echo <pipe>               answers every string with "echo:" + string until "quit"
//   peer args <pipe> <arg>...      sends back the arguments it was given
//   peer shm <pipe> <name> <size>  checks and answers through a shared block
//   peer exit <code>               ends at once with that code
//   peer engine <pipe> <size>      creates a block and a semaphore for another
//                                  process to open, and trades data and
//                                  permits with it

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/Semaphore.h"
#include "base/core/SharedMemory.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

using namespace base::core;

namespace {

SmartPtr<NamedPipe> connectPipe(const char* name) {
    return NamedPipe::connect(String(name), nullptr, true, true);
}

int echo(const char* pipeName) {
    SmartPtr<NamedPipe> pipe = connectPipe(pipeName);
    for (;;) {
        const String message = pipe->getInputStream()->readString();
        if (message.compareTo("quit") == 0) {
            return 0;
        }
        pipe->getOutputStream()->writeString((StringBuilder() << "echo:" << message).toString());
        pipe->getOutputStream()->flush();
    }
}

int args(const char* pipeName, int argc, char** argv) {
    SmartPtr<NamedPipe> pipe = connectPipe(pipeName);
    OutputStream* out = pipe->getOutputStream();
    out->writeInt32(argc);
    for (int i = 0; i < argc; ++i) {
        out->writeString(String(argv[i]));
    }
    out->flush();
    pipe->getInputStream()->readInt32(); // until the test has read everything
    return 0;
}

// The test writes byte i = i * 7; this side answers with 255 - i from the
// middle of the block on, after telling whether it saw the test's bytes.
int shm(const char* pipeName, const char* blockName, uint64_t size) {
    SmartPtr<NamedPipe> pipe = connectPipe(pipeName);
    SharedMemoryClient client;
    SmartPtr<SharedMemory> block = client.openSharedMemory(String(blockName), size);
    auto* bytes = static_cast<uint8_t*>(block->getDataPointer());
    const uint64_t half = size / 2;
    int32_t seen = 1;
    for (uint64_t i = 0; i < half; ++i) {
        if (bytes[i] != uint8_t(i * 7)) {
            seen = 0;
        }
    }
    pipe->getOutputStream()->writeInt32(seen);
    pipe->getOutputStream()->flush();
    // The creator may release the block meanwhile; this view stays valid.
    pipe->getInputStream()->readInt32();
    for (uint64_t i = half; i < size; ++i) {
        bytes[i] = uint8_t(255 - i);
    }
    pipe->getOutputStream()->writeInt32(1);
    pipe->getOutputStream()->flush();
    pipe->getInputStream()->readInt32();
    return 0;
}

// The engine's side of a block and a semaphore it shares: sends both names,
// waits for the other side's permit, checks its bytes (i * 7 in the first
// half), answers with 255 - i in the second half and three permits, reports
// what it saw, and removes both names when the other side says it is done.
int engine(const char* pipeName, uint64_t size) {
    SmartPtr<NamedPipe> pipe = connectPipe(pipeName);
    SmartPtr<SharedMemory> block = SharedMemory::createWithUniqueName(size);
    std::unique_ptr<Semaphore> semaphore(Semaphore::createNamedServer(0));
    OutputStream* out = pipe->getOutputStream();
    out->writeString(block->getName());
    out->writeString(semaphore->getName());
    out->flush();
    semaphore->acquire();
    auto* bytes = static_cast<uint8_t*>(block->getDataPointer());
    const uint64_t half = size / 2;
    int32_t seen = 1;
    for (uint64_t i = 0; i < half; ++i) {
        if (bytes[i] != uint8_t(i * 7)) {
            seen = 0;
        }
    }
    for (uint64_t i = half; i < size; ++i) {
        bytes[i] = uint8_t(255 - i);
    }
    semaphore->release(3);
    out->writeInt32(seen);
    out->flush();
    pipe->getInputStream()->readInt32();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "echo") == 0) {
            return echo(argv[2]);
        }
        if (std::strcmp(argv[1], "args") == 0) {
            return args(argv[2], argc - 3, argv + 3);
        }
        if (std::strcmp(argv[1], "shm") == 0 && argc == 5) {
            return shm(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
        }
        if (std::strcmp(argv[1], "engine") == 0 && argc == 4) {
            return engine(argv[2], std::strtoull(argv[3], nullptr, 10));
        }
        if (std::strcmp(argv[1], "exit") == 0) {
            return std::atoi(argv[2]);
        }
    } catch (const Exception&) {
        return 3;
    }
    return 2;
}
