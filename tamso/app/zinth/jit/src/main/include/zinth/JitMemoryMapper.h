#pragma once

// Where every compile of the process puts its machine code and data: one
// 64 MiB region reserved when the JIT pool is made, cut into a 48 MiB code
// arena and 8 MiB arenas for read-only and read-write data. LLVM's section
// memory managers of all compile contexts take 64 KiB-granular pieces from
// it; nothing is ever given back, so compiled code stays valid for the life
// of the process.

#include <cstdint>
#include <mutex>

#include <llvm/ExecutionEngine/SectionMemoryManager.h>

namespace zinth {

class JitMemoryMapper final : public llvm::SectionMemoryManager::MemoryMapper {
public:
    static constexpr uint64_t kRegionBytes = 64ull << 20;
    static constexpr uint64_t kCodeBytes = 48ull << 20;
    static constexpr uint64_t kDataBytes = 8ull << 20;
    static constexpr uint64_t kGranule = 65536;

    // Any thread. Reserves the region read-write; throws std::bad_alloc when it cannot.
    JitMemoryMapper();
    ~JitMemoryMapper() override = default;

    JitMemoryMapper(const JitMemoryMapper&) = delete;
    JitMemoryMapper& operator=(const JitMemoryMapper&) = delete;

    // JIT threads, concurrently. The next numBytes rounded up to 64 KiB of the
    // purpose's arena; throws std::bad_alloc for flags other than read-write,
    // an unknown purpose or an arena too small (the arena is then unchanged).
    llvm::sys::MemoryBlock allocateMappedMemory(llvm::SectionMemoryManager::AllocationPurpose purpose,
                                                size_t numBytes, const llvm::sys::MemoryBlock* nearBlock,
                                                unsigned flags, std::error_code& error) override;
    // LLVM's own protection change of the block.
    std::error_code protectMappedMemory(const llvm::sys::MemoryBlock& block, unsigned flags) override;
    // Does nothing: arena memory is never reused.
    std::error_code releaseMappedMemory(llvm::sys::MemoryBlock& block) override;

    // Any thread; a snapshot for diagnostics and tests.
    uint64_t remainingBytes(llvm::SectionMemoryManager::AllocationPurpose purpose) const;

private:
    struct Arena {
        char* next = nullptr;
        uint64_t remaining = 0;
    };

    mutable std::mutex mutex_;
    Arena arenas_[3];
};

} // namespace zinth
