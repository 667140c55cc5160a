#pragma once

// Our own reader of ".cur" cursor files (an icon directory whose entries carry
// a hot spot, each image a device-independent bitmap with its AND mask, or a
// PNG). The files come from outside: every count, size and offset is checked
// against the data, and a file that does not check out gives no cursor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace host::windowsystem {

struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    // Rows top-down, premultiplied ARGB, one 32-bit word per pixel.
    std::vector<uint32_t> pixels;
};

// The largest image of the file (at most 256 × 256), or nothing when the data
// is not a well-formed cursor file.
std::optional<CursorImage> readCursorFile(const uint8_t* data, std::size_t size);

} // namespace host::windowsystem
