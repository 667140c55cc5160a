#pragma once

#include "base/core/OutputStream.h"

namespace base::core {

// An output stream into a caller's memory region of fixed capacity, which must outlive it.
class MemoryOutputStream : public OutputStream {
public:
    MemoryOutputStream(void* data, std::uint64_t capacity, const TextEncoding* encoding = nullptr,
                       EndianMode mode = BigEndian);

    // Throws IOException "End of valid memory area reached" when full.
    void writeByte(std::uint8_t value) override;
    // All or nothing: IOException "End of valid memory area reached" when the bytes do not fit.
    void write(const void* data, std::size_t count) override;

    // Bytes written so far.
    std::uint64_t getPosition() const { return mPosition; }

private:
    std::uint8_t* mData;
    std::uint64_t mCapacity;
    std::uint64_t mPosition = 0;
};

} // namespace base::core
