#pragma once

#include <cstdint>

namespace base::core {

// Byte order of a stream's fixed-width numbers. Every stream is big endian
// unless it is made otherwise; the mode of a stream never changes.
// Readers treat any non-zero value as little endian; writers accept only
// these two values.
enum EndianMode : std::uint8_t {
    BigEndian = 0,
    LittleEndian = 1,
};

} // namespace base::core
