#pragma once

// A record in a shared-memory chunk: its data and its size as its header gave
// it when the record was resolved (writers never read the header again). The
// 8-byte little-endian header word before the data holds the size in bits
// 0-23; the engine clears bits 24-63 when it stops using the record.

#include <cstdint>
#include <cstring>

namespace tmo::core {

struct SharedMemoryRecord {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    explicit operator bool() const noexcept { return data != nullptr; }
    bool operator==(const SharedMemoryRecord&) const = default;
};

// Any thread. Clears bits 24-63 of the record's header word, keeping its size
// bits; nothing for no record. The record must lie in memory still mapped.
inline void clearSharedMemoryRecordFlags(const SharedMemoryRecord& record) noexcept
{
    if (record.data == nullptr) {
        return;
    }
    uint8_t* header = record.data - 8;
    uint64_t word;
    std::memcpy(&word, header, sizeof word);
    word &= 0xFFFFFF;
    std::memcpy(header, &word, sizeof word);
}

} // namespace tmo::core
