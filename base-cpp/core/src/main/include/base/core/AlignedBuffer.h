#pragma once

#include <cstdint>

namespace base::core {

// Memory aligned to 32 bytes for vector instructions, owned by the buffer.
// The growth policy belongs to the callers.
struct AlignedBuffer {
    static constexpr std::uint64_t ALIGNMENT = 32;

    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer();

    // Not real-time safe (allocates). Keeps the first min(old, new) bytes; the
    // rest is undefined. Throws std::bad_alloc and leaves the buffer unchanged
    // when the memory is not there.
    void resize(std::uint64_t newSize);

    void* data = nullptr;
    std::uint64_t size = 0;
};

} // namespace base::core
