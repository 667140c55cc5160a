/*
 * Turns a shift into a sequence of overlapping copies and either checks or performs them. Both
 * public functions walk the same sequence from forEachMove, so for an equal AreaShift the copies
 * that were checked are exactly those that run. A change to the geometry therefore belongs in
 * forEachMove, where both see it.
 */
#include "host/bitmapops/AreaShift.h"

#include <algorithm>
#include <cstring>

namespace host::bitmapops {
namespace {

// One overlapping copy: count pixels from `from` to `to`, both pixel indexes.
struct Move {
    int64_t from;
    int64_t to;
    int64_t count;
};

// Calls visit(move) for every copy of the shift, in the order they must run.
template <class Visit>
void forEachMove(const AreaShift& s, Visit&& visit)
{
    const int64_t stride = s.stride;
    // A shift to the right is cut off by the stride, not by the area: width 8, stride 8, dx 3
    // gives 5 pixels. To the left the area itself shrinks: width 5, dx -2 gives 3.
    const int64_t count = s.dx > 0 ? std::min<int64_t>(s.width, int64_t(s.stride) - s.dx) : int64_t(s.width) + s.dx;
    const int64_t fromColumn = s.dx > 0 ? 0 : -int64_t(s.dx);
    const int64_t toColumn = s.dx > 0 ? s.dx : 0;
    if (s.dy == 0) {
        if (count > 0) {
            for (int64_t y = 0; y < s.height; ++y) {
                visit(Move{y * stride + fromColumn, y * stride + toColumn, count});
            }
        }
        return;
    }
    const bool contiguous = s.dx == 0 && s.width == s.stride;
    if (s.dy > 0) {
        const int64_t n = std::min<int64_t>(s.height, int64_t(s.rows) - s.dy);
        if (n <= 0 || count <= 0) {
            return;
        }
        if (contiguous) {
            visit(Move{0, s.dy * stride, n * s.width});
            return;
        }
        // Last row first: with dy = 1, row 0 lands on row 1, which must have been copied on
        // before.
        for (int64_t y = n - 1; y >= 0; --y) {
            visit(Move{y * stride + fromColumn, (y + s.dy) * stride + toColumn, count});
        }
        return;
    }
    if (contiguous) {
        const int64_t n = int64_t(s.height) + s.dy;
        if (n > 0 && count > 0) {
            visit(Move{-int64_t(s.dy) * stride, 0, n * s.width});
        }
        return;
    }
    const int64_t n = std::min<int64_t>(s.height, int64_t(s.rows) + s.dy);
    if (n <= 0 || count <= 0) {
        return;
    }
    for (int64_t y = 0; y < n; ++y) {
        visit(Move{(y - s.dy) * stride + fromColumn, y * stride + toColumn, count});
    }
}

} // namespace

const char* areaShiftProblem(const AreaShift& shift, int64_t capacityPixels) noexcept
{
    bool inside = true;
    forEachMove(shift, [&](const Move& move) {
        // Subtracting from the capacity avoids the sum from + count, which could overflow for huge
        // shifts.
        inside = inside && move.from >= 0 && move.to >= 0 && move.count <= capacityPixels - move.from &&
                 move.count <= capacityPixels - move.to;
    });
    return inside ? nullptr : "The buffer does not hold the area and its shifted copy";
}

void shiftArea(uint8_t* pixels, const AreaShift& shift) noexcept
{
    constexpr int64_t pixelBytes = 4;
    forEachMove(shift, [&](const Move& move) {
        std::memmove(pixels + move.to * pixelBytes, pixels + move.from * pixelBytes, size_t(move.count * pixelBytes));
    });
}

} // namespace host::bitmapops
