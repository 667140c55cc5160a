#pragma once

#include "base/core/AbstractInputStream.h"

namespace base::core {

// An input stream over a caller's memory region, which must outlive it.
class MemoryInputStream : public AbstractInputStream {
public:
    MemoryInputStream(const void* data, std::uint64_t length, const TextEncoding* encoding = nullptr,
                      EndianMode mode = BigEndian);

    // Returns 0 at the end of the region.
    std::size_t read(void* buffer, std::size_t count) override;
    // Throws IOException "Cannot skip beyond end of memory region"; the position is then unchanged.
    void skip(std::uint64_t count) override;
    bool hasPosition() override { return true; }
    std::uint64_t getPosition() override { return mPosition; }
    bool hasLength() override { return true; }
    std::uint64_t getLength() override { return mLength; }
    bool canSeek() override { return true; }
    // Any position up to the length; beyond it IOException "Cannot seek beyond end of memory region".
    void seek(std::uint64_t position) override;

private:
    const std::uint8_t* mData;
    std::uint64_t mLength;
    std::uint64_t mPosition = 0;
};

} // namespace base::core
