#include "zinth/JitMemoryMapper.h"

#include <new>

namespace zinth {

using Purpose = llvm::SectionMemoryManager::AllocationPurpose;

JitMemoryMapper::JitMemoryMapper()
{
    std::error_code error;
    llvm::sys::MemoryBlock region = llvm::sys::Memory::allocateMappedMemory(
        kRegionBytes, nullptr, llvm::sys::Memory::MF_READ | llvm::sys::Memory::MF_WRITE, error);
    if (error || region.base() == nullptr || region.allocatedSize() < kRegionBytes) {
        throw std::bad_alloc();
    }
    char* base = static_cast<char*>(region.base());
    arenas_[static_cast<int>(Purpose::Code)] = {base, kCodeBytes};
    arenas_[static_cast<int>(Purpose::ROData)] = {base + kCodeBytes, kDataBytes};
    arenas_[static_cast<int>(Purpose::RWData)] = {base + kCodeBytes + kDataBytes, kDataBytes};
}

llvm::sys::MemoryBlock JitMemoryMapper::allocateMappedMemory(Purpose purpose, size_t numBytes,
                                                             const llvm::sys::MemoryBlock* /*nearBlock*/,
                                                             unsigned flags, std::error_code& /*error*/)
{
    if (flags != (llvm::sys::Memory::MF_READ | llvm::sys::Memory::MF_WRITE)) {
        throw std::bad_alloc();
    }
    int index = static_cast<int>(purpose);
    if (index < 0 || index > 2) {
        throw std::bad_alloc();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Arena& arena = arenas_[index];
    uint64_t rounded = (static_cast<uint64_t>(numBytes) + kGranule - 1) / kGranule * kGranule;
    if (arena.remaining < numBytes || arena.remaining < rounded || rounded < numBytes) {
        throw std::bad_alloc();
    }
    llvm::sys::MemoryBlock block(arena.next, rounded);
    arena.next += rounded;
    arena.remaining -= rounded;
    return block;
}

std::error_code JitMemoryMapper::protectMappedMemory(const llvm::sys::MemoryBlock& block, unsigned flags)
{
    return llvm::sys::Memory::protectMappedMemory(block, flags);
}

std::error_code JitMemoryMapper::releaseMappedMemory(llvm::sys::MemoryBlock& /*block*/)
{
    return {};
}

uint64_t JitMemoryMapper::remainingBytes(Purpose purpose) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return arenas_[static_cast<int>(purpose)].remaining;
}

} // namespace zinth
