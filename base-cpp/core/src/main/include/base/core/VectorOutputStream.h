#pragma once

#include <vector>

#include "base/core/OutputStream.h"

namespace base::core {

// An output stream that appends to a caller's byte vector, which must outlive it.
class VectorOutputStream : public OutputStream {
public:
    explicit VectorOutputStream(std::vector<std::uint8_t>* vector, const TextEncoding* encoding = nullptr,
                                EndianMode mode = BigEndian);

    void writeByte(std::uint8_t value) override;
    void write(const void* data, std::size_t count) override;

    // The vector the stream appends to.
    std::vector<std::uint8_t>* getVector() const noexcept { return mVector; }

private:
    std::vector<std::uint8_t>* mVector;
};

} // namespace base::core
