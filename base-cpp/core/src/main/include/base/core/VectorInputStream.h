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

private:
    const std::vector<std::uint8_t>* mVector;
    std::uint64_t mPosition = 0;
};

} // namespace base::core
