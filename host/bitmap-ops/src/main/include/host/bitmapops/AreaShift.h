#pragma once

// Moves the content of the area of width × height pixels at the start of a
// 32-bit image (stride pixels per row, `rows` rows) by dx pixels right and dy
// rows down (negative: left and up), row segment by row segment with
// overlapping copies; the pixels it uncovers keep their values. A shift at
// least as large as the area in either direction moves nothing. No
// allocation.

#include <cstdint>

namespace host::bitmapops {

struct AreaShift {
    int32_t dx;
    int32_t dy;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t rows;
};

// Why the shift would read or write outside pixels [0, capacityPixels), or
// null when it stays inside.
const char* areaShiftProblem(const AreaShift& shift, int64_t capacityPixels) noexcept;

// Moves the area of the image whose first pixel's first byte is at pixels (4
// bytes a pixel, any alignment); the shift must have passed areaShiftProblem.
void shiftArea(uint8_t* pixels, const AreaShift& shift) noexcept;

} // namespace host::bitmapops
