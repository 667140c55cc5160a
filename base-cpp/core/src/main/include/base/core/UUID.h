#pragma once

#include "base/core/String.h"

#include <array>
#include <cstdint>

namespace base::core {

// The system's 128-bit identifier: UUID attribute values, and the names of the
// named semaphores and shared-memory blocks two processes share. A plain value
// of 16 bytes, kept and compared in storage order.
class UUID {
public:
    // All zero bytes.
    constexpr UUID() noexcept : bytes{} {}
    explicit constexpr UUID(const std::array<uint8_t, 16>& storage) noexcept : bytes(storage) {}

    // Any thread. Fresh version-4 content from the system's random source:
    // byte 7 is 0x40 | (byte 7 & 0x0F), byte 9 is 0x80 | (byte 9 & 0x3F).
    // Stops the process when the system has no random bytes to give.
    void generate();

    // A new generated UUID.
    static UUID random();

    // 36 lower-case characters grouped 8-4-4-4-12 with hyphens, the bytes in
    // storage order ("00010203-0405-0607-0809-0a0b0c0d0e0f").
    String toString() const;

    // Clears to zero, then parses the 36-character form (either case of
    // hexadecimal digit). Throws InvalidUUIDException "Invalid UUID: " + text.
    void fromString(const String& text);

    // The UUID of a text; throws as fromString.
    static UUID parse(const String& text);

    const std::array<uint8_t, 16>& getBytes() const noexcept { return bytes; }
    uint8_t operator[](int index) const noexcept { return bytes[index]; }

    bool operator==(const UUID& other) const noexcept { return bytes == other.bytes; }

private:
    std::array<uint8_t, 16> bytes;
};

} // namespace base::core
