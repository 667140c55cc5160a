// Shared memory over POSIX shared-memory objects: "/" + the block's UUID text,
// created exclusively with mode 0600, sized with ftruncate and mapped.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/NameKeeper.h"
#include "base/core/SharedMemory.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"

namespace base::core {

namespace {

std::string systemName(const String& name) {
    return "/" + name.toStdString();
}

} // namespace

SharedMemory::SharedMemory(const String& name, uint64_t size) : name(name), size(size) {}

// The mapping goes before size is cleared, since munmap needs the length. Removing the name does
// not touch the memory of peers that already mapped the block; they keep it until they unmap it.
SharedMemory::~SharedMemory() {
    if (_dataPointer != nullptr) {
        ::munmap(_dataPointer, size_t(size));
        _dataPointer = nullptr;
        size = 0;
    }
    if (mappingHandle >= 0) {
        ::close(mappingHandle);
        mappingHandle = -1;
    }
    if (creator) {
        ::shm_unlink(systemName(name).c_str());
        NameKeeper::removed(NameKeeper::Kind::sharedMemory, systemName(name));
    }
}

// Takes the name away while the mapping stays usable, here and in peers that have it; later opens
// by that name fail. Clearing creator keeps the destructor from removing the name a second time.
void SharedMemory::removeName() {
    if (creator) {
        ::shm_unlink(systemName(name).c_str());
        NameKeeper::removed(NameKeeper::Kind::sharedMemory, systemName(name));
        creator = false;
    }
}

SmartPtr<SharedMemory> SharedMemory::createWithUniqueName(uint64_t size) {
    SmartPtr<SharedMemory> block(new SharedMemory(String(), size));
    // The smart pointer already holds the object, so if create throws, the destructor undoes
    // whatever was finished.
    block->create();
    std::memset(block->_dataPointer, 0, size_t(block->size));
    return block;
}

String SharedMemory::describe() const {
    return (StringBuilder() << "\"" << name << "\" and size of " << uint64_t(uint32_t(size))).toString();
}

void SharedMemory::create() {
    const uint32_t systemSize = uint32_t(size);
    name = UUID::random().toString();
    const int fd = ::shm_open(systemName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw IOException((StringBuilder() << "Could not create shared memory with name " << describe()).toString());
    }
    // Recorded before anything else can fail: should ftruncate or map throw, the destructor closes
    // the descriptor and removes the name.
    mappingHandle = fd;
    creator = true;
    NameKeeper::created(NameKeeper::Kind::sharedMemory, systemName(name));
    if (::ftruncate(fd, off_t(systemSize)) != 0) {
        throw IOException((StringBuilder() << "Could not create shared memory with name " << describe()).toString());
    }
    map("Could not map shared memory with name ");
    BASE_ASSERT_MSG((reinterpret_cast<uintptr_t>(_dataPointer) & 31) == 0, "_dataPointer is not 32-byte aligned");
}

void SharedMemory::open() {
    // The name comes from the peer: an empty one or one holding "/" names no
    // block of ours (and could reach another), so it fails as a missing block.
    const std::string text = name.toStdString();
    const int fd = text.empty() || text.find('/') != std::string::npos
                       ? -1
                       : ::shm_open(systemName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat st {};
    // A block smaller than asked for would fault on first access past its end.
    if (fd < 0 || ::fstat(fd, &st) != 0 || uint64_t(st.st_size) < size) {
        // The descriptor is not in mappingHandle yet, so the destructor would not close it.
        if (fd >= 0) {
            ::close(fd);
        }
        throw IOException((StringBuilder() << "Could not open shared memory with name " << describe()).toString());
    }
    mappingHandle = fd;
    map("Could not map shared memory with name ");
    BASE_ASSERT_MSG((reinterpret_cast<uintptr_t>(_dataPointer) & 31) == 0, "_dataPointer is not 32-byte aligned");
}

void SharedMemory::map(const char* failureText) {
    // MAP_SHARED makes writes visible to the other processes that map the same object. A size of 0
    // makes mmap fail, so an empty block ends in the exception.
    void* view = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, mappingHandle, 0);
    if (view == MAP_FAILED) {
        throw IOException((StringBuilder() << failureText << describe()).toString());
    }
    // Set only on success, so the destructor never tries to unmap MAP_FAILED.
    _dataPointer = view;
}

SharedMemoryClient::SharedMemoryClient() = default;
SharedMemoryClient::~SharedMemoryClient() = default;

// Adds one entry to blocks whether or not the open succeeds, so positions follow the order of
// calls: if the second of three fails, blocks gains a block, a null and a block.
SmartPtr<SharedMemory> SharedMemoryClient::openSharedMemory(const String& name, uint64_t size) {
    SmartPtr<SharedMemory> block(new SharedMemory(name, size));
    try {
        block->open();
    } catch (...) {
        blocks.push_back(nullptr);
        throw;
    }
    blocks.push_back(block);
    return block;
}

} // namespace base::core
