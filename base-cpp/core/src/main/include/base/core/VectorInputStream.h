#pragma once

#include <vector>

#include "base/core/AbstractInputStream.h"

namespace base::core {

// An input stream over a caller's byte vector, which must outlive it.
class VectorInputStream : public AbstractInputStream {
public:
    explicit VectorInputStream(const std::vector<std::uint8_t>* vector, const TextEncoding* encoding = nullptr,
                               EndianMode mode = BigEndian);

    // Returns 0 at the end of the vector.
    std::size_t read(void* buffer, std::size_t count) override;

    // The next `count` bytes where they lie in the vector, without moving;
    // null when fewer remain. Valid until the vector changes. For readers
    // that decode straight from memory instead of a call per value.
    const std::uint8_t* peekInPlace(std::size_t count) const noexcept
    {
        const std::uint64_t size = mVector->size();
        return mPosition <= size && count <= size - mPosition ? mVector->data() + mPosition : nullptr;
    }
    // As `peekInPlace`, moving past the bytes when they are there.
    const std::uint8_t* takeInPlace(std::size_t count) noexcept
    {
        const std::uint8_t* bytes = peekInPlace(count);
        if (bytes != nullptr) {
            mPosition += count;
        }
        return bytes;
    }

private:
    const std::vector<std::uint8_t>* mVector;
    std::uint64_t mPosition = 0;
};

} // namespace base::core
